// Conversions and the two escaping helpers.
#include "webform.h"
#include "webform_internal.h"

#include <climits>
#include <cstring>

namespace webform_internal {

std::size_t utf8_sequence(std::string_view text, std::size_t i)
{
    auto at = [&](std::size_t k) -> unsigned {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0x100;
    };
    auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        unsigned b = at(k);
        return b >= lo && b <= hi;
    };
    unsigned b = at(0);
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        unsigned lo = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        unsigned hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        unsigned lo = b == 0xF0 ? 0x90 : 0x80;
        unsigned hi = b == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

} // namespace webform_internal

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool special_in_html(char c)
{
    return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

// Printable ASCII that stands for itself in a script string.
bool plain_in_script(unsigned char c)
{
    return c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '\'' && c != '<';
}

// The digits of n at the end of buf.
std::string_view int_text(int n, char (&buf)[11])
{
    // Unsigned, so that INT_MIN negates without overflow.
    unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0)
        *--p = '-';
    return {p, static_cast<std::size_t>(buf + sizeof buf - p)};
}

} // namespace

int str_to_int(const std::string& text)
{
    std::size_t i = 0;
    std::size_t end = text.size();
    while (i < end && is_blank(text[i]))
        ++i;
    while (end > i && is_blank(text[end - 1]))
        --end;
    bool negative = i < end && text[i] == '-';
    if (negative)
        ++i;
    if (i == end)
        return 0;
    long long value = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + (text[i] - '0');
        if (value > -static_cast<long long>(INT_MIN))
            return 0;
    }
    if (negative)
        value = -value;
    return value > INT_MAX ? 0 : static_cast<int>(value);
}

std::string int_to_str(int n)
{
    char buf[11];
    return std::string(int_text(n, buf));
}

void echo_int(int n)
{
    char buf[11];
    echo(int_text(n, buf));
}

namespace {

// The longest escape of one byte, in either context; the writers below need
// that much room per byte of text.
constexpr std::size_t max_escape = 6;

template <std::size_t N> char* put(char* out, const char (&s)[N])
{
    std::memcpy(out, s, N - 1);
    return out + N - 1;
}

// The one HTML escaping: writes text escaped at out, returns the end.
char* html_escape(std::string_view text, char* out)
{
    for (char c : text) {
        if (!special_in_html(c)) {
            *out++ = c;
            continue;
        }
        switch (c) {
        case '&':
            out = put(out, "&amp;");
            break;
        case '<':
            out = put(out, "&lt;");
            break;
        case '>':
            out = put(out, "&gt;");
            break;
        case '"':
            out = put(out, "&quot;");
            break;
        default:
            out = put(out, "&#39;");
        }
    }
    return out;
}

// The one script-string escaping: writes text escaped at out, returns the end.
char* script_escape(std::string_view text, char* out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (plain_in_script(c)) {
            *out++ = static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = webform_internal::utf8_sequence(text, i);
        if (len == 0) {
            // A stray byte could let a lax decoder swallow the escape after
            // it; the browser would show U+FFFD anyway.
            out = put(out, "\\uFFFD");
            ++i;
            continue;
        }
        if (len == 3 && c == 0xE2 && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out = text[i + 2] == '\xA8' ? put(out, "\\u2028") : put(out, "\\u2029");
        } else if (len > 1) {
            std::memcpy(out, text.data() + i, len);
            out += len;
        } else if (c == '\\' || c == '"' || c == '\'') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
        } else if (c == '\n') {
            out = put(out, "\\n");
        } else if (c == '\r') {
            out = put(out, "\\r");
        } else {
            // The other control bytes, and '<' so that no value can write
            // "</script" or "<!--".
            out = put(out, "\\x");
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
        }
        i += len;
    }
    return out;
}

// Most values hold nothing to escape: one scan, one copy.
template <class Plain, class Escape>
std::string escaped(std::string_view text, Plain plain, Escape escape)
{
    std::size_t first = 0;
    while (first < text.size() && plain(static_cast<unsigned char>(text[first])))
        ++first;
    if (first == text.size())
        return std::string(text);
    std::string out(first + (text.size() - first) * max_escape, '\0');
    std::memcpy(out.data(), text.data(), first);
    out.resize(
        static_cast<std::size_t>(escape(text.substr(first), out.data() + first) - out.data()));
    return out;
}

bool plain_in_html(unsigned char c)
{
    return !special_in_html(static_cast<char>(c));
}

} // namespace

std::string safe_html(std::string_view text)
{
    return escaped(text, plain_in_html, html_escape);
}

std::string esc_quotes(std::string_view text)
{
    return escaped(text, plain_in_script, script_escape);
}

// Straight into the response when it has room for the worst case, else
// through the string, which escapes the same way.
void echo_safe_html(std::string_view text)
{
    if (text.size() <= static_cast<std::size_t>(webform_out::end - webform_out::pos) / max_escape)
        webform_out::pos = html_escape(text, webform_out::pos);
    else
        echo(safe_html(text));
}

void echo_esc_quotes(std::string_view text)
{
    if (text.size() <= static_cast<std::size_t>(webform_out::end - webform_out::pos) / max_escape)
        webform_out::pos = script_escape(text, webform_out::pos);
    else
        echo(esc_quotes(text));
}
