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

State& state()
{
    static State s;
    return s;
}

// Writes an attribute: opening is ` NAME="`, then value escaped, then `"`.
void attr(std::string_view opening, const std::string& value)
{
    echo(opening);
    echo(safe_html(value));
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
    echo(int_to_str(state().label));
    echo("\"");
}

// opening is ` NAME="`.
void handler(std::string_view opening, const std::string& script)
{
    echo(opening);
    echo(safe_html(script));
    echo("(this)\"");
}

void handlers(bool change)
{
    if (change && !state().on_change.empty())
        handler(" onchange=\"", state().on_change);
    if (!state().on_click.empty())
        handler(" onclick=\"", state().on_click);
}

void extra_attrs(const std::string& extra)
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

// Opens a control element: type, name and id, value.
void input(const char* type, const std::string& name, const std::string& value)
{
    close_select();
    echo("<input type=\"");
    echo(type);
    echo("\"");
    attr(" name=\"", name);
    attr(" id=\"", name);
    attr(" value=\"", value);
}

// A button of the given type: submit or button.
void open_button(const char* type, const std::string& name)
{
    close_select();
    echo("<button type=\"");
    echo(type);
    echo("\"");
    if (!name.empty())
        attr(" name=\"", name);
}

void close_button(const std::string& label)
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

void start_form(std::string caption, std::string id, bool shown)
{
    echo("<fieldset class=\"settings\"");
    if (!id.empty())
        attr(" id=\"", id);
    hidden_style(shown);
    echo(">\n<legend");
    if (!id.empty())
        attr(" id=\"", id + "_caption");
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

void field(std::string label, std::string row_id, bool shown)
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
    echo(int_to_str(s.label));
    echo("\">");
    echo(label);
    echo("</div><div class=\"control\">");
}

void text(std::string name, std::string value, std::string extra, Accessibility access, int size,
          int maxlength)
{
    input("text", name, value);
    labelled();
    if (size > 0)
        attr(" size=\"", int_to_str(size));
    if (maxlength > 0)
        attr(" maxlength=\"", int_to_str(maxlength));
    handlers(true);
    if (access != ACCESS_DEFAULT)
        echo(" readonly");
    extra_attrs(extra);
    echo(">");
}

void checkbox(std::string name, std::string value, std::string on, std::string extra,
              Accessibility access)
{
    input("checkbox", name, on);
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

void select(std::string name, std::string value, Accessibility access)
{
    close_select();
    echo("<select");
    attr(" name=\"", name);
    attr(" id=\"", name);
    labelled();
    handlers(true);
    if (access != ACCESS_DEFAULT)
        echo(" disabled");
    echo(">");
    State& s = state();
    s.select_open = true;
    s.select_matched = false;
    s.select_value = std::move(value);
}

void option(std::string text)
{
    State& s = state();
    bool selected = s.select_open && !s.select_matched && text == s.select_value;
    if (selected)
        s.select_matched = true;
    std::string shown = safe_html(text);
    echo("<option value=\"");
    echo(shown);
    echo(selected ? "\" selected>" : "\">");
    echo(shown);
    echo("</option>");
}

void coolpassword(std::string name, std::string value, std::string changed, std::string extra,
                  Accessibility access)
{
    input("password", name, value);
    labelled();
    echo(" autocomplete=\"new-password\" oninput=\"this.nextElementSibling.value='1'\"");
    handlers(true);
    if (access != ACCESS_DEFAULT)
        echo(" readonly");
    extra_attrs(extra);
    echo("><input type=\"hidden\"");
    name += "_changed";
    attr(" name=\"", name);
    attr(" id=\"", name);
    attr(" value=\"", changed);
    echo(">");
}

void onchange(std::string script)
{
    state().on_change = std::move(script);
}

void onclick(std::string script)
{
    state().on_click = std::move(script);
}

void submit(std::string label, std::string name, std::string value)
{
    open_button("submit", name);
    if (!value.empty())
        attr(" value=\"", value);
    close_button(label);
}

void button(std::string label, std::string name)
{
    open_button("button", name);
    close_button(label);
}

void string(std::string html)
{
    echo(html);
}

void helpitem(std::string title, std::string extra, bool shown)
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

void helptext(std::string text, std::string extra, bool shown)
{
    echo("<p");
    hidden_style(shown);
    extra_attrs(extra);
    echo(">@TR<<");
    echo(text);
    echo(">></p>");
}

} // namespace form
