// The web form toolkit: request variables, text helpers, validators and the
// HTML builders of the administration pages.
//
// All page output, the program's own and the builders', leaves through the
// one response buffer of echo() and its escaping and number variants, so it
// reaches standard output in call order.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "sysio.h"

// --- Output -----------------------------------------------------------------

// What the inline output calls need of the writer and of the escaping;
// nothing else touches it.
namespace webform_out {
// The response buffer: pos is its end so far, end where the fast path must
// stop. pos == end before the first echo, which sets the writer up, and
// after a failed write, so both take the slow path.
extern char* pos;
extern char* end;
void echo_slow(std::string_view text);
void echo_int_slow(int n);
// The one escaping of each context, shared with safe_html and esc_quotes:
// writes text escaped at out, which has room for max_escape bytes per byte
// of text, and returns the end.
inline constexpr std::size_t max_escape = 6;
char* html_escape(std::string_view text, char* out);
char* script_escape(std::string_view text, char* out);
// The same through safe_html and esc_quotes, when the buffer lacks the room.
void echo_safe_html_slow(std::string_view text);
void echo_esc_quotes_slow(std::string_view text);
// Whether n bytes fit without the slow path.
inline bool room_for(std::size_t n)
{
    return n <= static_cast<std::size_t>(end - pos);
}
// Whether n bytes fit however they are escaped.
inline bool room_for_escaped(std::size_t n)
{
    return n <= static_cast<std::size_t>(end - pos) / max_escape;
}
// The piece being written: where it must end at the latest, and the block it
// is written in when the buffer could not take it (null while it could).
extern char* limit;
extern char* spill;
char* begin_write_slow(std::size_t room);
void end_write_slow(char* piece_end);
} // namespace webform_out

// --- Writing a piece at once -------------------------------------------------
// Markup of a known greatest length is written with no check per part:
// begin_write(room) returns where to write at most room bytes, put(), put_int
// and webform_out::html_escape / script_escape (max_escape bytes per byte of
// text) write there and return the new end, and end_write(end) appends the
// piece to the response. Nothing else may write in between.

inline char* begin_write(std::size_t room)
{
    if (!webform_out::room_for(room))
        return webform_out::begin_write_slow(room);
    webform_out::limit = webform_out::pos + room;
    return webform_out::pos;
}

inline void end_write(char* piece_end)
{
    assert(piece_end <= webform_out::limit);
    if (webform_out::spill == nullptr)
        webform_out::pos = piece_end;
    else
        webform_out::end_write_slow(piece_end);
}

// A literal: a copy of known length.
template <std::size_t N> inline char* put(char* out, const char (&text)[N])
{
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

inline char* put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The most bytes put_int writes.
inline constexpr std::size_t max_int_text = 11;
char* put_int_slow(char* out, int n);
inline char* put_int(char* out, int n)
{
    if (n < 0 || n > 9)
        return put_int_slow(out, n);
    *out = static_cast<char>('0' + n);
    return out + 1;
}

// Room for text however it is escaped.
inline std::size_t escaped_room(std::string_view text)
{
    return text.size() * webform_out::max_escape;
}

// Appends text to the response. Buffered; flushed when the process exits
// normally (or by flush_out). A failed write is reported once on standard
// error and the rest of the response is dropped; it never raises SIGPIPE.
inline void echo(std::string_view text)
{
    if (webform_out::room_for(text.size())) {
        std::memcpy(webform_out::pos, text.data(), text.size());
        webform_out::pos += text.size();
    } else {
        webform_out::echo_slow(text);
    }
}
void flush_out();

// echo(safe_html(text)) and echo(esc_quotes(text)), escaping straight into
// the response.
inline void echo_safe_html(std::string_view text)
{
    if (webform_out::room_for_escaped(text.size()))
        webform_out::pos = webform_out::html_escape(text, webform_out::pos);
    else
        webform_out::echo_safe_html_slow(text);
}
inline void echo_esc_quotes(std::string_view text)
{
    if (webform_out::room_for_escaped(text.size()))
        webform_out::pos = webform_out::script_escape(text, webform_out::pos);
    else
        webform_out::echo_esc_quotes_slow(text);
}
// echo(int_to_str(n)).
inline void echo_int(int n)
{
    if (n >= 0 && n < 10 && webform_out::room_for(1))
        *webform_out::pos++ = static_cast<char>('0' + n);
    else
        webform_out::echo_int_slow(n);
}

// --- Request ----------------------------------------------------------------

// Variable x of the request for the name "FORM_x": from the POST body
// (urlencoded or multipart text fields), then the query string; the first
// occurrence wins. Empty when absent or when the name lacks "FORM_".
// The request is parsed once, on first use. Every variable of a refused
// request reads as empty.
std::string get_var(std::string_view name);

// Why the request's variables are refused, checked in this order:
enum class Refusal {
    none,
    // Sent by another site's page: Sec-Fetch-Site is sent and is not
    // "same-origin" or "none" (blanks around and letter case aside), or an
    // Origin is sent that is "null", malformed or not the
    // request's own (scheme and Host, the host without regard to case,
    // default ports as if written; an Origin with no Host is refused).
    cross_site,
    // Variables sent by a method other than POST, which must change nothing.
    not_post,
    // A body over the limit: not read.
    too_large,
    // A body that ended before its CONTENT_LENGTH: not used.
    incomplete,
};
// The refusal; each one leaves one line on standard error when the request
// is parsed. A request that sent no variables and lost no body is never
// refused, so that a link from another site still shows the page.
Refusal request_refusal();
// What a refused request sent for "FORM_x", as far as it was read, to tell
// what it asked for; never to act on. Empty for a request not refused.
std::string refused_var(std::string_view name);

// --- Text helpers -----------------------------------------------------------

// Optional surrounding blanks, optional '-', decimal digits; anything else,
// or a value outside int, gives 0.
int str_to_int(const std::string& text);
// Plain decimal: no sign but '-', no leading zeros.
std::string int_to_str(int n);

// Whether a and b hold the same bytes, compared in place (see sysio.h).
using sysio::same_text;

// Escapes & < > " ' for element content and either kind of quoted attribute.
std::string safe_html(std::string_view text);
// Placed between double quotes in a <script> element, the result is one
// string literal whose value is exactly text (valid UTF-8; a malformed byte
// reads as U+FFFD). It holds no '<' and no line terminator.
std::string esc_quotes(std::string_view text);

// --- Validators -------------------------------------------------------------
// Each returns "" for an acceptable value, otherwise one message
// "LABEL: REASON<br/>": the label as passed, the reason as translation
// markers, any request text in it through safe_html.

namespace validate {

enum adv_opts { ADV_NONE = 0, ADV_REQUIRED = 1 };

// "" only when value is exactly int_to_str(n) for some n in lo..hi.
std::string valid_int(const std::string& label, const std::string& value, int lo, int hi);
// No control bytes (below 0x20, 0x7F) and valid UTF-8; empty passes.
std::string valid_string(const std::string& label, const std::string& value);
// Also a length in characters within lo..hi.
std::string valid_string(const std::string& label, const std::string& value, int lo, int hi);
// With ADV_REQUIRED the value must also be non-empty.
std::string valid_string(const std::string& label, const std::string& value, int lo, int hi,
                         adv_opts opts);
// list: entries up to the first empty string.
std::string valid_isinlist(const std::string& label, const std::string& value,
                           const char* const list[]);
// 1 to 32 of digits * # , with one optional leading +.
std::string valid_telnumber(const std::string& label, const std::string& value);
// A message of the same form, holding message unchanged.
std::string err(const std::string& label, const std::string& message);

} // namespace validate

// --- HTML builders ----------------------------------------------------------
// Each writes its markup through echo() at the moment of the call. Labels,
// captions and help texts are written unchanged (their @TR<<...>> markers
// reach the translation filter); names and values are escaped.

namespace form {

enum Accessibility { ACCESS_DEFAULT = 0, ACCESS_READONLY = 1 };

// Opens a block with element id `id`, titled `caption`, shown unless
// `shown` is false.
void start_form(std::string_view caption, std::string_view id, bool shown);
// Closes the open row, help entry and block.
void end_form();

// Opens a labelled row (closing the previous one), with element id row_id
// unless empty; hidden when shown is false.
void field(std::string_view label, std::string_view row_id, bool shown);

// Controls made inside a row name its label (aria-labelledby); values, names
// and ids are escaped.

// Text input with name and id `name`; size and maxlength when positive.
void text(std::string_view name, std::string_view value, std::string_view extra,
          Accessibility access, int size, int maxlength);
// Ticked exactly when value equals on; submits on when ticked.
void checkbox(std::string_view name, std::string_view value, std::string_view on,
              std::string_view extra, Accessibility access);
// A select; option values equal their text, the one equal to value is
// selected. Closed when the row ends.
void select(std::string_view name, std::string_view value, Accessibility access);
void option(std::string_view text);
// Password input with id and name `name`, plus a hidden `name`_changed
// starting at changed, which turns non-empty when the password is edited.
void coolpassword(std::string_view name, std::string_view value, std::string_view changed,
                  std::string_view extra, Accessibility access);

// The named function handles change / click events of the controls made
// after this call; "" clears it.
void onchange(std::string_view script);
void onclick(std::string_view script);

// A button submitting the page's form; a plain button running the click
// handler.
void submit(std::string_view label, std::string_view name, std::string_view value);
void button(std::string_view label, std::string_view name);

// Written unchanged.
void string(std::string_view html);

// A help entry: its title, then its text. In text the part before the first
// '#' is the translation key, the rest the default text. Hidden when shown is
// false; extra, when not empty, is added to the element's attributes.
void helpitem(std::string_view title, std::string_view extra, bool shown);
void helptext(std::string_view text, std::string_view extra, bool shown);

} // namespace form
