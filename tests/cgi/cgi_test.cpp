// The whole program over CGI: each request runs the built executable on a
// temporary copy of a fixture configuration; the response must equal its
// golden file and the configuration its expected files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "cgi_runner.h"

namespace {

// CGI_DATA_DIR is a string literal the build must define. The tests append "/fixtures/",
// "/golden/" and "/expected/" to it, so those three directories must sit side by side under it.
const std::string DATA = CGI_DATA_DIR;

// A new DHCP provider as the editor submits it after add_modem().
std::string southern_data_add(const char* sbm)
{
    // Takes sbm as a parameter so that two table rows can send the same addition and differ in
    // that one field. The empty usb_modem_num marks a new provider, and a checkbox that is left
    // out counts as unticked.
    return form_body({{"sbm", sbm},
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
                      {"web_from_usb", "1"}});
}

// n bytes of " < & in turn: each escapes, and to a different length in HTML
// and in a script string.
std::string quoted_markup(std::size_t n)
{
    std::string text;
    while (text.size() < n)
        text += "\"<&";
    return text.substr(0, n);
}

// Fixture "longest" holds each text option at the longest that validation
// takes (the name 50 characters, the parameters 3000, the texts without a
// bound of their own as long), each in a provider of its own, so that no
// other long value of the same provider makes room for it. Its last
// provider's editor is sent back with all of them long, refused for its MTU
// alone: the page then writes every value in the editor too.
std::string longest_refused_edit()
{
    const std::string name = quoted_markup(50), text = quoted_markup(3000);
    return form_body({{"sbm", "1"},
                      {"del", ""},
                      {"usb_modem_num", "4"},
                      {"provider_3G", name},
                      {"active_provider", "1"},
                      {"usb_protocol", "PPPoE"},
                      {"pppoe_user", text},
                      {"pppoe_psw_encrypted", text},
                      {"pppoe_psw_encrypted_changed", "1"},
                      {"pppoe_sname", text},
                      {"pppoe_mtu", "1501"},
                      {"additional_params", text},
                      {"called_number", "*#,*#,*#,*#,*#,*#,*#,*#,*#,*#,*#"},
                      {"web_from_usb", "1"}});
}

// An aggregate, so a row may stop early: without a ninth value, err keeps its default and the run
// must write nothing to standard error. The query and body are std::string because rows build them
// with form_body at start-up.
struct Case {
    const char* name;    // also the golden file golden/<name>.html
    const char* fixture; // fixtures/<fixture>
    const char* method;
    std::string query;
    std::string body;
    const char* golden;   // nullptr: golden/<name>.html
    const char* expected; // the files afterwards: expected/<expected>/; nullptr: unchanged
    const char* err = ""; // standard error
};

const Case CASES[] = {
    // Views
    {"view_empty", "empty", "GET", "", "", nullptr, nullptr},
    {"view_one", "one", "GET", "", "", nullptr, nullptr},
    {"view_two_markup", "two_markup", "GET", "", "", nullptr, nullptr},
    {"view_nine", "nine", "GET", "", "", nullptr, nullptr},
    {"view_ten", "ten", "GET", "", "", nullptr, nullptr},
    {"view_four", "four", "GET", "", "", nullptr, nullptr},
    {"view_no_firmware", "no_firmware", "GET", "", "", nullptr, nullptr},
    {"view_firmware_html", "firmware_html", "GET", "", "", nullptr, nullptr},
    // No provider, but an active name left behind: the box still starts ticked.
    {"view_stale_active", "stale_active", "GET", "", "", nullptr, nullptr},
    // Without sbm or del a request is a view, whatever else it carries; the
    // variables of a GET are refused.
    {"view_ignores_fields", "two_markup", "GET",
     "usb_modem_num=1&provider_3G=Plain+Data&active_provider=1&usb_protocol=DHCP", "",
     "view_two_markup", nullptr,
     "webform: request refused: variables sent by another method, not POST\n"},
    {"view_post_without_switches", "one", "POST", "",
     form_body({{"usb_modem_num", "0"}, {"provider_3G", "Other"}, {"usb_protocol", "DHCP"}}),
     "view_one", nullptr},

    // Saves
    {"save_add", "one", "POST", "", southern_data_add("1"), nullptr, "save_add"},
    // Any non-empty sbm asks for a save.
    {"save_add_sbm_0", "one", "POST", "", southern_data_add("0"), "save_add", "save_add"},
    {"save_edit", "one", "POST", "",
     form_body(northwind_edited({{"active_provider", "<unticked>"},
                                 {"pppoe_psw_encrypted", "n3w 'pw\""},
                                 {"pppoe_psw_encrypted_changed", "1"},
                                 {"pppoe_sname", ""},
                                 {"pppoe_mtu", "1400"},
                                 {"telnet_from_usb", "1"}})),
     nullptr, "save_edit"},
    // Under DHCP nothing of the PPPoE part is written, not even a new password.
    {"save_dhcp_keeps_pppoe", "one", "POST", "",
     form_body(northwind_edited({{"usb_protocol", "DHCP"},
                                 {"pppoe_user", "other"},
                                 {"pppoe_psw_encrypted", "typed"},
                                 {"pppoe_psw_encrypted_changed", "1"},
                                 {"pppoe_mtu", "9000"},
                                 {"web_from_usb", "<unticked>"}})),
     nullptr, "save_dhcp_keeps_pppoe"},
    {"save_first", "empty", "POST", "",
     form_body({{"sbm", "1"},
                {"usb_modem_num", ""},
                {"provider_3G", "First 3G"},
                {"active_provider", "1"},
                {"usb_protocol", "PPPoE"},
                {"pppoe_user", "u"},
                {"pppoe_psw_encrypted", "pw"},
                {"pppoe_psw_encrypted_changed", "1"},
                {"pppoe_sname", ""},
                {"pppoe_mtu", "1492"},
                {"additional_params", ""},
                {"called_number", "*99#"}}),
     nullptr, "save_first"},
    // Renaming provider 0 to provider 1's name, with bad PPPoE values.
    {"save_fail", "two_markup", "POST", "",
     form_body({{"sbm", "1"},
                {"del", ""},
                {"usb_modem_num", "0"},
                {"provider_3G", "Fish & Chips <\"Tel'co\">"},
                {"usb_protocol", "PPPoE"},
                {"pppoe_user", "<u>"},
                {"pppoe_psw_encrypted", "******"},
                {"pppoe_psw_encrypted_changed", ""},
                {"pppoe_sname", "a b"},
                {"pppoe_mtu", "1501"},
                {"additional_params", "x"},
                {"called_number", "<dial>"},
                {"web_from_usb", "1"},
                {"telnet_from_usb", "1"}}),
     nullptr, nullptr},
    // Every stored and every submitted text at its longest, all of it to
    // escape: no piece of the page may outgrow its room (the sanitizer
    // build watches).
    {"view_longest", "longest", "GET", "", "", nullptr, nullptr},
    {"save_fail_longest", "longest", "POST", "", longest_refused_edit(), nullptr, nullptr},
    {"save_fail_new_number", "one", "POST", "",
     form_body({{"sbm", "1"},
                {"del", ""},
                {"usb_modem_num", "1'><b>"},
                {"provider_3G", "New"},
                {"usb_protocol", "DHCP"}}),
     nullptr, nullptr},

    // Deletes
    {"delete_from_page", "four", "POST", "",
     form_body({{"sbm", "1"},
                {"del", "1"},
                {"usb_modem_num", ""},
                {"provider_3G", ""},
                {"usb_protocol", "PPPoE"},
                {"pppoe_user", ""},
                {"pppoe_psw_encrypted", ""},
                {"pppoe_psw_encrypted_changed", ""},
                {"pppoe_sname", ""},
                {"pppoe_mtu", ""},
                {"additional_params", ""},
                {"called_number", ""}}),
     nullptr, "delete_from_page"},
    // del wins over sbm: nothing of the other fields is saved.
    {"delete_with_save_fields", "four", "POST", "",
     form_body({{"sbm", "1"},
                {"del", "3"},
                {"usb_modem_num", "0"},
                {"provider_3G", "Changed"},
                {"active_provider", "1"},
                {"usb_protocol", "DHCP"}}),
     nullptr, "delete_with_save_fields"},
    {"delete_refused", "four", "POST", "", form_body({{"sbm", "1"}, {"del", "4"}}), nullptr,
     nullptr},
};

// Keeps the test names readable in CTest's listing.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// An empty fixture: it only ties the test body to the table, and setup and cleanup are done in the
// test itself.
struct Request : ::testing::TestWithParam<Case> {};

// Tells a rewritten file from an untouched one when the text is the same. A file replaced by
// renaming a new one over it gets another inode, which a comparison of the contents can't show.
struct FileId {
    ino_t inode;
    off_t size;
    bool operator==(const FileId&) const = default;
};

// The ids follow the sorted order of visible_files, so two results for one directory can be
// compared position by position, and an added or removed file changes the length.
std::vector<FileId> file_ids(const std::string& dir)
{
    std::vector<FileId> ids;
    for (const std::string& name : visible_files(dir)) {
        // The word struct is needed because stat also names the function called below. The braces
        // zero the record before it is filled.
        struct stat st {};
        stat((dir + "/" + name).c_str(), &st);
        ids.push_back({st.st_ino, st.st_size});
    }
    return ids;
}

// Every visible file of `dir` equals its namesake in `want_dir`, and no
// other visible file exists.
void expect_config(const std::string& dir, const std::string& want_dir)
{
    // The loop below walks only the wanted names, so this comparison is what catches an extra
    // file. It doesn't stop the function, so the differences in the texts are reported as well.
    EXPECT_EQ(visible_files(dir), visible_files(want_dir));
    for (const std::string& name : visible_files(want_dir))
        EXPECT_EQ(first_difference(read_file(want_dir + "/" + name), read_file(dir + "/" + name)),
                  "")
            << "package " << name;
}

// Requests that are refused or fail validation go through here too, so they must also exit with 0.
// The text in err must match exactly, including its final newline.
void expect_clean_run(const Response& r, const std::string& err = "")
{
    // A program that was killed or could not be run has status -1 and fails here.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, err);
}

} // namespace

TEST_P(Request, ResponseAndConfiguration)
{
    const Case& c = GetParam();
    const std::string fixture = DATA + "/fixtures/" + c.fixture;
    const std::string dir = copy_config(fixture);
    const std::vector<FileId> before = file_ids(dir);

    const Response r = run_cgi(dir, c.method, c.query, c.body);
    expect_clean_run(r, c.err);
    const std::string golden = DATA + "/golden/" + (c.golden ? c.golden : c.name) + ".html";
    EXPECT_EQ(golden_difference(golden, r.out), "") << golden;

    if (c.expected) {
        expect_config(dir, DATA + "/expected/" + c.expected);
    } else {
        expect_config(dir, fixture);
        EXPECT_TRUE(file_ids(dir) == before) << "a package file was rewritten";
    }
    remove_dir(dir);
}

// The generator makes the row's name the last part of the test name, as in
// Cgi/Request.ResponseAndConfiguration/view_empty. GoogleTest wants these names unique and made of
// letters, digits and underscores only, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Cgi, Request, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The n-th add of the sequence below, as the editor submits it.
std::string nth_add(int n)
{
    // The remainders by 2 and by 3 mix the settings: 0 is DHCP with ssh, 1 is PPPoE without, 2 is
    // DHCP without, 3 is PPPoE with. These four already cover each pairing. Changing a rule here
    // changes what expected/ten_adds must hold.
    const std::string name = "Add " + std::to_string(n);
    Fields f = {{"sbm", "1"}, {"del", ""}, {"usb_modem_num", ""}, {"provider_3G", name}};
    // Only the first provider asks to be active. The later ones leave the field out, as an
    // unticked box does.
    if (n == 0)
        f.push_back({"active_provider", "1"});
    // The DHCP requests leave the PPPoE fields out altogether, where southern_data_add sends them
    // empty.
    if (n % 2 == 0) {
        f.push_back({"usb_protocol", "DHCP"});
    } else {
        // The changed mark goes with the password, because without it the password would count as
        // kept and not be stored.
        f.insert(f.end(), {{"usb_protocol", "PPPoE"},
                           {"pppoe_user", "user " + std::to_string(n)},
                           {"pppoe_psw_encrypted", "pw" + std::to_string(n)},
                           {"pppoe_psw_encrypted_changed", "1"},
                           {"pppoe_sname", ""},
                           {"pppoe_mtu", "1492"},
                           {"additional_params", ""},
                           {"called_number", "*99#"}});
    }
    if (n % 3 == 0)
        f.push_back({"ssh_from_usb", "1"});
    return form_body(f);
}

} // namespace

TEST(CgiSequence, TenAddsFromEmptyThenEleventhRefused)
{
    const std::string dir = copy_config("");
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE("add " + std::to_string(n));
        const Response r = run_cgi(dir, "POST", "", nth_add(n));
        expect_clean_run(r);
        EXPECT_NE(r.out.find("<h2 style=\"margin-bottom:0.5em;\">@TR<<USB Modem Configuration>>"
                             ": @TR<<Settings saved>></h2>\n<form"),
                  std::string::npos);
        EXPECT_NE(r.out.find("set_value('usb_modem_num', '" + std::to_string(n) + "');\n"),
                  std::string::npos);
        // The add button goes with the tenth provider.
        EXPECT_EQ(r.out.find("onclick='add_modem()'") != std::string::npos, n < 9);
    }
    expect_config(dir, DATA + "/expected/ten_adds");

    const std::vector<FileId> before = file_ids(dir);
    const Response r = run_cgi(dir, "POST", "", nth_add(10));
    expect_clean_run(r);
    EXPECT_EQ(golden_difference(DATA + "/golden/eleventh_add_refused.html", r.out), "");
    expect_config(dir, DATA + "/expected/ten_adds");
    EXPECT_TRUE(file_ids(dir) == before) << "a package file was rewritten";
    remove_dir(dir);
}

// The password goes out only to the editor reopened by a failed save: once
// stored, neither the list nor the hidden editor carries it.
TEST(CgiPassword, StoredPasswordNeverInResponse)
{
    // The absence of the password means something only if it was really stored, so the test first
    // shows that the save went through and then looks for the text in the responses.
    const std::string dir = copy_config(DATA + "/fixtures/one");
    const Response r = run_cgi(dir, "POST", "",
                               form_body(northwind_edited({{"pppoe_psw_encrypted", "n3w-secret"},
                                                           {"pppoe_psw_encrypted_changed", "1"}})));
    expect_clean_run(r);
    EXPECT_NE(r.out.find("@TR<<Settings saved>>"), std::string::npos);
    EXPECT_EQ(r.out.find("n3w-secret"), std::string::npos);
    // The file holds the password as it was typed, so the same literal can be searched for in the
    // file and in the pages.
    EXPECT_NE(read_file(dir + "/usb_modems").find("option pppoe_psw_encrypted 'n3w-secret'"),
              std::string::npos);

    // A separate run that has only the stored configuration to work from, so this covers the plain
    // view as well as the answer to the save.
    const Response view = run_cgi(dir, "GET", "", "");
    expect_clean_run(view);
    EXPECT_EQ(view.out.find("n3w-secret"), std::string::npos);
    remove_dir(dir);
}
