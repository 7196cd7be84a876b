// Internals of the web form toolkit, shared by its sources, its unit tests and
// its fuzzer. The program uses webform.h only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace webform_internal {

// Request variables by name; the first occurrence of a name is kept.
using Vars = std::unordered_map<std::string, std::string>;

// Bodies above this are not read at all.
inline constexpr std::size_t max_body = 1024 * 1024;

// The CGI meta-variables the parser looks at; nullptr for an unset one.
struct CgiEnv {
    const char* query_string = nullptr;
    const char* request_method = nullptr;
    const char* content_type = nullptr;
    const char* content_length = nullptr;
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
// query string. Waits at most idle_ms for each piece of a body that is late.
// Problems (oversize body, bad length, short body) get one line on stderr.
Vars parse_request(const CgiEnv& env, int fd, int idle_ms);

// Length of the well-formed UTF-8 sequence starting at text[i] (1 to 4), or
// 0 when the bytes there are not one (overlong forms and surrogates included).
std::size_t utf8_sequence(std::string_view text, std::size_t i);

// Writes one line of printf-style text and a LF to standard error in one
// write; a longer text is cut at about 200 bytes.
[[gnu::format(printf, 1, 2)]] void log_line(const char* format, ...);

// Forgets the parsed request, so the next get_var reads the environment and
// standard input again. For running several requests in one process.
void reset_request();

// Drops unflushed output and a failed write, as at process start. For
// running several requests in one process.
void reset_output();

// Forgets the builders' open row, select, help entry, handlers and label
// count, as at process start. For tests.
void reset_form_state();

}  // namespace webform_internal
