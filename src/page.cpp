// Page rendering: the frame, the provider list and the editor, with the
// script data the client fills the editor from.
#include "page.h"

#include "form_record.h"
#include "globals.h"
#include "providers.h"
#include "sysio.h"
#include "uci.h"
#include "webform.h"

#include <algorithm>
#include <string>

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

void print_provider_row(int num, const FORM_s& rec)
{
    const bool active = rec.active_provider == "1";
    Piece p = begin_write();
    if (active)
        p = put(p, "<tr><td align='center'><span class='active'>", SafeHtml{rec.provider_3G},
                "</span> (@TR<<active>>)");
    else
        p = put(p, "<tr><td align='center'><span>", SafeHtml{rec.provider_3G}, "</span>");
    end_write(put(p,
                  "</td>\n<td align='center'><img src='/images/edit.gif' class='action' "
                  "onclick='edit_modem(",
                  num,
                  ")' title='@TR<<edit>>'><img src='/images/x.gif' class='action' "
                  "onclick='delete_modem(",
                  num, ")' title='@TR<<delete>>'></td></tr>\n"));
}

constexpr bool in_object(const FormField& f)
{
    return f.key != 0;
}

// The fields of a provider object, in the order of its keys.
constexpr auto OBJECT_KEYS = [] {
    std::array<std::size_t, fields_where<in_object>().size()> keys{};
    for (std::size_t i = 0; i < FORM_FIELD_COUNT; ++i)
        if (FORM_FIELDS[i].key != 0)
            keys[static_cast<std::size_t>(FORM_FIELDS[i].key) - 1] = i;
    return keys;
}();

// One object literal of modems, a part of the script text: a line
// "KEY: VALUE," per key. The stored password never reaches the page: a
// non-empty one is sent as the mask, and "changed" tells the client there
// is none to keep.
struct ProviderObject {
    const FORM_s& rec;
};

constexpr bool quoted(FieldKind kind)
{
    return kind != FieldKind::flag;
}

// The fixed text before the value of key k: the end of the line before (or
// the object's opening), the key and, for a string, its opening quote. So
// the text between two values is one copy of known length.
template <std::size_t K>
constexpr auto LEAD = [] {
    constexpr FormField f = FORM_FIELDS[OBJECT_KEYS[K]];
    constexpr std::string_view before = K == 0                                         ? "\n{\n"
                                        : quoted(FORM_FIELDS[OBJECT_KEYS[K - 1]].kind) ? "\",\n"
                                                                                       : ",\n";
    constexpr std::string_view after = quoted(f.kind) ? ": \"" : ": ";
    std::array<char, before.size() + f.name().size() + after.size()> lead{};
    std::size_t at = 0;
    for (std::string_view part : {before, f.name(), after})
        for (char c : part)
            lead[at++] = c;
    return lead;
}();
// What follows the last value.
constexpr std::string_view OBJECT_END = quoted(FORM_FIELDS[OBJECT_KEYS.back()].kind) ? "\",\n}"
                                                                                     : ",\n}";

template <std::size_t K> constexpr std::string_view lead()
{
    return {LEAD<K>.data(), LEAD<K>.size()};
}

// Calls fn(std::integral_constant<std::size_t, k>) for every key k.
template <class Fn> void for_keys(Fn fn)
{
    [&]<std::size_t... K>(std::index_sequence<K...>)
    {
        (fn(std::integral_constant<std::size_t, K>{}), ...);
    }
    (std::make_index_sequence<OBJECT_KEYS.size()>{});
}

// The leads, the longest value of each key (the mask, "false" and "true"
// are no longer than it) and the end.
std::size_t room_of(const ProviderObject& object)
{
    std::size_t room = OBJECT_END.size();
    for_keys([&](auto k) {
        constexpr FormField f = FORM_FIELDS[OBJECT_KEYS[k]];
        room += lead<k>().size();
        if constexpr (f.kind == FieldKind::text)
            room += webform_out::room_of(EscQuotes{object.rec.*f.member});
        else
            room += PASSWORD_MASK.size();
    });
    return room;
}

// One key line of the object, up to its value, at out: the value escaped,
// or false for "" or "0" and true for any other flag. Its closing quote, if
// any, leads the next line.
inline char* js_string_pair(char* out, std::string_view lead, std::string_view value)
{
    return webform_out::write(webform_out::write(out, lead), EscQuotes{value});
}

inline char* js_bool_pair(char* out, std::string_view lead, std::string_view value)
{
    out = webform_out::write(out, lead);
    if (value.empty() || value == "0")
        return webform_out::write(out, "false");
    return webform_out::write(out, "true");
}

char* write(char* out, const ProviderObject& object)
{
    const FORM_s& rec = object.rec;
    const bool no_password = rec.pppoe_psw_encrypted.empty();
    for_keys([&](auto k) {
        constexpr FormField f = FORM_FIELDS[OBJECT_KEYS[k]];
        if constexpr (f.kind == FieldKind::text) {
            out = js_string_pair(out, lead<k>(), rec.*f.member);
        } else if constexpr (f.kind == FieldKind::flag) {
            out = js_bool_pair(out, lead<k>(), rec.*f.member);
        } else {
            // Our own texts, with nothing to escape.
            out = webform_out::write(out, lead<k>());
            if constexpr (f.kind == FieldKind::password)
                out = no_password ? out : webform_out::write(out, PASSWORD_MASK);
            else
                out = no_password ? webform_out::write(out, "true") : out;
        }
    });
    return webform_out::write(out, OBJECT_END);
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
    buf = "@TR<<Edit settings of provider>> ";
    buf += safe_html(rec.provider_3G);
    return buf;
}

} // namespace

void print_page(const FORM_s& rec, bool editor_closed)
{
    const int count = stored_provider_count();
    // A count the page cannot hold is reported once, where the page reads
    // it; the page shows what it can. A change is refused while it is out
    // of range, so it is the count the request found.
    if (count < 0 || count > MAX_PROVIDERS)
        sysio::error_line({"usb_modems: modems_count ", std::to_string(count),
                           " is not a count from 0 to ", std::to_string(MAX_PROVIDERS)});
    print_header();
    echo("<form method=\"post\"><input type=\"hidden\" name=\"sbm\" value=\"1\"/>");
    print_provider_list(count);
    print_add_button(count);
    print_settings_form(rec, count);
    echo("</form>\n");
    print_footer(rec, editor_closed, count);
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
    if (!ERROR.empty())
        end_write(put(begin_write(), "<h3 class=\"warning\">", ERROR, "</h3>\n"));
}

void print_provider_list(int count)
{
    count = std::min(count, MAX_PROVIDERS);
    if (count <= 0)
        return;
    echo("<input type='hidden' name='del' id='del' value=''>"
         "<table class='data'>\n<tr class='odd'><th>@TR<<Provider>></th><th>@TR<<Action>></th>"
         "</tr>\n");
    // Read once for all providers.
    const std::string active = get_active_provider();
    // The rows go out as they are made; the objects wait in the script text.
    Piece script = put(begin_text(), "</table>\n\n\n<script>\nvar modems = [");
    FORM_s rec;
    for (int i = 0; i < count; ++i) {
        rec.usb_modem_num = int_to_str(i);
        load_provider(rec, active);
        print_provider_row(i, rec);
        if (i != 0)
            script = put(script, ",");
        script = put(script, ProviderObject{rec});
    }
    end_write(put(script, "\n];\n</script>\n"));
}

void print_add_button(int count)
{
    if (count < 1 || count > MAX_PROVIDERS - 1)
        return;
    echo("<input style='cursor:pointer;margin:15pt 0;' type='button' "
         "onclick='add_modem()' value=\"@TR<<Add a new provider>>\"/><br/>");
}

void print_settings_form(const FORM_s& rec, int count)
{
    // Only a failed save reopens the editor on its own number; otherwise
    // the closing script sets it.
    const std::string_view num = ERROR.empty() ? std::string_view() : rec.usb_modem_num;
    end_write(put(begin_write(), "<input type='hidden' value='", SafeHtml{num},
                  "' name='usb_modem_num' id='usb_modem_num'>"));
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

void print_footer(const FORM_s& rec, bool editor_closed, int count)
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
