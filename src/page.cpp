// Page rendering: the frame, the provider list and the editor, with the
// script data the client fills the editor from.
#include "page.h"

#include "form_record.h"
#include "globals.h"
#include "providers.h"
#include "uci.h"
#include "webform.h"

#include <algorithm>

namespace {

const char* const PASSWORD_MASK = "******";

const char* const HEAD_START = "Content-Type: text/html; charset=UTF-8\nPragma: no-cache\n\n"
                               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                               "<title>@TR<<USB Modem Configuration>> - ";

const char* const HEAD_END =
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
    "</head>\n<body>\n<div id=\"container\">\n<div id=\"header\"></div>\n<div id=\"content\">\n";

void print_provider_row(int num, const FORM_s& rec)
{
    const bool active = rec.active_provider == "1";
    const std::string n = int_to_str(num);
    echo("<tr><td align='center'><span");
    if (active)
        echo(" class='active'");
    echo(">");
    echo(safe_html(rec.provider_3G));
    echo("</span>");
    if (active)
        echo(" (@TR<<active>>)");
    echo(
        "</td>\n<td align='center'><img src='/images/edit.gif' class='action' onclick='edit_modem(");
    echo(n);
    echo(")' title='@TR<<edit>>'><img src='/images/x.gif' class='action' onclick='delete_modem(");
    echo(n);
    echo(")' title='@TR<<delete>>'></td></tr>\n");
}

// The stored password never reaches the page: a non-empty one is sent as
// the mask, and "changed" tells the client there is none to keep.
void print_provider_object(const FORM_s& rec)
{
    const std::string mask = rec.pppoe_psw_encrypted.empty() ? "" : PASSWORD_MASK;
    echo("\n{\n");
    js_string_pair("provider_3G: \"", rec.provider_3G);
    js_bool_pair("active_provider: ", rec.active_provider);
    js_string_pair("usb_protocol: \"", rec.usb_protocol);
    js_string_pair("pppoe_user: \"", rec.pppoe_user);
    js_string_pair("pppoe_psw_encrypted: \"", mask);
    js_string_pair("pppoe_psw_encrypted_changed: \"", mask.empty() ? "true" : "");
    js_string_pair("pppoe_sname: \"", rec.pppoe_sname);
    js_string_pair("pppoe_mtu: \"", rec.pppoe_mtu);
    js_string_pair("additional_params: \"", rec.additional_params);
    js_string_pair("called_number: \"", rec.called_number);
    js_bool_pair("web_from_usb: ", rec.web_from_usb);
    js_bool_pair("telnet_from_usb: ", rec.telnet_from_usb);
    js_bool_pair("ftp_from_usb: ", rec.ftp_from_usb);
    js_bool_pair("ssh_from_usb: ", rec.ssh_from_usb);
    echo("}");
}

void print_access_table(const FORM_s& rec)
{
    echo("<table border='0'><tr><th class=\"access\">Web</th><th class=\"access\">Telnet</th>"
         "<th class=\"access\">FTP</th><th class=\"access\">SSH</th></tr>\n<tr>\n");
    echo("<td class=\"access\">");
    form::checkbox("web_from_usb", rec.web_from_usb, "1", "", form::ACCESS_DEFAULT);
    echo("</td>\n<td class=\"access\">");
    form::checkbox("telnet_from_usb", rec.telnet_from_usb, "1", "", form::ACCESS_DEFAULT);
    echo("</td>\n<td class=\"access\">");
    form::checkbox("ftp_from_usb", rec.ftp_from_usb, "1", "", form::ACCESS_DEFAULT);
    echo("</td>\n<td class=\"access\">");
    form::checkbox("ssh_from_usb", rec.ssh_from_usb, "1", "", form::ACCESS_DEFAULT);
    echo("</td>\n");
    echo("</tr>\n</table>");
}

void text_row(const char* label, const char* row_id, const char* name, const std::string& value)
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
    form::coolpassword("pppoe_psw_encrypted", hide ? PASSWORD_MASK : rec.pppoe_psw_encrypted,
                       hide ? "" : rec.pppoe_psw_encrypted_changed, "", form::ACCESS_DEFAULT);
}

std::string editor_caption(const FORM_s& rec)
{
    if (rec.provider_3G.empty())
        return "@TR<<Adding of a new provider>>";
    return "@TR<<Edit settings of provider>> " + safe_html(rec.provider_3G);
}

} // namespace

void print_page(const FORM_s& rec)
{
    print_header();
    echo("<form method=\"post\"><input type=\"hidden\" name=\"sbm\" value=\"1\"/>");
    print_provider_list();
    print_add_button();
    print_settings_form(rec);
    echo("</form>\n");
    print_footer(rec);
}

void print_header()
{
    echo(HEAD_START);
    // Escaped, unlike the other frame values: a stored name must not be
    // able to put markup into every page.
    echo(safe_html(uci->get("tulvo", "general", "firmware_name")));
    echo(HEAD_END);
    echo("<h2 style=\"margin-bottom:0.5em;\">@TR<<USB Modem Configuration>>");
    if (!SAVE.empty())
        echo(ERROR.empty() ? ": @TR<<Settings saved>>" : ": @TR<<Settings not saved>>");
    echo("</h2>\n");
    // Unescaped: the validators' messages are HTML that escapes its values.
    if (!ERROR.empty())
        echo("<h3 class=\"warning\">" + ERROR + "</h3>\n");
}

void print_add_button()
{
    const int count = stored_provider_count();
    if (count < 1 || count > MAX_PROVIDERS - 1)
        return;
    echo("<input style='cursor:pointer;margin:15pt 0;' type='button' ");
    echo("onclick='add_modem()' value=\"@TR<<Add a new provider>>\"/><br/>");
}

void print_footer(const FORM_s& rec)
{
    echo("<script>\n");
    if (ERROR.empty()) {
        // Empty, or a number that passed validation or was just allocated.
        echo("set_value('usb_modem_num', '");
        echo(esc_quotes(rec.usb_modem_num));
        echo("');\n");
        echo(stored_provider_count() == 0 ? "set_visible('settings', true);\n"
                                          : "set_visible('settings', false);\n");
    } else {
        echo("document.getElementById('pppoe_psw_encrypted').style.color = 'black';\n"
             "passwd_blur(document.getElementById('pppoe_psw_encrypted'));\n");
    }
    echo("set_value('del', '');\n</script>\n");
    echo("</div><div id=\"footer\"></div>\n</div>\n</body></html>");
}

void print_provider_list()
{
    const int count = std::min(stored_provider_count(), MAX_PROVIDERS);
    if (count <= 0)
        return;
    echo("<input type='hidden' name='del' id='del' value=''>");
    echo(
        "<table class='data'>\n<tr class='odd'><th>@TR<<Provider>></th><th>@TR<<Action>></th></tr>\n");
    // Read once for both the table and the script that follows it.
    FORM_s recs[MAX_PROVIDERS];
    for (int i = 0; i < count; ++i) {
        recs[i].usb_modem_num = int_to_str(i);
        load_provider(recs[i]);
        print_provider_row(i, recs[i]);
    }
    echo("</table>\n\n\n<script>\nvar modems = [");
    for (int i = 0; i < count; ++i) {
        if (i != 0)
            echo(",");
        print_provider_object(recs[i]);
    }
    echo("\n];\n</script>\n");
}

void js_string_pair(std::string_view opening, const std::string& value)
{
    echo(opening);
    echo(esc_quotes(value));
    echo("\",\n");
}

void js_bool_pair(std::string_view opening, const std::string& value)
{
    echo(opening);
    echo(value.empty() || value == "0" ? "false,\n" : "true,\n");
}

void print_settings_form(const FORM_s& rec)
{
    // Only a failed save reopens the editor on its own number; otherwise
    // the closing script sets it.
    const std::string hidden = ERROR.empty() ? "" : safe_html(rec.usb_modem_num);
    echo("<input type='hidden' value='" + hidden + "' name='usb_modem_num' id='usb_modem_num'>");
    // With no provider stored, the first one becomes active by default.
    const std::string active = stored_provider_count() == 0 ? "1" : rec.active_provider;

    form::start_form(editor_caption(rec), "settings", true);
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
