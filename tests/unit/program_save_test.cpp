// Saving a provider: the layout of a first save, the section written, the
// password and the active name.
#include <gtest/gtest.h>

#include <algorithm>

#include "form_record.h"
#include "globals.h"
#include "program_support.h"
#include "providers.h"
#include "uci.h"

namespace {

// Each test lays down package files where it needs them, fills a record, saves it and looks at
// what came out. Most of them go through save(), which commits, so they compare the files and not
// the store's state in memory.
class SaveProvider : public ProgramTest {
protected:
    // The record as read_vars would leave it for a DHCP provider.
    static FORM_s dhcp(const std::string& num, const std::string& name, const std::string& active)
    {
        // The PPPoE fields stay as FORM_s starts them; pppoe() builds on this record and fills
        // them in.
        FORM_s rec;
        rec.usb_modem_num = num;
        rec.provider_3G = name;
        rec.active_provider = active;
        rec.usb_protocol = "DHCP";
        rec.web_from_usb = "1";
        rec.telnet_from_usb = "0";
        rec.ftp_from_usb = "0";
        rec.ssh_from_usb = "1";
        return rec;
    }

    // An inactive provider with every PPPoE field filled except the changed mark. The asterisks
    // are therefore not a new password: a test that wants one stored must set the mark too.
    static FORM_s pppoe(const std::string& num, const std::string& name)
    {
        FORM_s rec = dhcp(num, name, "0");
        rec.usb_protocol = "PPPoE";
        rec.pppoe_user = "user";
        rec.pppoe_psw_encrypted = "******";
        rec.pppoe_sname = "sname";
        rec.pppoe_mtu = "1492";
        rec.additional_params = "noipdefault";
        rec.called_number = "*99#";
        return rec;
    }

    // allocate_provider + save_provider in one store, committed.
    void save(FORM_s& rec)
    {
        // The order matters: allocate_provider gives a record with an empty number its number, and
        // save_provider needs that number to name the section. The record is taken by reference,
        // so the caller can read the number afterwards.
        open_store();
        allocate_provider(rec);
        save_provider(rec);
        close_store();
    }

    std::string active_name() { return stored("network", "common_settings", "provider_3G"); }
};

// Numbers follow the position in the list: North is usb_modem0 and South is usb_modem1.
const std::string NORTH_SOUTH = usb_modems_text(
    {{"North", {{"usb_protocol", "DHCP"}}}, {"South", {{"usb_protocol", "DHCP"}}}});

} // namespace

TEST_F(SaveProvider, ActiveNameRulesOfTheWorkedExample)
{
    // Every case starts with North active. Ticking makes the saved name active, so saving 0 as
    // West moves the active name along with the rename. Unticking clears it only when the saved
    // provider was the active one: South saved unticked leaves North in place. An empty number
    // adds a third provider.
    const struct {
        const char* num;
        const char* name;
        const char* active;
        const char* active_after; // nullptr: no active name stored
    } cases[] = {
        {"1", "South", "1", "South"},
        {"0", "North", "0", nullptr},
        {"1", "South", "0", "North"},
        {"0", "West", "1", "West"},
        // Renamed and unticked: its old name must not stay active.
        {"0", "West", "0", nullptr},
        {"", "East", "1", "East"},
        // Another provider renamed and unticked leaves the active one alone.
        {"1", "West", "0", "North"},
    };
    for (const auto& c : cases) {
        // Both packages are written anew for each case, since the save before it has changed the
        // files.
        write_package("usb_modems", NORTH_SOUTH);
        write_package("network", network_text("North"));
        FORM_s rec = dhcp(c.num, c.name, c.active);
        save(rec);
        SCOPED_TRACE(std::string("save of '") + c.num + "' as " + c.name + ", active " + c.active);
        const std::string net = read_package("network");
        // Absence is looked for in the package text, so an option left behind with an empty value
        // would fail the case too.
        if (c.active_after)
            EXPECT_EQ(active_name(), c.active_after);
        else
            EXPECT_EQ(net.find("provider_3G"), std::string::npos) << net;
        // The network section and its type survive every save.
        EXPECT_NE(net.find("config common_settings 'common_settings'"), std::string::npos) << net;
    }
}

// No package is written beforehand: the save itself has to create the common section in both
// packages, as well as the provider's own section.
TEST_F(SaveProvider, FirstProviderEverCreatesTheLayout)
{
    FORM_s rec = dhcp("", "North", "1");
    save(rec);
    EXPECT_EQ(rec.usb_modem_num, "0");
    const std::string text = read_package("usb_modems");
    EXPECT_NE(text.find("config common_settings 'common_settings'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("config usb_modem 'usb_modem0'\n"), std::string::npos) << text;
    EXPECT_EQ(stored("usb_modems", "common_settings", "modems_count"), "1");
    // A new DHCP provider holds exactly six options.
    EXPECT_EQ(section_options(text, "usb_modem0"),
              (std::vector<std::string>{"usb_protocol", "provider_3G", "web_from_usb",
                                        "telnet_from_usb", "ftp_from_usb", "ssh_from_usb"}));
    EXPECT_NE(read_package("network").find("config common_settings 'common_settings'\n"),
              std::string::npos);
    EXPECT_EQ(active_name(), "North");
}

TEST_F(SaveProvider, TenthProviderTakesNumberNine)
{
    // P0 to P8 take numbers 0 to 8 with a count of 9, so the new provider gets the old count as
    // its number and the count becomes 10, its first value with two digits.
    std::vector<StoredProvider> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back({"P" + std::to_string(i), {{"usb_protocol", "DHCP"}}});
    write_package("usb_modems", usb_modems_text(nine));
    FORM_s rec = dhcp("", "Tenth", "0");
    save(rec);
    EXPECT_EQ(rec.usb_modem_num, "9");
    EXPECT_EQ(stored("usb_modems", "common_settings", "modems_count"), "10");
    EXPECT_EQ(stored("usb_modems", "usb_modem9", "provider_3G"), "Tenth");
    // The neighbour just below the new section still has its own name, so nothing was overwritten
    // or shifted.
    EXPECT_EQ(stored("usb_modems", "usb_modem8", "provider_3G"), "P8");
}

TEST_F(SaveProvider, ExistingProviderWritesItsOwnSectionOnly)
{
    write_package("usb_modems", NORTH_SOUTH);
    write_package("network", network_text("North"));
    const std::string before = read_package("usb_modems");
    FORM_s rec = pppoe("1", "South");
    rec.pppoe_psw_encrypted_changed = "1";
    rec.pppoe_psw_encrypted = "new";
    save(rec);
    EXPECT_EQ(rec.usb_modem_num, "1");
    EXPECT_EQ(stored("usb_modems", "common_settings", "modems_count"), "2");
    const std::string after = read_package("usb_modems");
    // Everything ahead of South's section, which is the common section and all of North's, must be
    // the same byte for byte. The rest cannot be compared this way, as the save changes it.
    EXPECT_EQ(after.substr(0, after.find("config usb_modem 'usb_modem1'")),
              before.substr(0, before.find("config usb_modem 'usb_modem1'")));
    // Sorted because only the set of options matters here: the section already existed, so old and
    // new options may stand in another order than in a section written from scratch.
    std::vector<std::string> opts = section_options(after, "usb_modem1");
    std::sort(opts.begin(), opts.end());
    EXPECT_EQ(opts, (std::vector<std::string>{"additional_params", "called_number", "ftp_from_usb",
                                              "pppoe_mtu", "pppoe_psw_encrypted", "pppoe_sname",
                                              "pppoe_user", "provider_3G", "ssh_from_usb",
                                              "telnet_from_usb", "usb_protocol", "web_from_usb"}));
    EXPECT_EQ(stored("usb_modems", "usb_modem1", "pppoe_psw_encrypted"), "new");
    // South was saved unticked while North was active, so the active name stays.
    EXPECT_EQ(active_name(), "North");
}

// DHCP leaves the PPPoE options for a later switch back, password included.
TEST_F(SaveProvider, DhcpKeepsStoredPppoeOptions)
{
    write_package("usb_modems", usb_modems_text({{"North",
                                                  {{"usb_protocol", "PPPoE"},
                                                   {"pppoe_user", "u"},
                                                   {"pppoe_psw_encrypted", "secret"},
                                                   {"pppoe_sname", "sn"},
                                                   {"pppoe_mtu", "1400"},
                                                   {"additional_params", "ap"},
                                                   {"called_number", "*99#"},
                                                   {"web_from_usb", "0"}}}}));
    // Only the exact spelling "PPPoE" counts as PPPoE; the other two are stored as given but
    // treated like DHCP. The package is written once, before the loop, so the old options have to
    // outlive all three saves.
    for (const char* protocol : {"DHCP", "pppoe", "PPPOE"}) {
        FORM_s rec = pppoe("0", "North");
        rec.usb_protocol = protocol;
        // Blank fields and a marked empty password would wipe the stored values if this save wrote
        // them, so the check below can tell keeping from overwriting.
        rec.pppoe_user = rec.pppoe_sname = rec.pppoe_mtu = rec.additional_params =
            rec.called_number = "";
        rec.pppoe_psw_encrypted_changed = "1";
        rec.pppoe_psw_encrypted = "";
        save(rec);
        // The record is loaded through a newly opened store, so it shows what was committed.
        open_store();
        FORM_s loaded;
        loaded.usb_modem_num = "0";
        load_provider(loaded);
        close_store();
        // The PPPoE values are those of the package text. The first of the four flags went from
        // the stored 0 to 1, which proves that the save did write the options both protocols
        // share.
        EXPECT_EQ(record_fields(loaded),
                  std::string("0|0|") + protocol + "|North|u|secret||sn|1400|ap|*99#|1|0|0|1|")
            << protocol;
    }
}

// Any mark that is not empty counts, even "0", and then the submitted text is stored as it is, an
// empty one included. Without a mark the stored password stays whatever was submitted. The last
// case takes quotes and a backslash through the file's quoting and back.
TEST_F(SaveProvider, PasswordOnlyWithTheChangedMark)
{
    const struct {
        const char* changed;
        const char* submitted;
        const char* stored_after;
    } cases[] = {
        {"", "******", "old"},
        {"", "", "old"},
        {"", "other", "old"},
        {"1", "new", "new"},
        {"0", "new", "new"},
        {"true", "", ""},
        {"1", "it's \"q\" \\", "it's \"q\" \\"},
    };
    for (const auto& c : cases) {
        write_package(
            "usb_modems",
            usb_modems_text(
                {{"North", {{"usb_protocol", "PPPoE"}, {"pppoe_psw_encrypted", "old"}}}}));
        FORM_s rec = pppoe("0", "North");
        rec.pppoe_psw_encrypted_changed = c.changed;
        rec.pppoe_psw_encrypted = c.submitted;
        save(rec);
        EXPECT_EQ(stored("usb_modems", "usb_modem0", "pppoe_psw_encrypted"), c.stored_after)
            << "changed '" << c.changed << "', submitted '" << c.submitted << "'";
    }
}

// With no mark and no older password the option is left out altogether, so the asterisks never
// reach the file. The eleven names are compared in the order they are written.
TEST_F(SaveProvider, NewPppoeProviderWithoutMarkHasNoPasswordOption)
{
    FORM_s rec = pppoe("", "North");
    save(rec);
    const std::vector<std::string> opts = section_options(read_package("usb_modems"), "usb_modem0");
    EXPECT_EQ(opts, (std::vector<std::string>{"usb_protocol", "provider_3G", "pppoe_user",
                                              "pppoe_sname", "pppoe_mtu", "additional_params",
                                              "called_number", "web_from_usb", "telnet_from_usb",
                                              "ftp_from_usb", "ssh_from_usb"}));
}

TEST_F(SaveProvider, InactiveSaveUnderOtherNameLeavesActiveNameAlone)
{
    write_package("usb_modems", NORTH_SOUTH);
    // There is no active name here at all. An unticked save must neither add one nor touch the
    // text in any other way, hence the comparison of the whole file.
    const std::string network = "\nconfig common_settings 'common_settings'\n"
                                "\toption other 'kept'\n\n";
    write_package("network", network);
    FORM_s rec = dhcp("1", "South", "0");
    save(rec);
    EXPECT_EQ(read_package("network"), network);
}

TEST_F(SaveProvider, ActiveSaveKeepsOtherNetworkOptions)
{
    write_package("usb_modems", NORTH_SOUTH);
    write_package("network", "\nconfig common_settings 'common_settings'\n"
                             "\toption other 'kept'\n\toption provider_3G 'North'\n\n");
    FORM_s rec = dhcp("1", "South", "1");
    save(rec);
    // Changing the active name replaces that one option and does not rewrite the section from
    // nothing.
    EXPECT_EQ(stored("network", "common_settings", "other"), "kept");
    EXPECT_EQ(active_name(), "South");
}

// An operation the store refuses fails the save as a failed write, with one
// message however many would have been refused.
TEST_F(SaveProvider, RefusedChangeIsReportedAsFailedWrite)
{
    using namespace std::string_literals;
    // The s suffix keeps the NUL: "u\0ser"s has five characters, where a plain literal would end
    // after "u". In the last case the number becomes part of the section name, which then holds a
    // space.
    const struct {
        const char* what;
        void (*edit)(FORM_s&);
    } cases[] = {
        {"a value holding NUL", [](FORM_s& r) { r.pppoe_user = "u\0ser"s; }},
        {"two of them", [](FORM_s& r) { r.pppoe_user = r.called_number = "\0"s; }},
        {"an active name holding NUL",
         [](FORM_s& r) {
             // Ticked, so that the refused name is also headed for the network package and not
             // just for the provider's section.
             r.provider_3G = "N\0"s;
             r.active_provider = "1";
         }},
        {"a section name the store refuses", [](FORM_s& r) { r.usb_modem_num = "0 x"; }},
    };
    for (const auto& c : cases) {
        write_package("usb_modems", NORTH_SOUTH);
        FORM_s rec = pppoe("0", "North");
        c.edit(rec);
        open_store();
        // Cleared after opening, so that whatever ERROR holds below comes from save_provider. It
        // is read before any commit, which means the refusal is reported without waiting for the
        // write.
        ERROR.clear();
        save_provider(rec);
        // Equality, not a search: a second message appended for the case with two refused values
        // would fail here.
        EXPECT_EQ(ERROR, write_failed_message()) << c.what;
    }
    // What the store takes reports nothing.
    FORM_s rec = pppoe("0", "North");
    // The same record without an edit, in a newly opened store: an earlier refusal must not carry
    // over into this save.
    open_store();
    ERROR.clear();
    save_provider(rec);
    EXPECT_EQ(ERROR, "");
}
