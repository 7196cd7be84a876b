// The HTML builders. Each writes its markup as one piece; the little state
// kept here is what a later call must close or refer to.
#include "webform.h"
#include "webform_internal.h"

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

// More than the fixed text of any one builder, with its numbers and the
// closing of what was open; the texts it is given come on top.
constexpr std::size_t FIXED_ROOM = 512;

char* escape(char* out, std::string_view text)
{
    return webform_out::html_escape(text, out);
}

// An attribute: opening is ` NAME="`, then value escaped, then `"`.
template <std::size_t N> char* attr(char* p, const char (&opening)[N], std::string_view value)
{
    p = put(p, opening);
    p = escape(p, value);
    return put(p, "\"");
}

// A select has no closing builder of its own; the next control, row, help entry or end_form ends
// it through this. With none open it writes nothing, so callers need not check first.
char* close_select(char* p)
{
    if (!state().select_open)
        return p;
    state().select_open = false;
    return put(p, "</select>");
}

// The two closing tags match the two divs that field leaves open, the control cell and the row
// around it. An open select lies inside that cell, so it has to be closed first.
char* close_row(char* p)
{
    p = close_select(p);
    if (!state().row_open)
        return p;
    state().row_open = false;
    return put(p, "</div></div>\n");
}

char* close_help(char* p)
{
    if (!state().help_open)
        return p;
    state().help_open = false;
    return put(p, "</div>\n");
}

// Ties a control to its row's label; outside a row there is none to name.
char* labelled(char* p)
{
    if (!state().row_open)
        return p;
    p = put(p, " aria-labelledby=\"label_");
    // field raises the counter before it writes the row, so this is the number its label div
    // carries: the third row's controls refer to label_3.
    p = put_int(p, state().label);
    return put(p, "\"");
}

// Counts both scripts even for buttons, which write no onchange. Too much room does no harm, too
// little would let a builder write past what begin_write gave it.
std::size_t handlers_room()
{
    return escaped_room(state().on_change) + escaped_room(state().on_click);
}

// Scripts are function names or expressions to be called with the control: on_change "update"
// becomes onchange="update(this)". Buttons pass false for change and get the click handler alone.
char* handlers(char* p, bool change)
{
    const State& s = state();
    if (change && !s.on_change.empty()) {
        p = put(p, " onchange=\"");
        p = escape(p, s.on_change);
        p = put(p, "(this)\"");
    }
    if (!s.on_click.empty()) {
        p = put(p, " onclick=\"");
        p = escape(p, s.on_click);
        p = put(p, "(this)\"");
    }
    return p;
}

// Written as given, without escaping, because it holds whole attributes whose quotes must survive.
char* extra_attrs(char* p, std::string_view extra)
{
    if (extra.empty())
        return p;
    p = put(p, " ");
    return put(p, extra);
}

char* hidden_style(char* p, bool shown)
{
    return shown ? p : put(p, " style=\"display:none\"");
}

// `NAME" id="NAME`, the name escaped once and copied; escaped is that copy.
char* name_and_id(char* p, std::string_view name, std::string_view& escaped)
{
    char* const start = p;
    p = escape(p, name);
    // The view points into the output being written, so it holds only until the builder's
    // end_write. It lets coolpassword repeat the name without escaping it again.
    escaped = {start, static_cast<std::size_t>(p - start)};
    p = put(p, "\" id=\"");
    // The id's closing quote is left to the caller, which is why the value attribute that follows
    // starts its opening text with a quote.
    return put(p, escaped);
}

// What a control made by name_and_id and its value need besides its own
// fixed text.
std::size_t control_room(std::string_view name, std::string_view value, std::string_view extra)
{
    // The name counts twice, once for name and once for id. A control that repeats it more often,
    // as coolpassword does, must add that room itself.
    return FIXED_ROOM + 2 * escaped_room(name) + escaped_room(value) + handlers_room() +
           extra.size();
}

char* close_button(char* p, std::string_view label)
{
    p = handlers(p, false);
    p = put(p, ">");
    p = put(p, label);
    return put(p, "</button>");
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
    // The id is counted twice because the legend repeats it: id "net" gives the fieldset id="net"
    // and the legend id="net_caption".
    char* p = begin_write(FIXED_ROOM + caption.size() + 2 * escaped_room(id));
    p = put(p, "<fieldset class=\"settings\"");
    std::string_view escaped_id;
    if (!id.empty()) {
        p = put(p, " id=\"");
        char* const start = p;
        p = escape(p, id);
        escaped_id = {start, static_cast<std::size_t>(p - start)};
        p = put(p, "\"");
    }
    p = hidden_style(p, shown);
    p = put(p, ">\n<legend");
    if (!id.empty()) {
        p = put(p, " id=\"");
        p = put(p, escaped_id);
        p = put(p, "_caption\"");
    }
    p = put(p, ">");
    p = put(p, caption);
    end_write(put(p, "</legend>\n"));
}

void end_form()
{
    char* p = begin_write(FIXED_ROOM);
    // Rows opened after a help entry lie inside its div, so the row must end before the help entry
    // does. The label count is left alone, which keeps label ids distinct when a page has several
    // forms.
    p = close_row(p);
    p = close_help(p);
    end_write(put(p, "</fieldset>\n"));
}

void field(std::string_view label, std::string_view row_id, bool shown)
{
    char* p = begin_write(FIXED_ROOM + label.size() + escaped_room(row_id));
    // Must come before row_open is set below, or it would close the row that is only now being
    // started.
    p = close_row(p);
    State& s = state();
    s.row_open = true;
    ++s.label;
    p = put(p, "<div class=\"field\"");
    if (!row_id.empty())
        p = attr(p, " id=\"", row_id);
    p = hidden_style(p, shown);
    p = put(p, "><div class=\"label\" id=\"label_");
    p = put_int(p, s.label);
    p = put(p, "\">");
    p = put(p, label);
    end_write(put(p, "</div><div class=\"control\">"));
}

void text(std::string_view name, std::string_view value, std::string_view extra,
          Accessibility access, int size, int maxlength)
{
    char* p = begin_write(control_room(name, value, extra));
    p = put(close_select(p), "<input type=\"text\" name=\"");
    std::string_view escaped;
    p = name_and_id(p, name, escaped);
    p = attr(p, "\" value=\"", value);
    p = labelled(p);
    // Zero or a negative number leaves the attribute out, and the browser's own default applies;
    // the same goes for maxlength.
    if (size > 0) {
        p = put(p, " size=\"");
        p = put_int(p, size);
        p = put(p, "\"");
    }
    if (maxlength > 0) {
        p = put(p, " maxlength=\"");
        p = put_int(p, maxlength);
        p = put(p, "\"");
    }
    p = handlers(p, true);
    if (access != ACCESS_DEFAULT)
        p = put(p, " readonly");
    p = extra_attrs(p, extra);
    end_write(put(p, ">"));
}

void checkbox(std::string_view name, std::string_view value, std::string_view on,
              std::string_view extra, Accessibility access)
{
    // Room is reckoned from on, not value: on is what gets written and submitted, while value only
    // decides whether the box starts out checked.
    char* p = begin_write(control_room(name, on, extra));
    p = put(close_select(p), "<input type=\"checkbox\" name=\"");
    std::string_view escaped;
    p = name_and_id(p, name, escaped);
    p = attr(p, "\" value=\"", on);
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
    char* p = begin_write(control_room(name, "", ""));
    p = put(close_select(p), "<select name=\"");
    std::string_view escaped;
    p = name_and_id(p, name, escaped);
    p = put(p, "\"");
    p = labelled(p);
    p = handlers(p, true);
    if (access != ACCESS_DEFAULT)
        p = put(p, " disabled");
    end_write(put(p, ">"));
    State& s = state();
    // Set after the markup, because close_select above cleared the flag for the previous select.
    // The options come in later calls, so the value they are matched against is stored here.
    s.select_open = true;
    s.select_matched = false;
    s.select_value = value;
}

void option(std::string_view text)
{
    State& s = state();
    // Of several options equal to the value, the first is marked and the rest are not. Outside a
    // select nothing is marked.
    const bool selected = s.select_open && !s.select_matched && same_text(text, s.select_value);
    if (selected)
        s.select_matched = true;
    char* p = begin_write(FIXED_ROOM + 2 * escaped_room(text));
    p = put(p, "<option value=\"");
    char* const start = p;
    p = escape(p, text);
    const std::string_view escaped(start, static_cast<std::size_t>(p - start));
    p = selected ? put(p, "\" selected>") : put(p, "\">");
    p = put(p, escaped);
    end_write(put(p, "</option>"));
}

void coolpassword(std::string_view name, std::string_view value, std::string_view changed,
                  std::string_view extra, Accessibility access)
{
    // The name is written four times, twice for each input. control_room covers the first two, and
    // the hidden input's name and id need the extra two.
    char* p = begin_write(control_room(name, value, extra) + 2 * escaped_room(name) +
                          escaped_room(changed));
    p = put(close_select(p), "<input type=\"password\" name=\"");
    std::string_view escaped;
    p = name_and_id(p, name, escaped);
    p = attr(p, "\" value=\"", value);
    p = labelled(p);
    // Typing sets the hidden input to 1, which tells the receiver that the password was edited.
    // The script finds it as the next sibling element, so no element may come between the two
    // inputs.
    p = put(p, " autocomplete=\"new-password\" oninput=\"this.nextElementSibling.value='1'\"");
    p = handlers(p, true);
    if (access != ACCESS_DEFAULT)
        p = put(p, " readonly");
    p = extra_attrs(p, extra);
    p = put(p, "><input type=\"hidden\" name=\"");
    p = put(p, escaped);
    p = put(p, "_changed\" id=\"");
    p = put(p, escaped);
    p = put(p, "_changed\" value=\"");
    p = escape(p, changed);
    end_write(put(p, "\">"));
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
    char* p = begin_write(FIXED_ROOM + label.size() + escaped_room(name) + escaped_room(value) +
                          handlers_room());
    p = put(close_select(p), "<button type=\"submit\"");
    if (!name.empty())
        p = attr(p, " name=\"", name);
    if (!value.empty())
        p = attr(p, " value=\"", value);
    end_write(close_button(p, label));
}

void button(std::string_view label, std::string_view name)
{
    char* p = begin_write(FIXED_ROOM + label.size() + escaped_room(name) + handlers_room());
    // Type button keeps a click from submitting the form; without it a button inside a form
    // submits by default.
    p = put(close_select(p), "<button type=\"button\"");
    if (!name.empty())
        p = attr(p, " name=\"", name);
    end_write(close_button(p, label));
}

void string(std::string_view html)
{
    echo(html);
}

void helpitem(std::string_view title, std::string_view extra, bool shown)
{
    char* p = begin_write(FIXED_ROOM + title.size() + extra.size());
    // The row goes first for the same reason as in end_form: it may lie inside the help entry
    // closed next.
    p = close_row(p);
    p = close_help(p);
    state().help_open = true;
    p = put(p, "<div class=\"help\"");
    p = hidden_style(p, shown);
    p = extra_attrs(p, extra);
    p = put(p, "><h3>@TR<<");
    p = put(p, title);
    end_write(put(p, ">></h3>"));
}

void helptext(std::string_view text, std::string_view extra, bool shown)
{
    char* p = begin_write(FIXED_ROOM + text.size() + extra.size());
    // Closes nothing, so the paragraph lands in whatever is open, normally the help entry begun by
    // helpitem.
    p = put(p, "<p");
    p = hidden_style(p, shown);
    p = extra_attrs(p, extra);
    p = put(p, ">@TR<<");
    p = put(p, text);
    end_write(put(p, ">></p>"));
}

} // namespace form
