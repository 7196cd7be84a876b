// Page rendering: the frame, the provider list and the editor, with the
// script data the client fills the editor from.
#include "page.h"

#include "form_record.h"
#include "globals.h"
#include "providers.h"
#include "uci.h"
#include "webform.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr std::string_view PASSWORD_MASK = "******";

constexpr std::string_view HEAD_START =
    "Content-Type: text/html; charset=UTF-8\nPragma: no-cache\n\n"
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
    "<title>@TR<<USB Modem Configuration>> - ";

constexpr std::string_view HEAD_END =
    " @TR<<Administrative Console>></title>\n"
    "\t<link rel=\"stylesheet\" type=\"text/css\" href=\"/themes/active/tulvo.css\">\n"
    "\t<link rel=\"stylesheet\" type=\"text/css\" href=\"/themes/active/network-usb-modems.css\">\n"
    "\t<!--[if lt IE 7]>\n"
    "\t\t<link rel=\"stylesheet\" type=\"text/css\" href=\"/themes/active/ie_lt7.css\">\n"
    "\t<![endif]-->\n"
    "\t<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
    "\t<link rel=\"shortcut icon\" type=\"image/x-icon\" href=\"/favicon.ico\">\n"
    "\t<meta http-equiv=\"expires\" content=\"-1\">\n"
    "\t<script type=\"text/javascript\" src=\"/tulvo.js?ver=1.2.1\"></script>\n"
    "<script>\n"
    "var ADD_NEW_PROVIDER = '@TR<<Adding of a new provider>>';\n"
    "var EDIT_PROVIDER = '@TR<<Edit settings of provider>>';\n"
    "var CONFIRM_DELETE = '@TR<<Delete settings of provider>>';\n"
    "</script>\n"
    "<script type=\"text/javascript\" src=\"/js/network-usb-modems.js\"></script>\n"
    "</head>\n<body>\n<div id=\"container\">\n<div id=\"header\"></div>\n<div id=\"content\">\n"
    "<h2 style=\"margin-bottom:0.5em;\">@TR<<USB Modem Configuration>>";

// More than the fixed text of a table row or a provider object; the values
// come on top.
constexpr std::size_t FIXED_ROOM = 1024;

char* print_provider_row(char* p, int num, const FORM_s& rec)
{
    const bool active = rec.active_provider == "1";
    p = active ? put(p, "<tr><td align='center'><span class='active'>")
               : put(p, "<tr><td align='center'><span>");
    p = webform_out::html_escape(rec.provider_3G, p);
    p = active ? put(p, "</span> (@TR<<active>>)") : put(p, "</span>");
    p = put(p, "</td>\n<td align='center'><img src='/images/edit.gif' class='action' "
               "onclick='edit_modem(");
    p = put_int(p, num);
    p = put(p, ")' title='@TR<<edit>>'><img src='/images/x.gif' class='action' "
               "onclick='delete_modem(");
    p = put_int(p, num);
    return put(p, ")' title='@TR<<delete>>'></td></tr>\n");
}

std::size_t provider_object_room(const FORM_s& rec)
{
    return FIXED_ROOM + escaped_room(rec.provider_3G) + escaped_room(rec.usb_protocol) +
           escaped_room(rec.pppoe_user) + escaped_room(rec.pppoe_sname) +
           escaped_room(rec.pppoe_mtu) + escaped_room(rec.additional_params) +
           escaped_room(rec.called_number);
}

// One object literal of modems: fourteen keys, each line ending in a comma.
// The stored password never reaches the page: a non-empty one is sent as
// the mask, and "changed" tells the client there is none to keep.
char* print_provider_object(char* p, const FORM_s& rec)
{
    p = js_string_pair(p, "\n{\nprovider_3G: \"", rec.provider_3G);
    p = js_bool_pair(p, "\",\nactive_provider: ", rec.active_provider);
    p = js_string_pair(p, ",\nusb_protocol: \"", rec.usb_protocol);
    p = js_string_pair(p, "\",\npppoe_user: \"", rec.pppoe_user);
    if (rec.pppoe_psw_encrypted.empty())
        p = put(p, "\",\npppoe_psw_encrypted: \"\",\npppoe_psw_encrypted_changed: \"true");
    else
        p = put(p, "\",\npppoe_psw_encrypted: \"******\",\npppoe_psw_encrypted_changed: \"");
    p = js_string_pair(p, "\",\npppoe_sname: \"", rec.pppoe_sname);
    p = js_string_pair(p, "\",\npppoe_mtu: \"", rec.pppoe_mtu);
    p = js_string_pair(p, "\",\nadditional_params: \"", rec.additional_params);
    p = js_string_pair(p, "\",\ncalled_number: \"", rec.called_number);
    p = js_bool_pair(p, "\",\nweb_from_usb: ", rec.web_from_usb);
    p = js_bool_pair(p, ",\ntelnet_from_usb: ", rec.telnet_from_usb);
    p = js_bool_pair(p, ",\nftp_from_usb: ", rec.ftp_from_usb);
    p = js_bool_pair(p, ",\nssh_from_usb: ", rec.ssh_from_usb);
    return put(p, ",\n}");
}

void print_access_table(const FORM_s& rec)
{
    echo("<table border='0'><tr><th class=\"access\">Web</th><th class=\"access\">Telnet</th>"
         "<th class=\"access\">FTP</th><th class=\"access\">SSH</th></tr>\n<tr>\n"
         "<td class=\"access\">");
    form::checkbox("web_from_usb", rec.web_from_usb, "1", "", form::ACCESS_DEFAULT);
    echo("</td>\n<td class=\"access\">");
    form::checkbox("telnet_from_usb", rec.telnet_from_usb, "1", "", form::ACCESS_DEFAULT);
    echo("</td>\n<td class=\"access\">");
    form::checkbox("ftp_from_usb", rec.ftp_from_usb, "1", "", form::ACCESS_DEFAULT);
    echo("</td>\n<td class=\"access\">");
    form::checkbox("ssh_from_usb", rec.ssh_from_usb, "1", "", form::ACCESS_DEFAULT);
    echo("</td>\n</tr>\n</table>");
}

void text_row(std::string_view label, std::string_view row_id, std::string_view name,
              std::string_view value)
{
    form::field(label, row_id, true);
    form::text(name, value, "", form::ACCESS_DEFAULT, 0, 0);
}

// Only a failed save reopens the editor on the submitted password. After a
// save that passed, the editor is hidden and refilled from modems before
// any use, so a password just stored goes out as the mask, like in the list.
void print_password(const FORM_s& rec)
{
    const bool hide = ERROR.empty() && !rec.pppoe_psw_encrypted.empty();
    form::coolpassword(
        "pppoe_psw_encrypted", hide ? PASSWORD_MASK : std::string_view(rec.pppoe_psw_encrypted),
        hide ? std::string_view() : std::string_view(rec.pppoe_psw_encrypted_changed), "",
        form::ACCESS_DEFAULT);
}

// The caption, composed in buf when it names the provider.
std::string_view editor_caption(const FORM_s& rec, std::string& buf)
{
    if (rec.provider_3G.empty())
        return "@TR<<Adding of a new provider>>";
    constexpr char editing[] = "@TR<<Edit settings of provider>> ";
    buf.resize(sizeof editing + escaped_room(rec.provider_3G));
    char* end = webform_out::html_escape(rec.provider_3G, put(buf.data(), editing));
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    return buf;
}

// The pieces below take the provider count from print_page, which reads it
// once for the whole page; the public entries read it themselves.

void add_button(int count)
{
    if (count < 1 || count > MAX_PROVIDERS - 1)
        return;
    echo("<input style='cursor:pointer;margin:15pt 0;' type='button' "
         "onclick='add_modem()' value=\"@TR<<Add a new provider>>\"/><br/>");
}

void footer(const FORM_s& rec, int count, bool editor_closed)
{
    echo("<script>\n");
    if (ERROR.empty()) {
        // Empty, or a number that passed validation or was just allocated.
        echo("set_value('usb_modem_num', '");
        echo_esc_quotes(rec.usb_modem_num);
        if (count == 0)
            echo("');\nset_visible('settings', true);\n");
        else
            echo("');\nset_visible('settings', false);\n");
    } else {
        echo("document.getElementById('pppoe_psw_encrypted').style.color = 'black';\n"
             "passwd_blur(document.getElementById('pppoe_psw_encrypted'));\n");
        if (editor_closed)
            echo("set_visible('settings', false);\n");
    }
    echo("set_value('del', '');\n</script>\n"
         "</div><div id=\"footer\"></div>\n</div>\n</body></html>");
}

// The script text that follows the table, grown by whole provider objects.
// New room is left unfilled: every byte is written before it is read.
struct ScriptText {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// Where at most room more bytes may be written at the end of text.
char* text_room(ScriptText& text, std::size_t room)
{
    if (room > text.capacity - text.size) {
        const std::size_t capacity = std::max(2 * text.capacity, text.size + room);
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (text.size != 0)
            std::memcpy(grown.get(), text.data.get(), text.size);
        text.data = std::move(grown);
        text.capacity = capacity;
    }
    return text.data.get() + text.size;
}

void text_end(ScriptText& text, const char* end)
{
    text.size = static_cast<std::size_t>(end - text.data.get());
}

void provider_list(int count)
{
    // One digit each: the working record's number is set without a string
    // of its own.
    static_assert(MAX_PROVIDERS <= 10);
    count = std::min(count, MAX_PROVIDERS);
    if (count <= 0)
        return;
    echo("<input type='hidden' name='del' id='del' value=''>"
         "<table class='data'>\n<tr class='odd'><th>@TR<<Provider>></th><th>@TR<<Action>></th>"
         "</tr>\n");
    // Read once for all providers.
    const std::string active = get_active_provider();
    // The rows go out as they are made; the objects wait in the script text.
    ScriptText script;
    text_room(script, FIXED_ROOM * static_cast<std::size_t>(count + 1));
    text_end(script, put(script.data.get(), "</table>\n\n\n<script>\nvar modems = ["));
    FORM_s rec;
    for (int i = 0; i < count; ++i) {
        rec.usb_modem_num = static_cast<char>('0' + i);
        load_provider(rec, active);
        char* p = begin_write(FIXED_ROOM + escaped_room(rec.provider_3G));
        end_write(print_provider_row(p, i, rec));

        p = text_room(script, provider_object_room(rec));
        if (i != 0)
            p = put(p, ",");
        text_end(script, print_provider_object(p, rec));
    }
    text_end(script, put(text_room(script, FIXED_ROOM), "\n];\n</script>\n"));
    echo({script.data.get(), script.size});
}

void settings_form(const FORM_s& rec, int count)
{
    // Only a failed save reopens the editor on its own number; otherwise
    // the closing script sets it.
    const std::string_view num = ERROR.empty() ? std::string_view() : rec.usb_modem_num;
    char* p = begin_write(FIXED_ROOM + escaped_room(num));
    p = put(p, "<input type='hidden' value='");
    p = webform_out::html_escape(num, p);
    end_write(put(p, "' name='usb_modem_num' id='usb_modem_num'>"));
    // With no provider stored, the first one becomes active by default.
    const std::string_view active = count == 0 ? "1" : std::string_view(rec.active_provider);

    std::string caption;
    form::start_form(editor_caption(rec, caption), "settings", true);
    text_row("@TR<<Provider>>", "", "provider_3G", rec.provider_3G);
    form::field("@TR<<Active provider>>", "", true);
    form::checkbox("active_provider", active, "1", "", form::ACCESS_DEFAULT);
    form::onchange("usb_protocol_change");
    form::field("@TR<<Connection protocol>>", "", true);
    form::select("usb_protocol", rec.usb_protocol, form::ACCESS_DEFAULT);
    form::option("PPPoE");
    form::option("DHCP");
    form::onchange("");
    text_row("@TR<<User Name>>", "field_pppoe_user", "pppoe_user", rec.pppoe_user);
    form::field("@TR<<Password>>", "field_pppoe_psw_encrypted", true);
    print_password(rec);
    text_row("@TR<<Service-Name>>", "field_pppoe_sname", "pppoe_sname", rec.pppoe_sname);
    text_row("@TR<<MTU>>", "field_pppoe_mtu", "pppoe_mtu", rec.pppoe_mtu);
    text_row("@TR<<Additional parameters>>", "field_additional_params", "additional_params",
             rec.additional_params);
    text_row("@TR<<Called number>>", "field_called_number", "called_number", rec.called_number);
    form::field("@TR<<Access configuration>>", "", true);
    print_access_table(rec);
    form::field("", "", true);
    form::string("<br/><div class=\"page-save\">");
    form::submit("@TR<<Save>>", "", "true");
    form::onclick("cancel");
    form::button("@TR<<Close>>", "");
    form::string("</div>");
    form::helpitem("USB Modem Configuration", "", true);
    form::helptext("Helptext USB Modem Configuration#You usually should configure Additional "
                   "parameters and Called number only 3G-connection to establish. You can get "
                   "these parameters from your mobile provide",
                   "", true);
    form::end_form();
}

} // namespace

void print_page(const FORM_s& rec, bool editor_closed)
{
    // The page changes nothing, so one reading of the count serves it all.
    const int count = stored_provider_count();
    print_header();
    echo("<form method=\"post\"><input type=\"hidden\" name=\"sbm\" value=\"1\"/>");
    provider_list(count);
    add_button(count);
    settings_form(rec, count);
    echo("</form>\n");
    footer(rec, count, editor_closed);
}

void print_header()
{
    echo(HEAD_START);
    // Escaped, unlike the other frame values: a stored name must not be
    // able to put markup into every page.
    echo_safe_html(uci->get("tulvo", "general", "firmware_name"));
    echo(HEAD_END);
    if (SAVE.empty())
        echo("</h2>\n");
    else if (ERROR.empty())
        echo(": @TR<<Settings saved>></h2>\n");
    else
        echo(": @TR<<Settings not saved>></h2>\n");
    // Unescaped: the validators' messages are HTML that escapes its values.
    if (!ERROR.empty()) {
        char* p = begin_write(FIXED_ROOM + ERROR.size());
        p = put(p, "<h3 class=\"warning\">");
        p = put(p, ERROR);
        end_write(put(p, "</h3>\n"));
    }
}

void print_add_button()
{
    add_button(stored_provider_count());
}

void print_footer(const FORM_s& rec)
{
    footer(rec, ERROR.empty() ? stored_provider_count() : 0, false);
}

void print_provider_list()
{
    provider_list(stored_provider_count());
}

void print_settings_form(const FORM_s& rec)
{
    settings_form(rec, stored_provider_count());
}
