// The provider store: loading, saving, numbering and deleting providers in
// the usb_modems and network packages.
#include "providers.h"

#include "form_record.h"
#include "globals.h"
#include "text_bytes.h"
#include "uci.h"
#include "webform.h"

#include <algorithm>

namespace {

constexpr bool is_stored(const FormField& f)
{
    return f.stored;
}

// The stored options of a provider, in the order they are read.
constexpr auto STORED = fields_where<is_stored>();
constexpr auto STORED_NAMES = [] {
    std::array<std::string_view, STORED.size()> names{};
    for (std::size_t i = 0; i < STORED.size(); ++i)
        names[i] = FORM_FIELDS[STORED[i]].name();
    return names;
}();

bool set_option(const std::string& section, std::string_view option, const std::string& value)
{
    return uci->set("usb_modems", section, std::string(option), value);
}

// A change the store refused fails the whole request as a failed write; the
// store then writes none of it.
void report_refused(bool ok)
{
    if (!ok)
        ERROR += write_failed_message();
}

// Ticking the box makes this provider the only active one; unticking it
// clears the active name only when it is this provider's, by its new name or
// the one it had: a rename must not leave the old name active.
bool save_active_name(const FORM_s& rec, const std::string* old_name)
{
    const std::string active = get_active_provider();
    if (rec.active_provider == "1")
        return uci->section_set("network", "common_settings", "common_settings") &&
               uci->set("network", "common_settings", "provider_3G", rec.provider_3G);
    if (active == rec.provider_3G || (old_name && active == *old_name))
        return uci->del("network", "common_settings", "provider_3G");
    return true;
}

// The stored options of one group, in table order. The list sends a mask
// in place of a stored password; only the client's "changed" mark tells a
// new password from that mask.
bool save_options(const std::string& section, const FORM_s& rec, bool pppoe, bool flags)
{
    bool ok = true;
    for_fields<STORED>([&](auto f) {
        if (f->pppoe != pppoe || (f->kind == FieldKind::flag) != flags)
            return;
        if (f->kind == FieldKind::password && rec.pppoe_psw_encrypted_changed.empty())
            return;
        ok = set_option(section, f->name(), rec.*f->member) && ok;
    });
    return ok;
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

std::string write_failed_message()
{
    return validate::err("@TR<<Configuration>>",
                         "@TR<<could not be written, so nothing was changed>>");
}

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
    std::string name = "usb_modem";
    name += num;
    return name;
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
    std::string* fields[STORED.size()];
    std::size_t n = 0;
    for_fields<STORED>([&](auto f) { fields[n++] = &(rec.*f->member); });
    uci->get_options("usb_modems", provider_section(rec.usb_modem_num), STORED_NAMES.data(),
                     STORED.size(), fields);
    rec.active_provider = same_text(active, rec.provider_3G) ? '1' : '0';
    rec.normalize_flags();
}

void allocate_provider(FORM_s& rec)
{
    if (!rec.usb_modem_num.empty())
        return;
    const int count = stored_provider_count();
    report_refused(
        uci->section_set("usb_modems", "common_settings", "common_settings") &&
        uci->set("usb_modems", "common_settings", "modems_count", int_to_str(count + 1)));
    rec.usb_modem_num = int_to_str(count);
}

void save_provider(const FORM_s& rec)
{
    const std::string section = provider_section(rec.usb_modem_num);
    const bool stored = uci->section_exists("usb_modems", section);
    const std::string old_name = uci->get("usb_modems", section, "provider_3G");
    // Once the section is refused, nothing more is tried.
    bool ok = uci->section_set("usb_modems", section, "usb_modem");
    ok = ok && save_options(section, rec, false, false);
    ok = ok && save_active_name(rec, stored ? &old_name : nullptr);
    // Under DHCP the PPPoE options stay as stored, ready for a switch back.
    if (rec.usb_protocol == "PPPoE")
        ok = ok && save_options(section, rec, true, false);
    ok = ok && save_options(section, rec, false, true);
    report_refused(ok);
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
    bool ok = active_num != num || uci->del("network", "common_settings", "provider_3G");
    ok = ok && uci->section_del("usb_modems", provider_section(num));
    // Ascending, so each record moves into the name freed just before.
    for (int n = str_to_int(num) + 1; ok && n < std::min(count, MAX_PROVIDERS); ++n) {
        // A damaged list may lack a section: there is nothing of it to move.
        const std::string section = provider_section(int_to_str(n));
        if (uci->section_exists("usb_modems", section))
            ok = uci->section_ren("usb_modems", section, provider_section(int_to_str(n - 1)));
    }
    ok = ok && uci->set("usb_modems", "common_settings", "modems_count", int_to_str(count - 1));
    report_refused(ok);
}
