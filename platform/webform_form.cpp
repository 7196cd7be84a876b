// The HTML builders. Each writes its markup at once; the little state kept
// here is what a later call must close or refer to.
#include "webform.h"
#include "webform_internal.h"

namespace {

struct State {
    int label = 0;  // number of the last row's label, label_1 first
    bool row_open = false;
    bool select_open = false;
    bool select_matched = false;  // one selected option at most
    bool help_open = false;
    std::string select_value;
    std::string on_change;
    std::string on_click;
};

State& state() {
    static State s;
    return s;
}

std::string attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + safe_html(value) + '"';
}

void close_select() {
    if (!state().select_open) return;
    state().select_open = false;
    echo("</select>");
}

void close_row() {
    close_select();
    if (!state().row_open) return;
    state().row_open = false;
    echo("</div></div>\n");
}

void close_help() {
    if (!state().help_open) return;
    state().help_open = false;
    echo("</div>\n");
}

// Ties a control to its row's label; outside a row there is none to name.
std::string labelled() {
    return state().row_open ? " aria-labelledby=\"label_" + int_to_str(state().label) + '"'
                            : std::string();
}

std::string handlers(bool change) {
    std::string out;
    if (change && !state().on_change.empty()) out += attr("onchange", state().on_change + "(this)");
    if (!state().on_click.empty()) out += attr("onclick", state().on_click + "(this)");
    return out;
}

std::string extra_attrs(const std::string& extra) { return extra.empty() ? extra : " " + extra; }

std::string hidden_style(bool shown) { return shown ? "" : " style=\"display:none\""; }

// Opens a control element: type, name and id, value.
std::string input(const char* type, const std::string& name, const std::string& value) {
    close_select();
    return std::string("<input type=\"") + type + '"' + attr("name", name) + attr("id", name) +
           attr("value", value);
}

}  // namespace

namespace webform_internal {

void reset_form_state() { state() = State(); }

}  // namespace webform_internal

namespace form {

void start_form(std::string caption, std::string id, bool shown) {
    std::string out = "<fieldset class=\"settings\"";
    if (!id.empty()) out += attr("id", id);
    out += hidden_style(shown) + ">\n<legend";
    if (!id.empty()) out += attr("id", id + "_caption");
    echo(out + ">" + caption + "</legend>\n");
}

void end_form() {
    close_row();
    close_help();
    echo("</fieldset>\n");
}

void field(std::string label, std::string row_id, bool shown) {
    close_row();
    State& s = state();
    s.row_open = true;
    ++s.label;
    std::string out = "<div class=\"field\"";
    if (!row_id.empty()) out += attr("id", row_id);
    echo(out + hidden_style(shown) + "><div class=\"label\" id=\"label_" + int_to_str(s.label) +
         "\">" + label + "</div><div class=\"control\">");
}

void text(std::string name, std::string value, std::string extra, Accessibility access, int size,
          int maxlength) {
    std::string out = input("text", name, value) + labelled();
    if (size > 0) out += attr("size", int_to_str(size));
    if (maxlength > 0) out += attr("maxlength", int_to_str(maxlength));
    out += handlers(true);
    if (access != ACCESS_DEFAULT) out += " readonly";
    echo(out + extra_attrs(extra) + ">");
}

void checkbox(std::string name, std::string value, std::string on, std::string extra,
              Accessibility access) {
    std::string out = input("checkbox", name, on);
    if (value == on) out += " checked";
    out += labelled() + handlers(true);
    // Read-only means nothing to a checkbox; disabled is what keeps it still.
    if (access != ACCESS_DEFAULT) out += " disabled";
    echo(out + extra_attrs(extra) + ">");
}

void select(std::string name, std::string value, Accessibility access) {
    close_select();
    std::string out =
        "<select" + attr("name", name) + attr("id", name) + labelled() + handlers(true);
    if (access != ACCESS_DEFAULT) out += " disabled";
    echo(out + ">");
    State& s = state();
    s.select_open = true;
    s.select_matched = false;
    s.select_value = std::move(value);
}

void option(std::string text) {
    State& s = state();
    bool selected = s.select_open && !s.select_matched && text == s.select_value;
    if (selected) s.select_matched = true;
    std::string shown = safe_html(text);
    echo("<option value=\"" + shown + (selected ? "\" selected>" : "\">") + shown + "</option>");
}

void coolpassword(std::string name, std::string value, std::string changed, std::string extra,
                  Accessibility access) {
    std::string out = input("password", name, value) + labelled() +
                      " autocomplete=\"new-password\""
                      " oninput=\"this.nextElementSibling.value='1'\"" +
                      handlers(true);
    if (access != ACCESS_DEFAULT) out += " readonly";
    out += extra_attrs(extra) + ">";
    echo(out + "<input type=\"hidden\"" + attr("name", name + "_changed") +
         attr("id", name + "_changed") + attr("value", changed) + ">");
}

void onchange(std::string script) { state().on_change = std::move(script); }

void onclick(std::string script) { state().on_click = std::move(script); }

void submit(std::string label, std::string name, std::string value) {
    close_select();
    std::string out = "<button type=\"submit\"";
    if (!name.empty()) out += attr("name", name);
    if (!value.empty()) out += attr("value", value);
    echo(out + handlers(false) + ">" + label + "</button>");
}

void button(std::string label, std::string name) {
    close_select();
    std::string out = "<button type=\"button\"";
    if (!name.empty()) out += attr("name", name);
    echo(out + handlers(false) + ">" + label + "</button>");
}

void string(std::string html) { echo(html); }

void helpitem(std::string title, std::string extra, bool shown) {
    close_row();
    close_help();
    state().help_open = true;
    echo("<div class=\"help\"" + hidden_style(shown) + extra_attrs(extra) + "><h3>@TR<<" + title +
         ">></h3>");
}

void helptext(std::string text, std::string extra, bool shown) {
    echo("<p" + hidden_style(shown) + extra_attrs(extra) + ">@TR<<" + text + ">></p>");
}

}  // namespace form
