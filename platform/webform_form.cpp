// The HTML builders. Each writes its markup as one piece; the little state
// kept here is what a later call must close or refer to.
#include "text_bytes.h"
#include "webform.h"
#include "webform_internal.h"

#include <cstring>

namespace {

// What one builder call leaves behind for the next: which elements are still open, and which row
// the next control belongs to. The code that writes a closing tag clears the matching flag in the
// same step, so nothing is closed twice. The strings are copies, since later calls read them after
// the caller's views may be gone.
struct State {
    int label = 0; // number of the last row's label, label_1 first
    bool row_open = false;
    bool select_open = false;
    bool select_matched = false; // one selected option at most
    bool help_open = false;
    std::string select_value;
    // This and on_click stay in force until the next onchange or onclick call, so one setting
    // covers a run of controls. Neither end_form nor a new row clears them.
    std::string on_change;
    std::string on_click;
};

// At namespace scope, so that no guard is checked on each use.
State the_state;

State& state()
{
    return the_state;
}

inline Piece close_select(Piece p)
{
    if (!state().select_open)
        return p;
    state().select_open = false;
    return put(p, "</select>");
}

inline Piece close_row(Piece p)
{
    p = close_select(p);
    if (!state().row_open)
        return p;
    state().row_open = false;
    return put(p, "</div></div>\n");
}

inline Piece close_help(Piece p)
{
    if (!state().help_open)
        return p;
    state().help_open = false;
    return put(p, "</div>\n");
}

// Ties a control to its row's label; outside a row there is none to name.
inline Piece labelled(Piece p)
{
    if (!state().row_open)
        return p;
    return put(p, " aria-labelledby=\"label_", state().label, "\"");
}

inline Piece handlers(Piece p, bool change)
{
    const State& s = state();
    if (change && !s.on_change.empty())
        p = put(p, " onchange=\"", SafeHtml{s.on_change}, "(this)\"");
    if (!s.on_click.empty())
        p = put(p, " onclick=\"", SafeHtml{s.on_click}, "(this)\"");
    return p;
}

inline Piece extra_attrs(Piece p, std::string_view extra)
{
    if (extra.empty())
        return p;
    return put(p, " ", extra);
}

inline Piece hidden_style(Piece p, bool shown)
{
    return shown ? p : put(p, " style=\"display:none\"");
}

// `NAME" id="NAME` as a part of a piece: the name escaped once and copied.
struct NameAndId {
    std::string_view name;
};

constexpr std::string_view BETWEEN_NAME_AND_ID = "\" id=\"";

std::size_t room_of(NameAndId part)
{
    return 2 * part.name.size() * webform_out::max_escape + BETWEEN_NAME_AND_ID.size();
}

char* write(char* out, NameAndId part)
{
    char* const escaped_end = webform_out::safe_html_at(part.name, out);
    const std::size_t length = static_cast<std::size_t>(escaped_end - out);
    std::memcpy(escaped_end, BETWEEN_NAME_AND_ID.data(), BETWEEN_NAME_AND_ID.size());
    std::memcpy(escaped_end + BETWEEN_NAME_AND_ID.size(), out, length);
    return escaped_end + BETWEEN_NAME_AND_ID.size() + length;
}

inline Piece close_button(Piece p, std::string_view label)
{
    p = handlers(p, false);
    return put(p, ">", label, "</button>");
}

} // namespace

namespace webform_internal {

void reset_form_state()
{
    // Assigning a fresh State also restarts the label count at 0, so the next row is label_1
    // again.
    state() = State();
}

} // namespace webform_internal

namespace form {

void start_form(std::string_view caption, std::string_view id, bool shown)
{
    Piece p = put(begin_write(), "<fieldset class=\"settings\"");
    if (!id.empty())
        p = put(p, " id=\"", SafeHtml{id}, "\"");
    p = hidden_style(p, shown);
    p = put(p, ">\n<legend");
    if (!id.empty())
        p = put(p, " id=\"", SafeHtml{id}, "_caption\"");
    end_write(put(p, ">", caption, "</legend>\n"));
}

void end_form()
{
    Piece p = close_row(begin_write());
    p = close_help(p);
    end_write(put(p, "</fieldset>\n"));
}

void field(std::string_view label, std::string_view row_id, bool shown)
{
    Piece p = close_row(begin_write());
    State& s = state();
    s.row_open = true;
    ++s.label;
    p = put(p, "<div class=\"field\"");
    if (!row_id.empty())
        p = put(p, " id=\"", SafeHtml{row_id}, "\"");
    p = hidden_style(p, shown);
    end_write(put(p, "><div class=\"label\" id=\"label_", s.label, "\">", label,
                  "</div><div class=\"control\">"));
}

void text(std::string_view name, std::string_view value, std::string_view extra,
          Accessibility access, int size, int maxlength)
{
    Piece p = put(close_select(begin_write()), "<input type=\"text\" name=\"", NameAndId{name},
                  "\" value=\"", SafeHtml{value}, "\"");
    p = labelled(p);
    if (size > 0)
        p = put(p, " size=\"", size, "\"");
    if (maxlength > 0)
        p = put(p, " maxlength=\"", maxlength, "\"");
    p = handlers(p, true);
    if (access != ACCESS_DEFAULT)
        p = put(p, " readonly");
    p = extra_attrs(p, extra);
    end_write(put(p, ">"));
}

void checkbox(std::string_view name, std::string_view value, std::string_view on,
              std::string_view extra, Accessibility access)
{
    Piece p = put(close_select(begin_write()), "<input type=\"checkbox\" name=\"", NameAndId{name},
                  "\" value=\"", SafeHtml{on}, "\"");
    if (same_text(value, on))
        p = put(p, " checked");
    p = labelled(p);
    p = handlers(p, true);
    // Read-only means nothing to a checkbox; disabled is what keeps it still.
    if (access != ACCESS_DEFAULT)
        p = put(p, " disabled");
    p = extra_attrs(p, extra);
    end_write(put(p, ">"));
}

void select(std::string_view name, std::string_view value, Accessibility access)
{
    Piece p = put(close_select(begin_write()), "<select name=\"", NameAndId{name}, "\"");
    p = labelled(p);
    p = handlers(p, true);
    if (access != ACCESS_DEFAULT)
        p = put(p, " disabled");
    end_write(put(p, ">"));
    State& s = state();
    s.select_open = true;
    s.select_matched = false;
    s.select_value = value;
}

void option(std::string_view text)
{
    State& s = state();
    const bool selected = s.select_open && !s.select_matched && same_text(text, s.select_value);
    if (selected)
        s.select_matched = true;
    Piece p = put(begin_write(), "<option value=\"", SafeHtml{text});
    p = selected ? put(p, "\" selected>") : put(p, "\">");
    end_write(put(p, SafeHtml{text}, "</option>"));
}

void coolpassword(std::string_view name, std::string_view value, std::string_view changed,
                  std::string_view extra, Accessibility access)
{
    Piece p = put(close_select(begin_write()), "<input type=\"password\" name=\"", NameAndId{name},
                  "\" value=\"", SafeHtml{value}, "\"");
    p = labelled(p);
    p = put(p, " autocomplete=\"new-password\" oninput=\"this.nextElementSibling.value='1'\"");
    p = handlers(p, true);
    if (access != ACCESS_DEFAULT)
        p = put(p, " readonly");
    p = extra_attrs(p, extra);
    p = put(p, "><input type=\"hidden\" name=\"", SafeHtml{name}, "_changed\" id=\"",
            SafeHtml{name});
    end_write(put(p, "_changed\" value=\"", SafeHtml{changed}, "\">"));
}

void onchange(std::string_view script)
{
    // An empty script turns the handler off for the controls that follow.
    state().on_change = script;
}

void onclick(std::string_view script)
{
    state().on_click = script;
}

void submit(std::string_view label, std::string_view name, std::string_view value)
{
    Piece p = put(close_select(begin_write()), "<button type=\"submit\"");
    if (!name.empty())
        p = put(p, " name=\"", SafeHtml{name}, "\"");
    if (!value.empty())
        p = put(p, " value=\"", SafeHtml{value}, "\"");
    end_write(close_button(p, label));
}

void button(std::string_view label, std::string_view name)
{
    Piece p = put(close_select(begin_write()), "<button type=\"button\"");
    if (!name.empty())
        p = put(p, " name=\"", SafeHtml{name}, "\"");
    end_write(close_button(p, label));
}

void string(std::string_view html)
{
    echo(html);
}

void helpitem(std::string_view title, std::string_view extra, bool shown)
{
    Piece p = close_help(close_row(begin_write()));
    state().help_open = true;
    p = hidden_style(put(p, "<div class=\"help\""), shown);
    p = extra_attrs(p, extra);
    end_write(put(p, "><h3>@TR<<", title, ">></h3>"));
}

void helptext(std::string_view text, std::string_view extra, bool shown)
{
    Piece p = hidden_style(put(begin_write(), "<p"), shown);
    p = extra_attrs(p, extra);
    end_write(put(p, ">@TR<<", text, ">></p>"));
}

} // namespace form
