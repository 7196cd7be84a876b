// Conversions and the two escaping helpers.
#include "webform.h"
#include "webform_internal.h"

#include <climits>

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
    return std::to_string(n);
}

std::string safe_html(const std::string& text)
{
    // Most values hold nothing to escape: one scan, one copy.
    std::size_t first = 0;
    while (first < text.size() && !special_in_html(text[first]))
        ++first;
    if (first == text.size())
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 8);
    out.append(text, 0, first);
    for (char c : std::string_view(text).substr(first)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string esc_quotes(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::size_t first = 0;
    while (first < text.size() && plain_in_script(static_cast<unsigned char>(text[first])))
        ++first;
    if (first == text.size())
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 8);
    out.append(text, 0, first);
    for (std::size_t i = first; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = webform_internal::utf8_sequence(text, i);
        if (len == 0) {
            // A stray byte could let a lax decoder swallow the escape after
            // it; the browser would show U+FFFD anyway.
            out += "\\uFFFD";
            ++i;
            continue;
        }
        if (len == 3 && c == 0xE2 && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        } else if (len > 1) {
            out.append(text, i, len);
        } else if (c == '\\' || c == '"' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F || c == '<') {
            // '<' so that no value can write "</script" or "<!--".
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        i += len;
    }
    return out;
}
