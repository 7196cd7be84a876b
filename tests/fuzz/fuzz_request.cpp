// The request parser on arbitrary query strings, content types and bodies,
// plus the invariants of the two escaping helpers.
//
// Input: QUERY \0 CONTENT_TYPE \0 BODY (missing pieces are empty).
#include "../url_encode.h"
#include "webform.h"
#include "webform_internal.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace webform_internal;

namespace {

// Cuts one input at its first two zero bytes into a query, a content type and a body, then puts
// them through the parsers, a whole POST request and the escaping helpers. Most expectations are
// round trips: what was encoded, escaped or wrapped has to read back as it was. A broken
// expectation aborts, which the fuzzer reports as a crash. The request check needs real
// descriptors, so it feeds the body through a pipe and points stderr elsewhere while the parser
// runs.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Cuts the text before the first zero byte off rest. From "a\0b" the first call gives "a" and
// leaves "b"; the second gives "b" and leaves nothing, so later pieces come out empty. The pieces
// are views into the fuzzer's buffer and are not zero-terminated.
std::string_view take(std::string_view& rest)
{
    std::size_t z = rest.find('\0');
    std::string_view piece = rest.substr(0, z);
    // npos + 1 would wrap to 0 and leave rest whole, so the same piece would be handed out again.
    rest.remove_prefix(z == std::string_view::npos ? rest.size() : z + 1);
    return piece;
}

bool valid_utf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = utf8_sequence(s, i);
        // A length of 0 means no valid sequence starts here; it has to end the walk, as i would
        // otherwise stand still.
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// Three bytes are enough because the caller reads at most four hex digits, up to 0xFFFF. 0x2028
// becomes E2 80 A8.
void append_utf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads a literal the way a JavaScript engine would, for the escapes that
// esc_quotes may write; anything else is a failure.
bool js_unescape(std::string_view lit, std::string& out)
{
    for (std::size_t i = 0; i < lit.size(); ++i) {
        char c = lit[i];
        // These bytes could end the string or the script around it, so they may appear in escaped
        // form but not bare.
        if (c == '"' || c == '\'' || c == '<' || static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last byte has nothing to escape.
        if (++i == lit.size())
            return false;
        std::size_t digits = 0;
        switch (lit[i]) {
        case '\\':
        case '"':
        case '\'':
            out += lit[i];
            continue;
        case 'n':
            out += '\n';
            continue;
        case 'r':
            out += '\r';
            continue;
        case 'x':
            digits = 2;
            break;
        case 'u':
            digits = 4;
            break;
        default:
            return false;
        }
        // i stands on the x or u, so the last digit is at i + digits. For \x3C, four bytes long,
        // that is 1 + 2 = 3, which fits; \x3 has three bytes and fails.
        if (i + digits >= lit.size())
            return false;
        // The digits are copied because strtoul needs a terminating zero, which a view lacks.
        unsigned cp = static_cast<unsigned>(
            std::strtoul(std::string(lit.substr(i + 1, digits)).c_str(), nullptr, 16));
        append_utf8(out, cp);
        i += digits;
    }
    return true;
}

// Undoes both escapings with decoders of its own and compares the result with s, so text that is
// lost or escaped twice shows up as well as a raw character.
void check_escapes(const std::string& s)
{
    std::string html = safe_html(s);
    std::string back;
    for (std::size_t i = 0; i < html.size(); ++i) {
        check(html[i] != '<' && html[i] != '>' && html[i] != '"' && html[i] != '\'');
        if (html[i] != '&') {
            back += html[i];
            continue;
        }
        bool known = false;
        for (auto [entity, ch] : {std::pair{"&amp;", '&'},
                                  {"&lt;", '<'},
                                  {"&gt;", '>'},
                                  {"&quot;", '"'},
                                  {"&#39;", '\''}}) {
            std::string_view e(entity);
            if (html.compare(i, e.size(), e) == 0) {
                back += ch;
                // Stops on the entity's last byte, as the loop's own ++i steps past it: "&lt;"
                // adds 3 here and 1 there.
                i += e.size() - 1;
                known = true;
                break;
            }
        }
        // An ampersand that starts none of the five entities was left unescaped.
        check(known);
    }
    check(back == s);

    std::string lit = esc_quotes(s);
    check(valid_utf8(lit));
    // U+2028 and U+2029 are line terminators in JavaScript, so neither may stand raw in the
    // literal.
    check(lit.find("\xE2\x80\xA8") == std::string::npos);
    check(lit.find("\xE2\x80\xA9") == std::string::npos);
    std::string value;
    check(js_unescape(lit, value));
    // The literal has to be valid UTF-8 even when s is not, so damaged bytes cannot come back and
    // equality is asked of valid text alone.
    if (valid_utf8(s))
        check(value == s);
}

void check_parsers(std::string_view query, std::string_view type, std::string_view body)
{
    Vars vars;
    parse_urlencoded(query, vars);
    for (const auto& [name, value] : vars) {
        check(!name.empty());
        // Decoding can shorten text but not lengthen it: %41 is three bytes and becomes one.
        check(name.size() + value.size() <= query.size());
    }
    check(url_decode(url_encode(query)) == query);

    // An encoded pair always reads back whole.
    std::string name(query.substr(0, query.size() / 2));
    // Half the query is the name, rounded down, so a query of one byte tests the empty name.
    std::string value(query.substr(query.size() / 2));
    Vars pair;
    parse_urlencoded(url_encode(name) + "=" + url_encode(value) + "&" + url_encode(name) + "=2",
                     pair);
    // A pair without a name is dropped, and of two pairs with the same name the first stays: the
    // later "=2" must not replace value.
    check(name.empty() ? pair.empty() : pair.size() == 1 && pair.at(name) == value);

    std::string boundary = multipart_boundary(type);
    Vars parts;
    parse_multipart(body, boundary, parts);
    // Repeats the parse with a fixed boundary, into the variables already found, as an arbitrary
    // content type seldom yields a usable one.
    parse_multipart(body, "x", parts);

    // A well-formed body around the text carries it unchanged, unless the
    // text holds the delimiter itself.
    const std::string delim = "--fuzzBoundary";
    if (body.find(delim) == std::string_view::npos) {
        std::string wrapped = delim + "\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n" +
                              std::string(body) + "\r\n" + delim + "--\r\n";
        Vars one;
        parse_multipart(wrapped, "fuzzBoundary", one);
        check(one.size() == 1 && one.at("v") == body);
    }
}

void check_request(std::string_view query, std::string_view type, std::string_view body)
{
    int p[2];
    // Nothing reads the pipe until parse_request runs on this same thread, so a write that filled
    // it would block for good.
    if (body.size() > 60000 || pipe(p) != 0)
        return; // stays within the pipe buffer
    check(write(p[1], body.data(), body.size()) == static_cast<ssize_t>(body.size()));
    // With the write end closed, a reader that wants more than was written meets the end of input
    // instead of waiting.
    close(p[1]);
    // The announced length is exact or one or two bytes too long: 3 stays 3, 4 becomes 5, 5
    // becomes 7.
    std::string q(query), t(type), length = std::to_string(body.size() + body.size() % 3);
    CgiEnv env;
    env.query_string = q.c_str();
    env.request_method = "POST";
    env.content_type = t.c_str();
    env.content_length = length.c_str();
    // Random content types and lengths make the parser report on stderr;
    // keep those lines out of the fuzzer's own log.
    int saved = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    Vars vars = parse_request(env, p[0], 0).vars;
    // The origin rules on hostile Origin and Host values; an Origin that
    // matches the Host matches in any letter case of the scheme.
    env.http_origin = q.c_str();
    env.http_host = t.c_str();
    (void)origin_refusal(env);
    const std::string own = "http://" + t, upper = "HTTP://" + t;
    env.http_origin = own.c_str();
    // The upper-case form is tried only if the plain one is accepted, since an arbitrary Host may
    // be refused in both.
    if (origin_refusal(env) == Refusal::none) {
        env.http_origin = upper.c_str();
        check(origin_refusal(env) == Refusal::none);
    }
    dup2(saved, 2);
    close(saved);
    close(null_fd);
    for (const auto& entry : vars)
        check(!entry.first.empty());
    close(p[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view query = take(rest);
    std::string_view type = take(rest);
    // The body is the remainder uncut, so it may hold further zero bytes.
    std::string_view body = rest;

    check_parsers(query, type, body);
    check_request(query, type, body);
    check_escapes(std::string(query));
    check_escapes(std::string(body));

    // The hash is just a source of varied numbers, negative ones included, that depends on the
    // input.
    int n = static_cast<int>(std::hash<std::string_view>{}(query));
    check(str_to_int(int_to_str(n)) == n);
    check(validate::valid_int("L", int_to_str(n), n, n).empty());
    std::string text(query);
    // Text accepted over the whole int range must be in the form int_to_str writes. "01" would
    // come back as "1", so it has to be refused.
    if (validate::valid_int("L", text, INT_MIN, INT_MAX).empty())
        check(int_to_str(str_to_int(text)) == text);
    return 0;
}
