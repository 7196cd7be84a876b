// The web form toolkit: request variables, text helpers, validators and the
// HTML builders of the administration pages.
//
// All page output, the program's own and the builders', leaves through the
// one response buffer, by echo() and its variants or in pieces (put()), so
// it reaches standard output in call order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// --- Output -----------------------------------------------------------------

// A piece of markup written straight into memory: at the end of the response
// buffer (begin_write) or in a block of its own (begin_text). Every write
// compares its length with the room left first; one that does not fit takes
// the slow path, which makes room (flushing the output before the piece, or
// moving the piece to a larger block of its own) and so never writes past
// it. A piece is a value, passed and returned like a pointer, so that the
// bytes written through it cannot alias it. Each write returns the piece
// that the next one must use.
struct Piece {
    char* at;    // where the next byte goes
    char* limit; // the end of its room
};

// What the inline writes need of the writer; nothing else touches it.
namespace webform_out {
// The response buffer: pos is its end so far (and the start of the piece
// being written there), end the end of its room. pos == end before the first
// write, which sets the writer up, and after a failed write, so that both
// take the slow path.
extern char* pos;
extern char* end;
void echo_slow(std::string_view text);
// The piece with room for n more bytes at its end, moved if need be.
Piece make_room(Piece piece, std::size_t n);
void end_block(Piece piece);
// The one escaping of each context, behind safe_html and esc_quotes: writes
// text escaped at out, which has room for max_escape bytes per byte of text,
// and returns the end. Called through the parts SafeHtml and EscQuotes,
// which make that room.
inline constexpr std::size_t max_escape = 6;
char* safe_html_at(std::string_view text, char* out);
char* esc_quotes_at(std::string_view text, char* out);
} // namespace webform_out

// A piece at the end of the response; end_write appends it. Nothing else may
// write to the response in between.
inline Piece begin_write()
{
    return {webform_out::pos, webform_out::end};
}

// A piece in a block of its own, for text that is made while other output
// goes on; end_write appends it to the response and frees the block.
inline Piece begin_text()
{
    return {nullptr, nullptr};
}

inline void end_write(Piece piece)
{
    // A piece in the response buffer ends where the buffer's room does.
    if (piece.limit == webform_out::end)
        webform_out::pos = piece.at;
    else
        webform_out::end_block(piece);
}

// The piece with room for n more bytes.
inline Piece room(Piece piece, std::size_t n)
{
    // As addresses: one addition and one comparison.
    if (reinterpret_cast<std::uintptr_t>(piece.at) + n >
        reinterpret_cast<std::uintptr_t>(piece.limit))
        return webform_out::make_room(piece, n);
    return piece;
}

// The parts a piece is written from, besides literals, texts (copied as
// they are) and ints (int_to_str): a text through safe_html or esc_quotes.
struct SafeHtml {
    std::string_view text;
};
struct EscQuotes {
    std::string_view text;
};

// How much room a part needs at most, and the part written at out, which
// has that room. Each pair sits together, so that the room a piece makes is
// the room its parts take.
namespace webform_out {
template <std::size_t N> constexpr std::size_t room_of(const char (&)[N])
{
    return N - 1;
}
template <std::size_t N> inline char* write(char* out, const char (&text)[N])
{
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

inline std::size_t room_of(std::string_view text)
{
    return text.size();
}
inline char* write(char* out, std::string_view text)
{
    if (!text.empty()) // the data of an empty text may be null
        std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

inline constexpr std::size_t max_int_text = 11;
char* write_int_slow(char* out, int n);
inline std::size_t room_of(int)
{
    return max_int_text;
}
inline char* write(char* out, int n)
{
    if (n < 0 || n > 9)
        return write_int_slow(out, n);
    *out = static_cast<char>('0' + n);
    return out + 1;
}

inline std::size_t room_of(SafeHtml part)
{
    return part.text.size() * max_escape;
}
inline char* write(char* out, SafeHtml part)
{
    return safe_html_at(part.text, out);
}

inline std::size_t room_of(EscQuotes part)
{
    return part.text.size() * max_escape;
}
inline char* write(char* out, EscQuotes part)
{
    return esc_quotes_at(part.text, out);
}
} // namespace webform_out

// Writes the parts in order, with one comparison for all of them. A part of
// a type of the caller's own is written by the room_of and write beside
// that type.
namespace webform_out {
template <class... Parts> inline Piece put_parts(Piece piece, const Parts&... parts)
{
    piece = room(piece, (room_of(parts) + ...));
    ((piece.at = write(piece.at, parts)), ...);
    return piece;
}
} // namespace webform_out

template <class... Parts> inline Piece put(Piece piece, const Parts&... parts)
{
    return webform_out::put_parts(piece, parts...);
}

// Appends text to the response. Buffered; flushed when the process exits
// normally (or by flush_out). A failed write is reported once on standard
// error and the rest of the response is dropped; it never raises SIGPIPE.
inline void echo(std::string_view text)
{
    if (text.size() <= static_cast<std::size_t>(webform_out::end - webform_out::pos)) {
        if (!text.empty())
            std::memcpy(webform_out::pos, text.data(), text.size());
        webform_out::pos += text.size();
    } else {
        webform_out::echo_slow(text);
    }
}
void flush_out();

// echo(safe_html(text)), echo(esc_quotes(text)) and echo(int_to_str(n)),
// written straight into the response.
void echo_safe_html(std::string_view text);
void echo_esc_quotes(std::string_view text);
void echo_int(int n);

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
