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

// The bytes that stand for themselves: in HTML all but & < > " ', in a
// script string printable ASCII but \ " ' <. A table, since every byte of
// every value is looked up.
struct PlainBytes {
    bool html[256];
    bool script[256];
};

constexpr PlainBytes plain_bytes()
{
    PlainBytes t{};
    for (int c = 0; c < 256; ++c) {
        t.html[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
        t.script[c] = c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '\'' && c != '<';
    }
    return t;
}

constexpr PlainBytes plain = plain_bytes();

// The digits of n at the end of buf.
std::string_view int_text(int n, char (&buf)[webform_out::max_int_text])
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
    char buf[webform_out::max_int_text];
    return std::string(int_text(n, buf));
}

namespace {

using webform_out::max_escape;

char* put_byte(char* out, char c)
{
    *out = c;
    return out + 1;
}

// An escape sequence, held to max_escape by the compiler.
template <std::size_t N> char* put_escape(char* out, const char (&text)[N])
{
    static_assert(N - 1 <= max_escape);
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

char* html_entity(char c, char* out)
{
    switch (c) {
    case '&':
        return put_escape(out, "&amp;");
    case '<':
        return put_escape(out, "&lt;");
    case '>':
        return put_escape(out, "&gt;");
    case '"':
        return put_escape(out, "&quot;");
    default:
        return put_escape(out, "&#39;");
    }
}

// Where an escaped sequence ended, in the output and in the text.
struct Escaped {
    char* out;
    std::size_t next;
};

// Escapes the sequence at text[i], which is not a plain byte. Out of line
// and returning both ends, so that the loop over plain bytes stays in
// registers.
[[gnu::noinline]] Escaped script_sequence(std::string_view text, std::size_t i, char* out)
{
    static const char hex[] = "0123456789ABCDEF";
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t len = webform_internal::utf8_sequence(text, i);
    if (len == 0) {
        // A stray byte could let a lax decoder swallow the escape after it;
        // the browser would show U+FFFD anyway.
        return {put_escape(out, "\\uFFFD"), i + 1};
    }
    if (len == 3 && c == 0xE2 && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
        out = text[i + 2] == '\xA8' ? put_escape(out, "\\u2028") : put_escape(out, "\\u2029");
    } else if (len > 1) {
        std::memcpy(out, text.data() + i, len);
        out += len;
    } else if (c == '\\' || c == '"' || c == '\'') {
        *out++ = '\\';
        *out++ = static_cast<char>(c);
    } else if (c == '\n') {
        out = put_escape(out, "\\n");
    } else if (c == '\r') {
        out = put_escape(out, "\\r");
    } else {
        // The other control bytes, and '<' so that no value can write
        // "</script" or "<!--".
        out = put_escape(out, "\\x");
        *out++ = hex[c >> 4];
        *out++ = hex[c & 15];
    }
    return {out, i + len};
}

// Most values hold nothing to escape: one scan, one copy.
std::string escaped(std::string_view text, const bool (&plain_byte)[256],
                    char* (*escape)(std::string_view, char*))
{
    std::size_t first = 0;
    while (first < text.size() && plain_byte[static_cast<unsigned char>(text[first])])
        ++first;
    if (first == text.size())
        return std::string(text);
    std::string out(first + (text.size() - first) * max_escape, '\0');
    std::memcpy(out.data(), text.data(), first);
    out.resize(
        static_cast<std::size_t>(escape(text.substr(first), out.data() + first) - out.data()));
    return out;
}

// The rest of text from i on, which needs escaping at i, written at out.
[[gnu::noinline]] char* safe_html_from(std::string_view text, std::size_t i, char* out)
{
    for (; i < text.size(); ++i) {
        const char c = text[i];
        out = plain.html[static_cast<unsigned char>(c)] ? put_byte(out, c) : html_entity(c, out);
    }
    return out;
}

[[gnu::noinline]] char* esc_quotes_from(std::string_view text, std::size_t i, char* out)
{
    while (i < text.size()) {
        if (plain.script[static_cast<unsigned char>(text[i])]) {
            out = put_byte(out, text[i++]);
        } else {
            const Escaped e = script_sequence(text, i, out);
            out = e.out;
            i = e.next;
        }
    }
    return out;
}

} // namespace

namespace webform_out {

// Most texts hold nothing to escape: their bytes are copied by a loop that
// calls nothing, each to its own place at out, and the rest of a text from
// its first byte that needs escaping goes to the full escaping.
char* safe_html_at(std::string_view text, char* out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!plain.html[static_cast<unsigned char>(text[i])])
            return safe_html_from(text, i, out + i);
        out[i] = text[i];
    }
    return out + text.size();
}

char* esc_quotes_at(std::string_view text, char* out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!plain.script[static_cast<unsigned char>(text[i])])
            return esc_quotes_from(text, i, out + i);
        out[i] = text[i];
    }
    return out + text.size();
}

} // namespace webform_out

void echo_safe_html(std::string_view text)
{
    end_write(put(begin_write(), SafeHtml{text}));
}

void echo_esc_quotes(std::string_view text)
{
    end_write(put(begin_write(), EscQuotes{text}));
}

void echo_int(int n)
{
    end_write(put(begin_write(), n));
}

char* webform_out::write_int_slow(char* out, int n)
{
    char buf[max_int_text];
    return write(out, int_text(n, buf));
}

std::string safe_html(std::string_view text)
{
    return escaped(text, plain.html, webform_out::safe_html_at);
}

std::string esc_quotes(std::string_view text)
{
    return escaped(text, plain.script, webform_out::esc_quotes_at);
}
