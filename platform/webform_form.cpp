// The HTML builders. Each writes its markup at once; the little state kept
// here is what a later call must close or refer to.
#include "webform.h"
#include "webform_internal.h"

namespace {

struct State {
    int label = 0; // number of the last row's label, label_1 first
    bool row_open = false;
    bool select_open = false;
    bool select_matched = false; // one selected option at most
    bool help_open = false;
    std::string select_value;
    std::string on_change;
    std::string on_click;
};

// At namespace scope, so that no guard is checked on each use.
State the_state;

State& state()
{
    return the_state;
}

// Writes an attribute: opening is ` NAME="`, then value escaped, then `"`.
void attr(std::string_view opening, std::string_view value)
{
    echo(opening);
    echo_safe_html(value);
    echo("\"");
}

void close_select()
{
    if (!state().select_open)
        return;
    state().select_open = false;
    echo("</select>");
}

void close_row()
{
    close_select();
    if (!state().row_open)
        return;
    state().row_open = false;
    echo("</div></div>\n");
}

void close_help()
{
    if (!state().help_open)
        return;
    state().help_open = false;
    echo("</div>\n");
}

// Ties a control to its row's label; outside a row there is none to name.
void labelled()
{
    if (!state().row_open)
        return;
    echo(" aria-labelledby=\"label_");
    echo_int(state().label);
    echo("\"");
}

// opening is ` NAME="`.
void handler(std::string_view opening, std::string_view script)
{
    echo(opening);
    echo_safe_html(script);
    echo("(this)\"");
}

void handlers(bool change)
{
    if (change && !state().on_change.empty())
        handler(" onchange=\"", state().on_change);
    if (!state().on_click.empty())
        handler(" onclick=\"", state().on_click);
}

void extra_attrs(std::string_view extra)
{
    if (extra.empty())
        return;
    echo(" ");
    echo(extra);
}

void hidden_style(bool shown)
{
    if (!shown)
        echo(" style=\"display:none\"");
}

// Opens a control element: opening is `<input type="TYPE" name="`, then name,
// id and value.
void input(std::string_view opening, std::string_view name, std::string_view value)
{
    close_select();
    echo(opening);
    echo_safe_html(name);
    echo("\" id=\"");
    echo_safe_html(name);
    echo("\" value=\"");
    echo_safe_html(value);
    echo("\"");
}

// A positive number as ` NAME="N"`.
void size_attr(std::string_view opening, int n)
{
    if (n <= 0)
        return;
    echo(opening);
    echo_int(n);
    echo("\"");
}

// A button: opening is `<button type="TYPE"`.
void open_button(std::string_view opening, std::string_view name)
{
    close_select();
    echo(opening);
    if (!name.empty())
        attr(" name=\"", name);
}

void close_button(std::string_view label)
{
    handlers(false);
    echo(">");
    echo(label);
    echo("</button>");
}

} // namespace

namespace webform_internal {

void reset_form_state()
{
    state() = State();
}

} // namespace webform_internal

namespace form {

void start_form(std::string_view caption, std::string_view id, bool shown)
{
    echo("<fieldset class=\"settings\"");
    if (!id.empty())
        attr(" id=\"", id);
    hidden_style(shown);
    echo(">\n<legend");
    if (!id.empty()) {
        echo(" id=\"");
        echo_safe_html(id);
        echo("_caption\"");
    }
    echo(">");
    echo(caption);
    echo("</legend>\n");
}

void end_form()
{
    close_row();
    close_help();
    echo("</fieldset>\n");
}

void field(std::string_view label, std::string_view row_id, bool shown)
{
    close_row();
    State& s = state();
    s.row_open = true;
    ++s.label;
    echo("<div class=\"field\"");
    if (!row_id.empty())
        attr(" id=\"", row_id);
    hidden_style(shown);
    echo("><div class=\"label\" id=\"label_");
    echo_int(s.label);
    echo("\">");
    echo(label);
    echo("</div><div class=\"control\">");
}

void text(std::string_view name, std::string_view value, std::string_view extra,
          Accessibility access, int size, int maxlength)
{
    input("<input type=\"text\" name=\"", name, value);
    labelled();
    size_attr(" size=\"", size);
    size_attr(" maxlength=\"", maxlength);
    handlers(true);
    if (access != ACCESS_DEFAULT)
        echo(" readonly");
    extra_attrs(extra);
    echo(">");
}

void checkbox(std::string_view name, std::string_view value, std::string_view on,
              std::string_view extra, Accessibility access)
{
    input("<input type=\"checkbox\" name=\"", name, on);
    if (value == on)
        echo(" checked");
    labelled();
    handlers(true);
    // Read-only means nothing to a checkbox; disabled is what keeps it still.
    if (access != ACCESS_DEFAULT)
        echo(" disabled");
    extra_attrs(extra);
    echo(">");
}

void select(std::string_view name, std::string_view value, Accessibility access)
{
    close_select();
    echo("<select name=\"");
    echo_safe_html(name);
    echo("\" id=\"");
    echo_safe_html(name);
    echo("\"");
    labelled();
    handlers(true);
    if (access != ACCESS_DEFAULT)
        echo(" disabled");
    echo(">");
    State& s = state();
    s.select_open = true;
    s.select_matched = false;
    s.select_value = value;
}

void option(std::string_view text)
{
    State& s = state();
    bool selected = s.select_open && !s.select_matched && text == s.select_value;
    if (selected)
        s.select_matched = true;
    echo("<option value=\"");
    echo_safe_html(text);
    echo(selected ? "\" selected>" : "\">");
    echo_safe_html(text);
    echo("</option>");
}

void coolpassword(std::string_view name, std::string_view value, std::string_view changed,
                  std::string_view extra, Accessibility access)
{
    input("<input type=\"password\" name=\"", name, value);
    labelled();
    echo(" autocomplete=\"new-password\" oninput=\"this.nextElementSibling.value='1'\"");
    handlers(true);
    if (access != ACCESS_DEFAULT)
        echo(" readonly");
    extra_attrs(extra);
    echo("><input type=\"hidden\" name=\"");
    echo_safe_html(name);
    echo("_changed\" id=\"");
    echo_safe_html(name);
    echo("_changed\" value=\"");
    echo_safe_html(changed);
    echo("\">");
}

void onchange(std::string_view script)
{
    state().on_change = script;
}

void onclick(std::string_view script)
{
    state().on_click = script;
}

void submit(std::string_view label, std::string_view name, std::string_view value)
{
    open_button("<button type=\"submit\"", name);
    if (!value.empty())
        attr(" value=\"", value);
    close_button(label);
}

void button(std::string_view label, std::string_view name)
{
    open_button("<button type=\"button\"", name);
    close_button(label);
}

void string(std::string_view html)
{
    echo(html);
}

void helpitem(std::string_view title, std::string_view extra, bool shown)
{
    close_row();
    close_help();
    state().help_open = true;
    echo("<div class=\"help\"");
    hidden_style(shown);
    extra_attrs(extra);
    echo("><h3>@TR<<");
    echo(title);
    echo(">></h3>");
}

void helptext(std::string_view text, std::string_view extra, bool shown)
{
    echo("<p");
    hidden_style(shown);
    extra_attrs(extra);
    echo(">@TR<<");
    echo(text);
    echo(">></p>");
}

} // namespace form
