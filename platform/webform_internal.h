// Internals of the web form toolkit, shared by its sources, its unit tests and
// its fuzzer. The program uses webform.h only.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace webform_internal {

// Request variables by name; the first occurrence of a name is kept. Looked
// up by a view of the name (std::less<>). A tree, not a hash table: the
// C++ library sizes a hash table's buckets with floor(), which on MIPS and
// ARM brings in libm, whose loading costs more than a whole view's lookups.
using Vars = std::map<std::string, std::string, std::less<>>;

// Bodies above this are not read at all.
inline constexpr std::size_t max_body = 1024 * 1024;

// The CGI meta-variables the parser looks at; nullptr for an unset one.
struct CgiEnv {
    const char* query_string = nullptr;
    const char* request_method = nullptr;
    const char* content_type = nullptr;
    const char* content_length = nullptr;
    const char* http_host = nullptr;
    const char* http_origin = nullptr;
    const char* http_sec_fetch_site = nullptr;
    const char* request_scheme = nullptr;
    const char* https = nullptr;
};

// A parsed request: every variable that was read, and whether they are
// refused (get_var then serves none of them).
struct Request {
    Vars vars;
    Refusal refusal = Refusal::none;
};

// Decodes one urlencoded component: '+' is a blank, %XX a byte, a malformed
// '%' stays as it is.
std::string url_decode(std::string_view text);
// Adds the pairs of an urlencoded text (query string or body) to vars.
void parse_urlencoded(std::string_view text, Vars& vars);
// The boundary parameter of a multipart/form-data content type, unquoted;
// empty when there is none or it is unusable.
std::string multipart_boundary(std::string_view content_type);
// Adds the text fields of a multipart/form-data body to vars; file parts and
// a part cut off before its closing delimiter are left out.
void parse_multipart(std::string_view body, std::string_view boundary, Vars& vars);

// The whole request: body variables (POST only, read from fd) before the
// query string, and the refusal of webform.h. Waits at most idle_ms for each
// piece of a body that is late. Problems (oversize body, bad length, short
// body, refusal) get one line on stderr.
Request parse_request(const CgiEnv& env, int fd, int idle_ms);

// The refusal of the request's origin alone: Refusal::cross_site or none.
Refusal origin_refusal(const CgiEnv& env);

// Forgets the request get_var parsed, so that the next call parses the
// environment and standard input anew. For tests.
void reset_request();

// Length of the well-formed UTF-8 sequence starting at text[i] (1 to 4), or
// 0 when the bytes there are not one (overlong forms and surrogates included).
std::size_t utf8_sequence(std::string_view text, std::size_t i);

// Writes one line of printf-style text and a LF to standard error in one
// write; a longer text is cut at about 200 bytes.
[[gnu::format(printf, 1, 2)]] void log_line(const char* format, ...);

// Drops unflushed output and a failed write, as at process start. For
// running several requests in one process.
void reset_output();

// Forgets the builders' open row, select, help entry, handlers and label
// count, as at process start. For tests.
void reset_form_state();

} // namespace webform_internal
