// The CGI request: query string and POST body into one table of variables.
#include "text_bytes.h"
#include "webform.h"
#include "webform_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poll.h>
#include <unistd.h>

namespace webform_internal {
namespace {

// How long a body that stops arriving is waited for before what came is used.
constexpr int body_idle_ms = 30000;

// Returns -1 for anything but a hex digit, so callers can test a character and convert it with the
// same function.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ASCII only, whatever the locale; and no library call, each of which is
// bound anew at every start.
char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool ascii_alnum(char c)
{
    return (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z');
}


// A CR is dropped at the end but not at the front, where it could not be left over from a line
// end.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only a is folded, so b must be given in lower case; a capital letter in b would never match.
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != b[i])
            return false; // b is lower case
    }
    return true;
}

// The next ';'-separated item of a header value, honouring double quotes.
std::string_view next_item(std::string_view& rest)
{
    bool quoted = false;
    std::size_t i = 0;
    for (; i < rest.size(); ++i) {
        // A semicolon inside quotes does not end the item: name="a;b" comes out whole. A quote
        // that is never closed takes in the rest of the value.
        if (rest[i] == '"')
            quoted = !quoted;
        else if (rest[i] == ';' && !quoted)
            break;
    }
    std::string_view item = rest.substr(0, i);
    // Steps over the semicolon too. Each call thus shortens a non-empty rest, which is what ends
    // the loops that run until it is empty.
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    return trim(item);
}

std::string_view unquote(std::string_view v)
{
    if (!v.empty() && v.front() == '"') {
        v.remove_prefix(1);
        // Without a closing quote, everything after the opening one is kept.
        std::size_t end = v.find('"');
        if (end != std::string_view::npos)
            v = v.substr(0, end);
    }
    return v;
}

// The name is a view into the part's header, so it must not outlive the body it was parsed from.
struct Disposition {
    bool form_data = false;
    bool file = false;
    std::string_view name;
};

Disposition parse_disposition(std::string_view value)
{
    Disposition d;
    d.form_data = iequals(next_item(value), "form-data");
    while (!value.empty()) {
        std::string_view item = next_item(value);
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = trim(item.substr(0, eq));
        std::string_view val = unquote(trim(item.substr(eq + 1)));
        // A repeated name replaces the earlier one. For a file the mere presence of the parameter
        // counts, so a file input left empty is still treated as a file.
        if (iequals(key, "name"))
            d.name = val;
        else if (iequals(key, "filename") || iequals(key, "filename*"))
            d.file = true;
    }
    return d;
}

// Reads header lines up to the blank one; pos then stands at the first byte of the content. If no
// blank line comes, pos ends at the part's size and the value is empty.
void add_part(std::string_view part, Vars& vars)
{
    Disposition d;
    std::size_t pos = 0;
    while (pos < part.size()) {
        std::size_t eol = part.find('\n', pos);
        std::string_view line = part.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
        pos = eol == std::string_view::npos ? part.size() : eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            iequals(trim(line.substr(0, colon)), "content-disposition")) {
            d = parse_disposition(trim(line.substr(colon + 1)));
        }
    }
    // try_emplace leaves an existing entry alone, which keeps the first occurrence of a name, as
    // parse_urlencoded does.
    if (d.form_data && !d.file && !d.name.empty())
        vars.try_emplace(std::string(d.name), part.substr(pos));
}

struct Delimiter {
    std::size_t pos;  // of its leading "--"
    std::size_t next; // first byte of the part after it
    bool last;        // the closing one, or the body ends there
};

// A delimiter line starts a line, is "--boundary", and is followed by
// "--", by blanks and a line end, or by the end of the body.
bool find_delimiter(std::string_view body, std::string_view delim, std::size_t from, Delimiter& d)
{
    for (std::size_t p = body.find(delim, from); p != std::string_view::npos;
         p = body.find(delim, p + 1)) {
        // The same bytes in the middle of a line are content, not a delimiter; the search goes on
        // one byte further.
        if (p > 0 && body[p - 1] != '\n')
            continue;
        std::size_t q = p + delim.size();
        // The size test comes first, so compare is called with a position inside the body.
        if (q == body.size() || body.compare(q, 2, "--") == 0) {
            d = {p, body.size(), true};
            return true;
        }
        while (q < body.size() && (body[q] == ' ' || body[q] == '\t'))
            ++q;
        if (q < body.size() && body[q] == '\r')
            ++q;
        // Anything else after the delimiter text rules it out: with boundary x, a line "--xy" is
        // ordinary content.
        if (q < body.size() && body[q] == '\n') {
            d = {p, q + 1, false};
            return true;
        }
    }
    return false;
}

// none covers a missing, empty or malformed length as well as a body that was never looked at.
// too_large and incomplete make parse_request refuse the request even when no variable was read.
enum class Body { none, read, too_large, incomplete };

// Reads up to the declared length; never waits forever and never reads past
// the body.
Body read_body(const char* length_text, int fd, int idle_ms, std::string& body)
{
    if (length_text == nullptr || *length_text == '\0')
        return Body::none;
    std::size_t length = 0;
    for (const char* p = length_text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            log_line("webform: CONTENT_LENGTH is not a number; request body ignored");
            return Body::none;
        }
        // Capping at one above the limit on every digit keeps a very long number from overflowing,
        // and still leaves it recognisable as too large.
        length = std::min<std::size_t>(length * 10 + static_cast<std::size_t>(*p - '0'),
                                       max_body + 1);
    }
    if (length > max_body) {
        log_line("webform: request body over the limit of %zu bytes; not read, request refused",
                 max_body);
        return Body::too_large;
    }
    body.resize(length);
    std::size_t got = 0;
    bool late = false;
    while (got < length && fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        // The wait starts over for each piece, so idle_ms bounds a silence and not the whole
        // transfer. A wait broken by a signal is begun again in full.
        int ready = poll(&p, 1, idle_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            late = true;
        if (ready <= 0 || (p.revents & POLLNVAL))
            break;
        // Asks for no more than is still missing, since the sender may keep the descriptor open
        // after the body and a further read would wait.
        ssize_t n = read(fd, body.data() + got, length - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < length) {
        log_line("webform: request body ended after %zu of %zu bytes%s; request refused", got,
                 length, late ? " (timed out)" : "");
        // The string was sized for the declared length; the cut removes the zero bytes that were
        // never filled.
        body.resize(got);
        return Body::incomplete;
    }
    return Body::read;
}

Body read_post_body(const CgiEnv& env, int fd, int idle_ms, Vars& vars)
{
    std::string_view type = env_text(env.content_type);
    std::string_view media = trim(type.substr(0, type.find(';')));
    std::string body;
    Body got = Body::none;
    // A missing content type is treated as urlencoded. When read_body gives none or too_large the
    // body is empty and parsing it adds nothing; after incomplete, the part that came is parsed,
    // and parse_request refuses the request.
    if (media.empty() || iequals(media, "application/x-www-form-urlencoded")) {
        got = read_body(env.content_length, fd, idle_ms, body);
        parse_urlencoded(body, vars);
    } else if (iequals(media, "multipart/form-data")) {
        std::string boundary = multipart_boundary(type);
        if (boundary.empty()) {
            log_line("webform: multipart request without a usable boundary; body ignored");
        } else {
            got = read_body(env.content_length, fd, idle_ms, body);
            parse_multipart(body, boundary, vars);
        }
    } else {
        log_line("webform: request body of an unsupported content type ignored");
    }
    return got;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

// host[:port], or [v6]:port; the host lower-cased, the port made explicit.
bool parse_authority(std::string_view text, unsigned default_port, std::string& host,
                     unsigned& port)
{
    std::string_view name = text, digits;
    bool has_port = false;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        // The brackets stay part of the name: "[::1]:8080" gives host "[::1]" and port 8080. Both
        // sides of a comparison go through here, so they keep the same form.
        name = text.substr(0, close + 1);
        for (char c : name.substr(1, close - 1))
            if (hex_value(c) < 0 && c != ':' && c != '.')
                return false;
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        has_port = !rest.empty();
        if (has_port)
            digits = rest.substr(1);
    } else {
        std::size_t colon = text.find(':');
        name = text.substr(0, colon);
        has_port = colon != std::string_view::npos;
        if (has_port)
            digits = text.substr(colon + 1);
        if (name.empty())
            return false;
        for (char c : name)
            if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_' && c != '~')
                return false;
    }
    port = default_port;
    if (has_port) {
        // Five digits at most, so the sum below stays within 99999 and cannot overflow before it
        // is checked against 65535. A colon with nothing after it is rejected.
        if (digits.empty() || digits.size() > 5)
            return false;
        port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            port = port * 10 + static_cast<unsigned>(c - '0');
        }
        if (port > 65535)
            return false;
    }
    // host is set only on success, but port may already have changed on failure, so callers must
    // not use either after false.
    host = lower(name);
    return true;
}

// Zero for an unknown scheme stands for no known default.
unsigned default_port(std::string_view scheme)
{
    return scheme == "http" ? 80 : scheme == "https" ? 443 : 0;
}

// The request's own scheme: REQUEST_SCHEME, else https when HTTPS is on.
std::string own_scheme(const CgiEnv& env)
{
    if (env.request_scheme != nullptr && *env.request_scheme != '\0')
        return lower(trim(env_text(env.request_scheme)));
    // Only "on", in either case, counts as https; other values mean http.
    return env.https != nullptr && iequals(trim(env_text(env.https)), "on") ? "https" : "http";
}

// An Origin is scheme "://" authority and nothing else; "null" is no origin.
bool same_origin(const CgiEnv& env, std::string_view origin)
{
    std::size_t sep = origin.find("://");
    if (sep == std::string_view::npos || sep == 0 || env.http_host == nullptr)
        return false;
    std::string scheme = lower(origin.substr(0, sep));
    std::string_view authority = origin.substr(sep + 3);
    std::string host, own_host;
    unsigned port = 0, own_port = 0;
    std::string own = own_scheme(env);
    return scheme == own && parse_authority(authority, default_port(scheme), host, port) &&
           parse_authority(trim(env_text(env.http_host)), default_port(own), own_host, own_port) &&
           host == own_host && port == own_port;
}

} // namespace

std::string url_decode(std::string_view text)
{
    // Decoding never lengthens a text: written over a copy, then cut; most
    // names and values have nothing to decode.
    std::size_t n = 0;
    // n ends at the first character that needs decoding, and becomes the write position below; it
    // never gets ahead of the read position i.
    while (n < text.size() && text[n] != '+' && text[n] != '%')
        ++n;
    std::string out(text);
    for (std::size_t i = n; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            // Both digits must lie within the text, which is tested before they are read. "%41"
            // gives 4 * 16 + 1 = 65, the letter A, while a trailing "%4" is copied unchanged.
            c = ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            c = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        }
        out[n++] = c;
    }
    out.resize(n);
    return out;
}

// For "a=1&b&a=2" the table gets a as 1 and b as an empty text; the second a is ignored. A pair
// without a name is skipped, so the empty name is never a key here.
void parse_urlencoded(std::string_view text, Vars& vars)
{
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text.remove_prefix(amp == std::string_view::npos ? text.size() : amp + 1);
        std::size_t eq = pair.find('=');
        std::string name = url_decode(pair.substr(0, eq));
        if (name.empty())
            continue;
        auto [it, added] = vars.try_emplace(std::move(name));
        // The value is decoded only for a name that was new, so repeats cost no more than their
        // name.
        if (added && eq != std::string_view::npos)
            it->second = url_decode(pair.substr(eq + 1));
    }
}

std::string multipart_boundary(std::string_view content_type)
{
    next_item(content_type); // the media type
    while (!content_type.empty()) {
        std::string_view item = next_item(content_type);
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos || !iequals(trim(item.substr(0, eq)), "boundary"))
            continue;
        std::string_view b = unquote(trim(item.substr(eq + 1)));
        // The first boundary parameter decides; an unusable one is not passed over in favour of a
        // later one.
        if (b.empty() || b.size() > 200 || b.find_first_of("\r\n") != std::string_view::npos)
            return {};
        return std::string(b);
    }
    return {};
}

void parse_multipart(std::string_view body, std::string_view boundary, Vars& vars)
{
    if (boundary.empty())
        return;
    std::string delim = "--";
    delim += boundary;
    Delimiter d;
    // Text before the first delimiter is skipped, and a body without one adds nothing.
    if (!find_delimiter(body, delim, 0, d))
        return;
    while (!d.last) {
        Delimiter next;
        if (!find_delimiter(body, delim, d.next, next))
            return;
        // The line end before a delimiter belongs to the delimiter.
        std::size_t end = next.pos;
        // One line end is taken off, LF first and then its CR, so blank lines ending a value
        // survive. The comparison with d.next keeps end from moving before the part when two
        // delimiter lines follow each other directly.
        if (end > d.next && body[end - 1] == '\n')
            --end;
        if (end > d.next && body[end - 1] == '\r')
            --end;
        add_part(body.substr(d.next, end - d.next), vars);
        d = next;
    }
}

Refusal origin_refusal(const CgiEnv& env)
{
    // Only the two values of the page's own requests pass: a doubled header
    // arrives joined ("same-origin, cross-site"), and an unknown value is
    // no promise.
    if (env.http_sec_fetch_site != nullptr) {
        std::string_view site = trim(env_text(env.http_sec_fetch_site));
        if (!iequals(site, "same-origin") && !iequals(site, "none")) {
            log_line("webform: request refused: Sec-Fetch-Site is %s",
                     iequals(site, "cross-site")  ? "cross-site, not this page"
                     : iequals(site, "same-site") ? "same-site, not this page"
                                                  : "neither same-origin nor none");
            return Refusal::cross_site;
        }
    }
    if (env.http_origin != nullptr && !same_origin(env, trim(env_text(env.http_origin)))) {
        log_line("webform: request refused: its Origin is not this page's%s",
                 env.http_host == nullptr ? " (no Host to compare)" : "");
        return Refusal::cross_site;
    }
    return Refusal::none;
}

// The body is parsed before the query string, and since the first occurrence of a name is kept, a
// body variable wins over one of the same name in the URL.
Request parse_request(const CgiEnv& env, int fd, int idle_ms)
{
    Request r;
    const bool post = env_text(env.request_method) == "POST";
    Body body = post ? read_post_body(env, fd, idle_ms, r.vars) : Body::none;
    if (env.query_string != nullptr)
        parse_urlencoded(env_text(env.query_string), r.vars);
    // Only a request with something to refuse is refused, so that following
    // a link from another site still shows the page.
    if (!r.vars.empty() || body == Body::too_large || body == Body::incomplete)
        r.refusal = origin_refusal(env);
    // The origin is judged first, so a cross-site GET with variables is reported as cross_site and
    // not as not_post. The variables stay in the result for refused_var.
    if (r.refusal != Refusal::none)
        return r;
    // A POST may carry variables in its query string as well; with another method, one variable is
    // enough for a refusal.
    if (!post && !r.vars.empty()) {
        log_line("webform: request refused: variables sent by %s, not POST",
                 env.request_method && *env.request_method ? "another method" : "no method");
        r.refusal = Refusal::not_post;
    } else if (body == Body::too_large) {
        r.refusal = Refusal::too_large;
    } else if (body == Body::incomplete) {
        r.refusal = Refusal::incomplete;
    }
    return r;
}

} // namespace webform_internal

namespace {

// Made in place on first use and not destroyed: the process's end frees it,
// and its destructor would clear the table, one more library function
// (memset) to bind at every start, and be registered to run at exit.
alignas(webform_internal::Request) unsigned char parsed_room[sizeof(webform_internal::Request)];
// Null until the first parse. It is the sole sign that parsed_room holds a live Request.
webform_internal::Request* parsed;

// Parses once and keeps the result, because standard input can be consumed only once: a second
// parse would not find the body again.
const webform_internal::Request& request()
{
    using namespace webform_internal;
    if (!parsed) {
        CgiEnv env;
        env.query_string = std::getenv("QUERY_STRING");
        env.request_method = std::getenv("REQUEST_METHOD");
        // Only a POST has a body, and only a request that may send
        // variables is checked for its origin: a plain view, the usual
        // request, reads two variables, each getenv a pass over all.
        const bool post = env_text(env.request_method) == "POST";
        if (post) {
            env.content_type = std::getenv("CONTENT_TYPE");
            env.content_length = std::getenv("CONTENT_LENGTH");
        }
        // Variables can come only from a body or a non-empty query string, so this is also when
        // parse_request may need the origin headers. Fields not fetched here stay null, as if
        // unset.
        if (post || !env_text(env.query_string).empty()) {
            env.http_host = std::getenv("HTTP_HOST");
            env.http_origin = std::getenv("HTTP_ORIGIN");
            env.http_sec_fetch_site = std::getenv("HTTP_SEC_FETCH_SITE");
            env.request_scheme = std::getenv("REQUEST_SCHEME");
            env.https = std::getenv("HTTPS");
        }
        parsed = new (parsed_room) Request(parse_request(env, 0, body_idle_ms));
    }
    return *parsed;
}

std::string lookup(const webform_internal::Vars& vars, std::string_view name)
{
    // same_text: compared in line on every CPU, where a compare of views may
    // call memcmp.
    if (!same_text(name.substr(0, 5), "FORM_"))
        return {};
    auto it = vars.find(name.substr(5));
    return it == vars.end() ? std::string() : it->second;
}

} // namespace

void webform_internal::reset_request()
{
    if (parsed) {
        // The Request was built in place in static storage, so its destructor is called by hand
        // and nothing is deleted. Clearing the pointer lets request build a new one in the same
        // room.
        parsed->~Request();
        parsed = nullptr;
    }
}

std::string get_var(std::string_view name)
{
    const webform_internal::Request& r = request();
    // An empty result can mean a refused request, an unknown name or an empty value;
    // request_refusal tells the first from the others.
    return r.refusal == Refusal::none ? lookup(r.vars, name) : std::string();
}

Refusal request_refusal()
{
    return request().refusal;
}

// The counterpart of get_var: it answers only when the request was refused, so for one request at
// most one of the two returns a value.
std::string refused_var(std::string_view name)
{
    const webform_internal::Request& r = request();
    return r.refusal == Refusal::none ? std::string() : lookup(r.vars, name);
}
