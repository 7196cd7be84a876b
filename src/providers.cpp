// The provider store: loading, saving, numbering and deleting providers in
// the usb_modems and network packages.
#include "providers.h"

#include "form_record.h"
#include "globals.h"
#include "uci.h"
#include "webform.h"

#include <algorithm>
#include <cstring>

namespace {

// The stored options of a provider, in the order they are read.
constexpr std::string_view PROVIDER_OPTION_NAMES[] = {
    "usb_protocol", "provider_3G",     "pppoe_user",        "pppoe_psw_encrypted",
    "pppoe_sname",  "pppoe_mtu",       "additional_params", "called_number",
    "web_from_usb", "telnet_from_usb", "ftp_from_usb",      "ssh_from_usb",
};
constexpr std::size_t PROVIDER_OPTION_COUNT = std::size(PROVIDER_OPTION_NAMES);

void set_option(const std::string& section, const char* option, const std::string& value)
{
    uci->set("usb_modems", section, option, value);
}

// Ticking the box makes this provider the only active one; unticking it
// clears the active name only when it is this provider's, by its new name or
// the one it had: a rename must not leave the old name active.
void save_active_name(const FORM_s& rec, const std::string* old_name)
{
    const std::string active = get_active_provider();
    if (rec.active_provider == "1") {
        uci->section_set("network", "common_settings", "common_settings");
        uci->set("network", "common_settings", "provider_3G", rec.provider_3G);
    } else if (active == rec.provider_3G || (old_name && active == *old_name)) {
        uci->del("network", "common_settings", "provider_3G");
    }
}

// The list sends a mask in place of a stored password; only the client's
// "changed" mark tells a new password from that mask.
void save_pppoe_options(const std::string& section, const FORM_s& rec)
{
    set_option(section, "pppoe_user", rec.pppoe_user);
    if (!rec.pppoe_psw_encrypted_changed.empty())
        set_option(section, "pppoe_psw_encrypted", rec.pppoe_psw_encrypted);
    set_option(section, "pppoe_sname", rec.pppoe_sname);
    set_option(section, "pppoe_mtu", rec.pppoe_mtu);
    set_option(section, "additional_params", rec.additional_params);
    set_option(section, "called_number", rec.called_number);
}

// Whether the page sends the name back as listed: a browser sends a line
// break as CR LF, and a malformed byte comes back as U+FFFD.
bool page_carries(const std::string& name)
{
    if (name.find_first_of("\r\n") != std::string::npos)
        return false;
    // With the control bytes masked, the shared check judges the UTF-8 alone.
    std::string masked = name;
    for (char& c : masked)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return validate::valid_string("", masked).empty();
}

// The lowest number whose stored name equals name; empty when none.
std::string number_named(const std::string& name)
{
    const int count = std::min(stored_provider_count(), MAX_PROVIDERS);
    for (int n = 0; n < count; ++n) {
        const std::string num = int_to_str(n);
        if (uci->get("usb_modems", provider_section(num), "provider_3G") == name)
            return num;
    }
    return "";
}

} // namespace

int stored_provider_count()
{
    return str_to_int(uci->get("usb_modems", "common_settings", "modems_count"));
}

std::string check_provider_list(bool add)
{
    const std::string count = uci->get("usb_modems", "common_settings", "modems_count");
    const bool count_ok = count.empty() || validate::valid_int("", count, 0, MAX_PROVIDERS).empty();
    // An add takes the number modems_count: a section there would be
    // overwritten, keeping its password under the new name.
    const bool number_free = !add ||
                             !uci->section_exists("usb_modems",
                                                  provider_section(int_to_str(str_to_int(count))));
    if (count_ok && number_free)
        return "";
    return validate::err(
        "@TR<<Provider list>>",
        "@TR<<is damaged: the stored count does not match the providers, so nothing was changed>>");
}

std::string check_shown_provider(const std::string& num, const std::string& shown)
{
    if (shown.empty())
        return "";
    if (validate::valid_int("", num, 0, last_provider_number(stored_provider_count())).empty()) {
        const std::string stored = uci->get("usb_modems", provider_section(num), "provider_3G");
        if (stored == shown || !page_carries(stored))
            return "";
    }
    return validate::err("@TR<<Provider list>>",
                         "@TR<<has changed since this page was loaded, so nothing was changed>>");
}

void aim_at_shown_provider(FORM_s& rec, const std::string& shown)
{
    rec.usb_modem_num = number_named(shown);
    // A new provider has no stored password for the mask to stand for.
    if (rec.usb_modem_num.empty()) {
        rec.pppoe_psw_encrypted.clear();
        rec.pppoe_psw_encrypted_changed = "1";
    }
}

int last_provider_number(int count)
{
    return count > 0 ? count - 1 : -1;
}

std::string provider_section(const std::string& num)
{
    // Composed in place and constructed once: every provider of every page
    // is read by this name.
    constexpr std::string_view prefix = "usb_modem";
    // One digit, as every number of a page: a copy of known length.
    if (num.size() == 1) {
        std::string name = "usb_modem0";
        name.back() = num[0];
        return name;
    }
    char name[32];
    if (num.size() > sizeof name - prefix.size())
        return std::string(prefix) + num;
    std::memcpy(name, prefix.data(), prefix.size());
    std::memcpy(name + prefix.size(), num.data(), num.size());
    return std::string(name, prefix.size() + num.size());
}

std::string get_active_provider()
{
    return uci->get("network", "common_settings", "provider_3G");
}

void load_provider(FORM_s& rec)
{
    load_provider(rec, get_active_provider());
}

void load_provider(FORM_s& rec, const std::string& active)
{
    std::string* const fields[PROVIDER_OPTION_COUNT] = {
        &rec.usb_protocol, &rec.provider_3G,     &rec.pppoe_user,        &rec.pppoe_psw_encrypted,
        &rec.pppoe_sname,  &rec.pppoe_mtu,       &rec.additional_params, &rec.called_number,
        &rec.web_from_usb, &rec.telnet_from_usb, &rec.ftp_from_usb,      &rec.ssh_from_usb,
    };
    uci->get_options("usb_modems", provider_section(rec.usb_modem_num), PROVIDER_OPTION_NAMES,
                     PROVIDER_OPTION_COUNT, fields);
    rec.active_provider = same_text(active, rec.provider_3G) ? '1' : '0';
    rec.normalize_flags();
}

void allocate_provider(FORM_s& rec)
{
    if (!rec.usb_modem_num.empty())
        return;
    const int count = stored_provider_count();
    uci->section_set("usb_modems", "common_settings", "common_settings");
    uci->set("usb_modems", "common_settings", "modems_count", int_to_str(count + 1));
    rec.usb_modem_num = int_to_str(count);
}

void save_provider(const FORM_s& rec)
{
    const std::string section = provider_section(rec.usb_modem_num);
    const bool stored = uci->section_exists("usb_modems", section);
    const std::string old_name = uci->get("usb_modems", section, "provider_3G");
    uci->section_set("usb_modems", section, "usb_modem");
    set_option(section, "usb_protocol", rec.usb_protocol);
    set_option(section, "provider_3G", rec.provider_3G);
    save_active_name(rec, stored ? &old_name : nullptr);
    // Under DHCP the PPPoE options stay as stored, ready for a switch back.
    if (rec.usb_protocol == "PPPoE")
        save_pppoe_options(section, rec);
    set_option(section, "web_from_usb", rec.web_from_usb);
    set_option(section, "telnet_from_usb", rec.telnet_from_usb);
    set_option(section, "ftp_from_usb", rec.ftp_from_usb);
    set_option(section, "ssh_from_usb", rec.ssh_from_usb);
}

std::string find_active_provider_num()
{
    return number_named(get_active_provider());
}

void delete_provider()
{
    const std::string num = get_var("FORM_del");
    const int count = stored_provider_count();
    const std::string active_num = find_active_provider_num();
    // Only the plain decimal form passes, so num names the section as
    // submitted and as a number alike.
    ERROR += validate::valid_int("@TR<<Modem ID>>", num, 0, last_provider_number(count));
    if (!ERROR.empty())
        return;
    if (active_num == num)
        uci->del("network", "common_settings", "provider_3G");
    uci->section_del("usb_modems", provider_section(num));
    // Ascending, so each record moves into the name freed just before.
    for (int n = str_to_int(num) + 1; n < std::min(count, MAX_PROVIDERS); ++n)
        uci->section_ren("usb_modems", provider_section(int_to_str(n)),
                         provider_section(int_to_str(n - 1)));
    uci->set("usb_modems", "common_settings", "modems_count", int_to_str(count - 1));
}
