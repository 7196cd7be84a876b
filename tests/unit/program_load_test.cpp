// Loading a provider into the record: options, flags, the active mark.
#include <gtest/gtest.h>

#include "form_record.h"
#include "globals.h"
#include "program_support.h"
#include "providers.h"
#include "uci.h"

namespace {

// Writes packages with known providers, loads one by its number and checks the record that comes
// back. Options are expected in their fields as stored, the access flags as "0" or "1", and the
// active mark from comparing the provider's name with the one in the network package. Further
// tests cover what loading leaves alone and what it clears, and numbers that name no provider.
class LoadProvider : public ProgramTest {
protected:
    // Loads provider `num` from a fresh store.
    FORM_s load(const std::string& num)
    {
        open_store();
        FORM_s rec;
        // The number goes in first, because load_provider takes from the record which provider to
        // read.
        rec.usb_modem_num = num;
        load_provider(rec);
        return rec;
    }
};

} // namespace

// North is second, at number 1, so a load that ignored the number would give the record of "A".
TEST_F(LoadProvider, ReadsEveryOptionIntoItsField)
{
    write_package("usb_modems", usb_modems_text({{"A", {}},
                                                 {"North",
                                                  {{"usb_protocol", "PPPoE"},
                                                   {"pppoe_user", "u"},
                                                   {"pppoe_psw_encrypted", "pw"},
                                                   {"pppoe_sname", "sn"},
                                                   {"pppoe_mtu", "1492"},
                                                   {"additional_params", "ap"},
                                                   {"called_number", "*99#"},
                                                   {"web_from_usb", "1"},
                                                   {"telnet_from_usb", "0"},
                                                   {"ftp_from_usb", "1"},
                                                   {"ssh_from_usb", "0"}}}}));
    write_package("network", network_text("North"));
    FORM_s got = load("1");
    // The first "1" is the number and the second the active mark. The empty field after "pw" is
    // the changed mark, which has no stored option.
    EXPECT_EQ(record_fields(got), "1|1|PPPoE|North|u|pw||sn|1492|ap|*99#|1|0|1|0|");
}

TEST_F(LoadProvider, AccessFlagsAreNormalised)
{
    const struct {
        const char* stored; // nullptr: option absent
        const char* loaded;
    } cases[] = {{"0", "0"},   {"1", "1"},  {nullptr, "0"}, {"", "0"},
                 {"yes", "1"}, {"00", "1"}, {"false", "1"}};
    std::vector<StoredProvider> providers;
    for (const auto& c : cases) {
        // The name comes from the position, and so does the number: case i is loaded below as
        // provider i.
        StoredProvider p{"P" + std::to_string(providers.size()), {}};
        // For a null case the options are left out altogether, which must load like "0".
        if (c.stored)
            for (const char* flag :
                 {"web_from_usb", "telnet_from_usb", "ftp_from_usb", "ssh_from_usb"})
                p.options.push_back({flag, c.stored});
        providers.push_back(p);
    }
    write_package("usb_modems", usb_modems_text(providers));
    open_store();
    for (size_t i = 0; i < std::size(cases); ++i) {
        FORM_s rec;
        rec.usb_modem_num = std::to_string(i);
        load_provider(rec);
        const std::string want = cases[i].loaded;
        // Joining the four flags tests them at once: "yes" has to give "1111".
        EXPECT_EQ(rec.web_from_usb + rec.telnet_from_usb + rec.ftp_from_usb + rec.ssh_from_usb,
                  want + want + want + want)
            << "stored '" << (cases[i].stored ? cases[i].stored : "<absent>") << "'";
    }
}

// Active means byte-equal names; an absent name equals an empty one.
TEST_F(LoadProvider, ActiveOnlyOnExactNameEquality)
{
    // Case, a trailing space on either side and non-ASCII letters are covered. The rows with a
    // null or empty active name show that such a name matches a provider without a name, but not
    // "North".
    const struct {
        const char* active; // nullptr: no active name stored
        const char* name;   // nullptr: option absent
        const char* want;
    } cases[] = {
        {"North", "North", "1"},  {"North", "north", "0"}, {"North", "North ", "0"},
        {"North ", "North", "0"}, {"North", "", "0"},      {nullptr, "North", "0"},
        {nullptr, "", "1"},       {nullptr, nullptr, "1"}, {"", nullptr, "1"},
        {"", "North", "0"},       {"Nörth", "Nörth", "1"},
    };
    for (const auto& c : cases) {
        StoredProvider p{c.name ? c.name : "", {{"usb_protocol", "DHCP"}}};
        std::string text = usb_modems_text({p});
        // The helper is given a name for each provider, so a record without the name option is
        // written out by hand.
        if (!c.name) {
            text = "\nconfig common_settings 'common_settings'\n\toption modems_count '1'\n\n"
                   "config usb_modem 'usb_modem0'\n\toption usb_protocol 'DHCP'\n\n";
        }
        write_package("usb_modems", text);
        if (c.active)
            write_package("network", network_text(c.active));
        else
            write_package("network", "\nconfig common_settings 'common_settings'\n\n");
        // The mark is compared as text, since the record keeps it as "0" or "1".
        EXPECT_EQ(load("0").active_provider, c.want)
            << "active '" << (c.active ? c.active : "<none>") << "', name '"
            << (c.name ? c.name : "<absent>") << "'";
    }
}

// The passwords hold spaces, both kinds of quotes, backslashes, a comment sign and a tab, which a
// stored text must quote or escape correctly to return unchanged.
TEST_F(LoadProvider, PasswordByteForByteAndChangedMarkUntouched)
{
    const std::string passwords[] = {"", "a b", "it's", "say \"hi\"", "C:\\dir\\", "#x;y", "pä\tß"};
    std::vector<StoredProvider> providers;
    for (const std::string& pw : passwords)
        providers.push_back({"P" + std::to_string(providers.size()),
                             {{"usb_protocol", "PPPoE"}, {"pppoe_psw_encrypted", pw}}});
    write_package("usb_modems", usb_modems_text(providers));
    open_store();
    for (size_t i = 0; i < std::size(passwords); ++i) {
        FORM_s rec;
        rec.usb_modem_num = std::to_string(i);
        // The changed mark belongs to the form and is not stored, so a value no load would produce
        // shows whether it was touched.
        rec.pppoe_psw_encrypted_changed = "kept";
        load_provider(rec);
        EXPECT_EQ(rec.pppoe_psw_encrypted, passwords[i]);
        EXPECT_EQ(rec.pppoe_psw_encrypted_changed, "kept");
        EXPECT_EQ(rec.usb_modem_num, std::to_string(i));
    }
}

// A view loads the record as constructed: no number, no section.
TEST_F(LoadProvider, EmptyOrUnknownNumberGivesEmptyRecord)
{
    write_package("usb_modems",
                  usb_modems_text({{"North", {{"usb_protocol", "PPPoE"}, {"web_from_usb", "1"}}}}));
    // Only number 0 exists. "00", " 0" and "-0" would also mean 0 if read as integers, but they
    // must not reach its record.
    for (const char* num : {"", "1", "00", " 0", "-0"}) {
        write_package("network", "\nconfig common_settings 'common_settings'\n\n");
        FORM_s rec = load(num);
        // The active mark is "1" here because neither the record nor the network package has a
        // name, and two absent names are equal.
        EXPECT_EQ(record_fields(rec), std::string(num) + "|1||||||||||0|0|0|0|") << num;
        write_package("network", network_text("North"));
        // Once an active name is stored, the empty record no longer matches it, although provider
        // 0 does carry that name.
        EXPECT_EQ(load(num).active_provider, "0") << num;
    }
}

// South has a name and no other option, so the stale texts must be emptied rather than kept, and
// the absent access flags become "0".
TEST_F(LoadProvider, OverwritesStaleFieldsWithEmptyOnes)
{
    write_package("usb_modems", usb_modems_text({{"South", {}}}));
    open_store();
    FORM_s rec;
    rec.usb_modem_num = "0";
    rec.usb_protocol = rec.pppoe_user = rec.pppoe_psw_encrypted = rec.pppoe_mtu = "stale";
    load_provider(rec);
    EXPECT_EQ(record_fields(rec), "0|0||South||||||||0|0|0|0|");
}
