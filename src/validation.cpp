// Checks of a submitted provider: every message appended, none skipped.
#include "validation.h"

#include "form_record.h"
#include "globals.h"
#include "providers.h"
#include "uci.h"
#include "webform.h"

#include <algorithm>

namespace {

const char* const PROTOCOLS[] = {"PPPoE", "DHCP", ""};

// True when another stored provider already carries the name; the record
// being edited is skipped by its number text.
bool name_taken(const FORM_s& rec, int count)
{
    for (int n = 0; n < std::min(count, MAX_PROVIDERS); ++n) {
        const std::string num = int_to_str(n);
        if (num == rec.usb_modem_num)
            continue;
        if (uci->get("usb_modems", provider_section(num), "provider_3G") == rec.provider_3G)
            return true;
    }
    return false;
}

// A line break would split the dialler's settings line downstream, so it
// is refused like a space; a tab is accepted.
bool has_blank(const std::string& text)
{
    return text.find_first_of(" \r\n") != std::string::npos;
}

// Control characters besides those with a message of their own (NUL, the
// line breaks) and the tab, which a service name may hold: C0, DEL, and C1
// (U+0080 to U+009F, two bytes 0xC2 0x80-0x9F in UTF-8).
bool has_control(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1])
                                                       : 0;
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\0') || c == 0x7F ||
            (c == 0xC2 && next >= 0x80 && next <= 0x9F))
            return true;
    }
    return false;
}

// The service name's own text check: the shared one also refuses the tab.
std::string check_service_name(const std::string& sname)
{
    std::string msg;
    if (has_blank(sname))
        msg += validate::err("Service-Name", "@TR<<Invalid spaces>>");
    // The store refuses a value with a NUL byte: unrefused, it would be
    // dropped under "Settings saved".
    if (sname.find('\0') != std::string::npos)
        msg += validate::err("Service-Name",
                             "@TR<<contains a NUL character, which is not allowed>>");
    // With the control bytes masked, the shared check judges the UTF-8 alone.
    std::string masked = sname;
    for (char& c : masked)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    msg += validate::valid_string("Service-Name", masked);
    if (has_control(sname))
        msg += validate::err("Service-Name",
                             "@TR<<contains a control character, which is not allowed>>");
    return msg;
}

std::string check_number(const FORM_s& rec, int count)
{
    if (rec.usb_modem_num.empty())
        return count > MAX_PROVIDERS - 1
                   ? validate::err("@TR<<Modem ID>>",
                                   "@TR<<Maximum count of providers is reached>>")
                   : "";
    return validate::valid_int("@TR<<Modem ID>>", rec.usb_modem_num, 0,
                               last_provider_number(count));
}

std::string check_name(const FORM_s& rec, int count)
{
    std::string msg = validate::valid_string("@TR<<Provider>>", rec.provider_3G, 0, 50,
                                             validate::ADV_REQUIRED);
    if (!rec.provider_3G.empty() && name_taken(rec, count))
        msg += validate::err("@TR<<Provider>>", "@TR<<This name already exists>>");
    return msg;
}

// The PPPoE labels are plain text, unlike the editor's captions.
std::string check_pppoe(const FORM_s& rec)
{
    std::string msg = validate::valid_string("User Name", rec.pppoe_user);
    if (!rec.pppoe_psw_encrypted_changed.empty())
        msg += validate::valid_string("Password", rec.pppoe_psw_encrypted);
    msg += check_service_name(rec.pppoe_sname);
    msg += validate::valid_int("MTU", rec.pppoe_mtu, 68, 1500);
    msg += validate::valid_string("@TR<<Additional parameters>>", rec.additional_params, 0, 3000);
    msg += validate::valid_telnumber("@TR<<Called number>>", rec.called_number);
    return msg;
}

} // namespace

bool validate_provider(const FORM_s& rec)
{
    const int count = stored_provider_count();
    ERROR += check_number(rec, count);
    ERROR += validate::valid_isinlist("@TR<<Connection protocol>>", rec.usb_protocol, PROTOCOLS);
    ERROR += check_name(rec, count);
    if (rec.usb_protocol == "PPPoE")
        ERROR += check_pppoe(rec);
    return ERROR.empty();
}
