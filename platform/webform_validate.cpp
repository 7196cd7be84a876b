// Validators. A message is "LABEL: REASON<br/>"; reasons are translation
// markers, with numbers and the offending value outside them.
#include "webform.h"
#include "webform_internal.h"

#include <climits>

namespace {

using webform_internal::utf8_sequence;

// Puts label and reason in as they are, so anything in a reason that came from outside must
// already be HTML; the callers here run such text through safe_html first.
std::string message(const std::string& label, const std::string& reason)
{
    return label + ": " + reason + "<br/>";
}

// Longer values are cut in the message; the form shows them whole anyway.
constexpr std::size_t shown_chars = 40;

// The offending value as " (&quot;VALUE&quot;)", or "" when it is empty or
// not printable text.
std::string shown_value(const std::string& value)
{
    std::size_t i = 0;
    // Here i counts bytes and chars counts code points, so the cut falls between characters, never
    // inside one. One bad byte or control character among the first 40 drops the whole value from
    // the message; later ones are not looked at.
    for (std::size_t chars = 0; i < value.size(); ++chars) {
        if (chars == shown_chars)
            break;
        std::size_t len = utf8_sequence(value, i);
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (len == 0 || (len == 1 && (c < 0x20 || c == 0x7F)))
            return {};
        i += len;
    }
    if (i == 0)
        return {};
    // i stops short of the end only when the limit was hit: 40 letters show whole, 41 show 40 and
    // an ellipsis. Escaping comes after the cut, so that no entity is split.
    std::string cut = i < value.size() ? "\xE2\x80\xA6" : "";
    return " (&quot;" + safe_html(value.substr(0, i)) + cut + "&quot;)";
}

bool is_dial_char(char c)
{
    return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == ',';
}

// True when text is int_to_str(n) for some int n.
bool plain_int(const std::string& text, long long& n)
{
    bool negative = !text.empty() && text[0] == '-';
    std::string_view digits(text);
    if (negative)
        digits.remove_prefix(1);
    // INT_MIN has ten digits, so a longer text cannot fit; the cap also keeps n far from
    // overflowing long long.
    if (digits.empty() || digits.size() > 10)
        return false;
    // int_to_str writes neither "007" nor "-0"; a lone "0" passes.
    if (digits[0] == '0' && (digits.size() > 1 || negative))
        return false;
    // n is written even when the text then fails ("12x" leaves 12), so it counts only after a true
    // result.
    n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (negative)
        n = -n;
    return n >= INT_MIN && n <= INT_MAX;
}

// Only 1 takes the singular: bound "must be at least" with 1 gives "@TR<<must be at least>> 1
// @TR<<character long>>", while 0 takes the plural.
std::string length_reason(const char* bound, int n)
{
    return std::string("@TR<<") + bound + ">> " + int_to_str(n) +
           (n == 1 ? " @TR<<character long>>" : " @TR<<characters long>>");
}

// The reason a text fails, or "" when it passes; lo and hi count code points
// and apply only with has_bounds.
std::string string_reason(const std::string& value, bool has_bounds, int lo, int hi, bool required)
{
    // Without required, an empty value goes on to the bounds: it passes with lo 0 and is too short
    // with lo 1.
    if (required && value.empty())
        return "@TR<<is required>>";
    long long chars = 0;
    for (std::size_t i = 0; i < value.size(); ++chars) {
        std::size_t len = utf8_sequence(value, i);
        // Must come before i moves on: a length of 0 would keep the loop at the same byte forever.
        if (len == 0)
            return "@TR<<contains bytes that are not valid UTF-8 text>>";
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (len == 1 && (c < 0x20 || c == 0x7F))
            return "@TR<<contains a control character (such as a tab or line break), which is "
                   "not allowed>>";
        i += len;
    }
    // Tested after the whole walk, so bad bytes are reported ahead of a wrong length.
    if (has_bounds && chars < lo)
        return length_reason("must be at least", lo);
    if (has_bounds && chars > hi)
        return length_reason("must be at most", hi);
    return {};
}

std::string string_check(const std::string& label, const std::string& value, bool has_bounds,
                         int lo, int hi, bool required)
{
    // Never echoes the value: this check also guards the password.
    std::string reason = string_reason(value, has_bounds, lo, hi, required);
    return reason.empty() ? reason : message(label, reason);
}

} // namespace

namespace validate {

std::string valid_int(const std::string& label, const std::string& value, int lo, int hi)
{
    long long n = 0;
    if (plain_int(value, n) && n >= lo && n <= hi)
        return {};
    // With lo above hi no number passes the test above, so every value ends up here and the
    // message names no range.
    if (lo > hi)
        return message(label,
                       "@TR<<is not accepted: no number is allowed here>>" + shown_value(value));
    return message(label, "@TR<<must be a whole number from>> " + int_to_str(lo) + " @TR<<to>> " +
                              int_to_str(hi) + shown_value(value));
}

std::string valid_string(const std::string& label, const std::string& value)
{
    return string_check(label, value, false, 0, 0, false);
}

std::string valid_string(const std::string& label, const std::string& value, int lo, int hi)
{
    return string_check(label, value, true, lo, hi, false);
}

std::string valid_string(const std::string& label, const std::string& value, int lo, int hi,
                         adv_opts opts)
{
    return string_check(label, value, true, lo, hi, opts == ADV_REQUIRED);
}

std::string valid_isinlist(const std::string& label, const std::string& value,
                           const char* const list[])
{
    std::string allowed;
    // A null pointer or an empty string ends the list, so an empty value never matches. Entries
    // are compared raw and escaped only for the message.
    for (std::size_t i = 0; list != nullptr && list[i] != nullptr && list[i][0] != '\0'; ++i) {
        if (value == list[i])
            return {};
        if (!allowed.empty())
            allowed += ", ";
        allowed += safe_html(list[i]);
    }
    if (allowed.empty())
        return message(label, "@TR<<has no allowed values>>" + shown_value(value));
    return message(label, "@TR<<must be one of>> " + allowed + shown_value(value));
}

std::string valid_telnumber(const std::string& label, const std::string& value)
{
    std::string_view dial(value);
    if (!dial.empty() && dial[0] == '+')
        dial.remove_prefix(1);
    // The leading + is already off: it does not count towards the 32, and a lone "+" fails as
    // empty. A second + fails as no dial character.
    bool ok = !dial.empty() && dial.size() <= 32;
    for (char c : dial)
        ok = ok && is_dial_char(c);
    if (ok)
        return {};
    return message(label,
                   // '#' stays outside the markers: there it would split key and default.
                   "@TR<<must be a number to dial: 1 to 32 digits or the signs>> * # , "
                   "@TR<<with an optional leading +>>" +
                       shown_value(value));
}

// Unlike the checks above, this returns a message whatever it is given, even for an empty text.
std::string err(const std::string& label, const std::string& message_text)
{
    return message(label, message_text);
}

} // namespace validate
