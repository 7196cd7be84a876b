// A change names the provider the page listed (shown_provider) beside its
// number: numbers move when another tab deletes, so a stale page must change
// nothing and say so, and reopen the editor on the provider it meant.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "cgi_runner.h"

namespace {

const std::string DATA = CGI_DATA_DIR;
const std::string HEADING = "<h2 style=\"margin-bottom:0.5em;\">@TR<<USB Modem Configuration>>";
const std::string SAVED = HEADING + ": @TR<<Settings saved>></h2>\n";
const std::string NOT_SAVED = HEADING + ": @TR<<Settings not saved>></h2>\n";
const std::string CHANGED = "@TR<<Provider list>>: @TR<<has changed since this page was "
                            "loaded, so nothing was changed>><br/>";

// The value of the control named name in the editor; "<none>" without one.
std::string editor_value(const std::string& out, const std::string& name)
{
    const std::string hidden_num = "<input type='hidden' value='";
    if (name == "usb_modem_num") {
        const size_t at = out.find(hidden_num);
        if (at == std::string::npos)
            return "<none>";
        const size_t start = at + hidden_num.size();
        return out.substr(start, out.find('\'', start) - start);
    }
    const std::string marker = "name=\"" + name + "\" id=\"" + name + "\" value=\"";
    const size_t at = out.find(marker);
    if (at == std::string::npos)
        return "<none>";
    const size_t start = at + marker.size();
    return out.substr(start, out.find('"', start) - start);
}

// The names of the page's modems array, in order: what its script sends
// back as the name of the provider at each number. Plain names only.
std::vector<std::string> listed_names(const std::string& out)
{
    std::vector<std::string> names;
    const std::string key = "\n{\nprovider_3G: \"";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        const size_t start = at + key.size();
        names.push_back(out.substr(start, out.find('"', start) - start));
    }
    return names;
}

ino_t inode(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Fixture "four": Alpha 0, Bravo 1, Charlie 2, Delta 3 (active).
const Fields DELETE_BRAVO = {{"sbm", "1"}, {"del", "1"}};

// The editor as a page submits it for the provider it listed at num as
// shown, renamed to name; the password left as the list's mask. A bad MTU
// too, which no check reports when the list changed under the page.
Fields stale_edit(const char* num, const char* shown, const char* name)
{
    return {{"sbm", "1"},
            {"del", ""},
            {"usb_modem_num", num},
            {"provider_3G", name},
            {"active_provider", "1"},
            {"usb_protocol", "PPPoE"},
            {"pppoe_user", "meant-user"},
            {"pppoe_psw_encrypted", "******"},
            {"pppoe_psw_encrypted_changed", ""},
            {"pppoe_sname", "MEANT"},
            {"pppoe_mtu", "99999"},
            {"additional_params", ""},
            {"called_number", "*99#"},
            {"web_from_usb", "1"},
            {"shown_provider", shown}};
}

Fields with(Fields fields, const Fields& more)
{
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

const Fields SAVE_EDIT = {{"active_provider", "<unticked>"},
                          {"pppoe_psw_encrypted", "n3w 'pw\""},
                          {"pppoe_psw_encrypted_changed", "1"},
                          {"pppoe_sname", ""},
                          {"pppoe_mtu", "1400"},
                          {"telnet_from_usb", "1"}};

struct Case {
    const char* what;
    const char* fixture;
    Fields fields;
    const char* golden;        // golden/<golden>.html
    const char* expected;      // the files afterwards: expected/<expected>/; nullptr: unchanged
    const char* num = nullptr; // the editor's number; nullptr: not checked
    const char* password = nullptr; // the editor's password and its changed-mark
    const char* changed = nullptr;
};

const Case CASES[] = {
    // Without the name, or with an empty one, a change goes by number alone.
    {"delete without the name", "four", DELETE_BRAVO, "delete_from_page", "delete_from_page"},
    {"delete with an empty name", "four", with(DELETE_BRAVO, {{"shown_provider", ""}}),
     "delete_from_page", "delete_from_page"},
    {"delete, name matches", "four", with(DELETE_BRAVO, {{"shown_provider", "Bravo"}}),
     "delete_from_page", "delete_from_page"},
    {"delete, another provider at the number", "four",
     with(DELETE_BRAVO, {{"shown_provider", "Alpha"}}), "delete_stale", nullptr},
    {"delete, number beyond the count",
     "four",
     {{"sbm", "1"}, {"del", "4"}, {"shown_provider", "Echo"}},
     "delete_stale",
     nullptr},
    // Not a number at all names no provider either.
    {"delete, number malformed",
     "four",
     {{"sbm", "1"}, {"del", "01"}, {"shown_provider", "Bravo"}},
     "delete_stale",
     nullptr},

    {"save without the name", "one", northwind_edited(SAVE_EDIT), "save_edit", "save_edit"},
    {"save, name matches", "one",
     northwind_edited(with(SAVE_EDIT, {{"shown_provider", "Northwind"}})), "save_edit",
     "save_edit"},
    // An add names no provider: the name is not looked at.
    {"add with a name",
     "one",
     {{"sbm", "1"},
      {"del", ""},
      {"usb_modem_num", ""},
      {"provider_3G", "Southern Data"},
      {"active_provider", "1"},
      {"usb_protocol", "DHCP"},
      {"pppoe_user", ""},
      {"pppoe_psw_encrypted", ""},
      {"pppoe_psw_encrypted_changed", "true"},
      {"pppoe_sname", ""},
      {"pppoe_mtu", ""},
      {"additional_params", ""},
      {"called_number", ""},
      {"web_from_usb", "1"},
      {"shown_provider", "Northwind"}},
     "save_add",
     "save_add"},
    // The page listed Charlie at 3 before a provider below it was deleted:
    // the editor reopens on Charlie's number now, with what was submitted.
    {"save, the provider moved", "four", stale_edit("3", "Charlie", "Charlie Two"),
     "save_stale_moved", nullptr, "2", "******", ""},
    {"save, number beyond the count", "four", stale_edit("4", "Delta", "Delta Two"),
     "save_stale_beyond", nullptr, "3", "******", ""},
    // Nobody bears the name any more: a new provider, whose password is what
    // is typed, not the mask.
    {"save, the provider is gone", "four", stale_edit("1", "Extra", "Extra Two"), "save_stale_gone",
     nullptr, "", "", "1"},
};

} // namespace

TEST(CgiShownProvider, ChangeLandsOnTheProviderListedOrNowhere)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::string fixture = DATA + "/fixtures/" + c.fixture;
        const std::string dir = copy_config(fixture);
        const ino_t modems = inode(dir + "/usb_modems"), network = inode(dir + "/network");

        const Response r = run_cgi(dir, "POST", "", form_body(c.fields));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string golden = DATA + "/golden/" + c.golden + ".html";
        EXPECT_EQ(golden_difference(golden, r.out), "") << golden;
        if (c.expected) {
            EXPECT_NE(r.out.find(SAVED), std::string::npos);
            const std::string want = DATA + "/expected/" + c.expected;
            EXPECT_EQ(visible_files(dir), visible_files(want));
            for (const std::string& name : visible_files(want))
                EXPECT_EQ(
                    first_difference(read_file(want + "/" + name), read_file(dir + "/" + name)), "")
                    << name;
        } else {
            EXPECT_NE(r.out.find(NOT_SAVED), std::string::npos);
            EXPECT_EQ(warning(r.out), CHANGED);
            EXPECT_EQ(visible_files(dir), visible_files(fixture));
            for (const std::string& name : visible_files(fixture))
                EXPECT_EQ(read_file(fixture + "/" + name), read_file(dir + "/" + name)) << name;
            EXPECT_EQ(inode(dir + "/usb_modems"), modems) << "usb_modems rewritten";
            EXPECT_EQ(inode(dir + "/network"), network) << "network rewritten";
        }
        if (c.num) {
            EXPECT_EQ(editor_value(r.out, "usb_modem_num"), c.num);
            EXPECT_EQ(editor_value(r.out, "pppoe_psw_encrypted"), c.password);
            EXPECT_EQ(editor_value(r.out, "pppoe_psw_encrypted_changed"), c.changed);
            // What was submitted, not what is stored at that number.
            EXPECT_EQ(editor_value(r.out, "pppoe_user"), "meant-user");
            EXPECT_EQ(editor_value(r.out, "pppoe_mtu"), "99999");
        }
        remove_dir(dir);
    }
}

// Two tabs: B deletes Alpha, so Bravo, Charlie and Delta move down one; A
// still lists Charlie at 2 and renames it. Refused, with Delta untouched;
// the reopened editor aims at Charlie's number now, and one more Save from
// it, sending the name its list shows there, renames Charlie.
TEST(CgiShownProvider, SaveAgainFromReopenedEditorChangesTheMeantProvider)
{
    const std::string dir = copy_config(DATA + "/fixtures/four");
    const Response deleted = run_cgi(
        dir, "POST", "", form_body({{"sbm", "1"}, {"del", "0"}, {"shown_provider", "Alpha"}}));
    ASSERT_NE(deleted.out.find(SAVED), std::string::npos);
    const std::string after_delete = read_file(dir + "/usb_modems");

    Fields edit = stale_edit("2", "Charlie", "Charlie Two");
    for (auto& [name, value] : edit)
        if (name == "pppoe_mtu")
            value = "1400";
    const Response refused = run_cgi(dir, "POST", "", form_body(edit));
    ASSERT_EQ(warning(refused.out), CHANGED);
    EXPECT_EQ(read_file(dir + "/usb_modems"), after_delete);
    const std::string num = editor_value(refused.out, "usb_modem_num");
    ASSERT_EQ(num, "1");
    const std::vector<std::string> listed = listed_names(refused.out);
    ASSERT_EQ(listed, (std::vector<std::string>{"Bravo", "Charlie", "Delta"}));

    for (auto& [name, value] : edit) {
        if (name == "usb_modem_num")
            value = num;
        if (name == "shown_provider")
            value = listed[1];
    }
    const Response saved = run_cgi(dir, "POST", "", form_body(edit));
    EXPECT_NE(saved.out.find(SAVED), std::string::npos) << warning(saved.out);
    EXPECT_EQ(listed_names(saved.out), (std::vector<std::string>{"Bravo", "Charlie Two", "Delta"}));
    const std::string modems = read_file(dir + "/usb_modems");
    EXPECT_NE(modems.find("config usb_modem 'usb_modem1'\n\toption usb_protocol 'PPPoE'\n"
                          "\toption provider_3G 'Charlie Two'\n\toption web_from_usb '1'\n"
                          "\toption telnet_from_usb '0'\n\toption ftp_from_usb '0'\n"
                          "\toption ssh_from_usb '0'\n\toption pppoe_user 'meant-user'\n"
                          "\toption pppoe_sname 'MEANT'\n\toption pppoe_mtu '1400'\n"
                          "\toption additional_params ''\n\toption called_number '*99#'\n\n"),
              std::string::npos)
        << modems;
    EXPECT_NE(modems.find("config usb_modem 'usb_modem2'\n\toption usb_protocol 'PPPoE'\n"
                          "\toption provider_3G 'Delta'\n\toption pppoe_user 'delta'\n"
                          "\toption pppoe_psw_encrypted 'delta-pw'\n"),
              std::string::npos)
        << modems;
    remove_dir(dir);
}

// A stored name that the page cannot send back as listed (a line break
// comes back as CR LF, a malformed byte as U+FFFD) is not checked: such a
// provider can still be changed, as before.
TEST(CgiShownProvider, NameThePageCannotCarryIsNotChecked)
{
    const std::string dir = copy_config("");
    std::ofstream(dir + "/usb_modems", std::ios::binary)
        << "\nconfig common_settings 'common_settings'\n\toption modems_count '2'\n\n"
           "config usb_modem 'usb_modem0'\n\toption usb_protocol 'DHCP'\n"
           "\toption provider_3G 'North\nwind'\n\n"
           "config usb_modem 'usb_modem1'\n\toption usb_protocol 'DHCP'\n"
           "\toption provider_3G 'Bad \xff byte'\n\n";
    const Response edited = run_cgi(dir, "POST", "",
                                    form_body({{"sbm", "1"},
                                               {"usb_modem_num", "1"},
                                               {"provider_3G", "Good byte"},
                                               {"usb_protocol", "DHCP"},
                                               {"shown_provider", "Bad \xEF\xBF\xBD byte"}}));
    EXPECT_NE(edited.out.find(SAVED), std::string::npos) << warning(edited.out);
    const Response deleted = run_cgi(
        dir, "POST", "",
        form_body({{"sbm", "1"}, {"del", "0"}, {"shown_provider", "North\r\nwind"}}));
    EXPECT_NE(deleted.out.find(SAVED), std::string::npos) << warning(deleted.out);
    EXPECT_EQ(read_file(dir + "/usb_modems"),
              "\nconfig common_settings 'common_settings'\n\toption modems_count '1'\n\n"
              "config usb_modem 'usb_modem0'\n\toption usb_protocol 'DHCP'\n"
              "\toption provider_3G 'Good byte'\n\toption web_from_usb '0'\n"
              "\toption telnet_from_usb '0'\n\toption ftp_from_usb '0'\n"
              "\toption ssh_from_usb '0'\n\n");
    remove_dir(dir);
}
