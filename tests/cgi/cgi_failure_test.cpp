// The whole program when the configuration cannot be written or is damaged:
// a read-only directory, a file-size limit, a file that fails to parse, a
// provider count that does not fit the providers. Every change is refused
// whole: "Settings not saved", one message, every file as it was, byte for
// byte, and no file left beside them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../platform/sysio.h"
#include "cgi_runner.h"
#include "emulator.h"
#include "renames.h"

namespace {

const std::string DATA = CGI_DATA_DIR;
const std::string HEADING = "<h2 style=\"margin-bottom:0.5em;\">@TR<<USB Modem Configuration>>";
const std::string NOT_SAVED = HEADING + ": @TR<<Settings not saved>></h2>\n";
const std::string NOT_WRITTEN =
    "@TR<<Configuration>>: @TR<<could not be written, so nothing was changed>><br/>";
const std::string LIST_DAMAGED =
    "@TR<<Provider list>>: @TR<<is damaged: the stored count does not match the providers, so "
    "nothing was changed>><br/>";

std::string damaged_file(const std::string& package)
{
    return "@TR<<Configuration file>> " + package +
           ": @TR<<is damaged and cannot be read, so nothing was changed>><br/>";
}

// Every file of dir, hidden ones included, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                files[e->d_name] = read_file(dir + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

// A configuration directory of the fixture "one" with packages replaced.
std::string one_with(const std::map<std::string, std::string>& packages)
{
    const std::string dir = copy_config(DATA + "/fixtures/one");
    for (const auto& [name, text] : packages)
        std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << text;
    return dir;
}

size_t lines(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool complete(const Response& r)
{
    const std::string end = "</body></html>";
    return r.status == 0 && r.out.size() >= end.size() &&
           r.out.compare(r.out.size() - end.size(), end.size(), end) == 0;
}

const Fields ADD = {{"sbm", "1"},
                    {"del", ""},
                    {"usb_modem_num", ""},
                    {"provider_3G", "Southern Data"},
                    {"active_provider", "1"},
                    {"usb_protocol", "DHCP"}};
const Fields DELETE = {{"sbm", "1"}, {"del", "0"}};

// Exit status of a child whose arrangement cannot be had on this machine.
const int CANNOT = 77;

// A POST of body run by a child that first calls arrange(dir); nullopt when
// arrange reports that it cannot make its condition.
std::optional<Response> post_arranged(const std::string& dir, const std::string& body,
                                      const std::function<bool(const std::string&)>& arrange)
{
    int p[2];
    if (pipe(p) != 0)
        return Response{};
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (!arrange(dir))
            _exit(CANNOT);
        const Response r = run_cgi(dir, "POST", "", body);
        const std::string msg = std::to_string(r.status) + "\n" + std::to_string(r.out.size()) +
                                "\n" + r.out + r.err;
        _exit(sysio::write_all(p[1], msg) ? 0 : 3);
    }
    close(p[1]);
    std::string msg;
    char buf[65536];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        msg.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT)
        return std::nullopt;
    Response r;
    const size_t a = msg.find('\n'), b = msg.find('\n', a + 1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || b == std::string::npos)
        return r;
    r.status = std::stoi(msg.substr(0, a));
    const size_t out_size = std::stoul(msg.substr(a + 1, b - a - 1));
    r.out = msg.substr(b + 1, out_size);
    r.err = msg.substr(b + 1 + out_size);
    return r;
}

// A request run as another user needs the program and the configuration
// where that user may go: the build tree may lie in a directory that only
// its owner can enter (a mktemp -d directory). As root, the program is run
// from a copy in a directory of its own under /tmp, which every user may
// enter, for as long as this lives; the configuration goes to /tmp too.
struct ReachableByOthers {
    std::string dir;

    ReachableByOthers()
    {
        if (geteuid() != 0)
            return;
        std::string templ = "/tmp/cgi-program-XXXXXX";
        if (!mkdtemp(templ.data()) || chmod(templ.c_str(), 0755) != 0)
            return;
        dir = templ;
        const std::string built = cgi_program();
        const std::string copy = dir + "/" + built.substr(built.rfind('/') + 1);
        // The store as a shared library lies beside the program.
        const std::string built_dir = built.substr(0, built.rfind('/'));
        std::vector<std::string> names = {built.substr(built.rfind('/') + 1)};
        for (const std::string& name : visible_files(built_dir))
            if (name.rfind("libuci.so", 0) == 0)
                names.push_back(name);
        for (const std::string& name : names) {
            const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
            const std::string bytes = read_file(built_dir + "/" + name);
            if (fd < 0 || !sysio::write_all(fd, bytes) || close(fd) != 0)
                return;
        }
        use_program(copy);
    }
    ~ReachableByOthers()
    {
        use_program("");
        if (!dir.empty())
            remove_dir(dir);
    }
    // Where to keep a configuration the other user is to read.
    std::string config_parent() const { return dir.empty() ? "" : "/tmp"; }
};

// Whether this user may start the program and read the configuration in dir.
bool can_run_on(const std::string& dir)
{
    const std::vector<std::string> words = built_program_argv(cgi_program());
    return access(words[0].c_str(), X_OK) == 0 && access(cgi_program().c_str(), R_OK) == 0 &&
           access(dir.c_str(), R_OK | X_OK) == 0;
}

// Root writes anywhere: the request runs as nobody, on a directory that it
// may read but not write.
bool read_only_directory(const std::string& dir)
{
    chmod(dir.c_str(), 0555);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        return false;
    return access(dir.c_str(), W_OK) != 0 && can_run_on(dir);
}

struct FailedWrite {
    const char* what;
    Fields fields;
    const char* listed; // a provider the list shows: the one on disk
    const char* absent; // a provider the list must not show
};

// The failed write is reported as a failed save: the editor reopened on what
// was submitted (an add keeps its empty number), the list as on disk.
void expect_failed_write(const FailedWrite& c, const std::string& dir, const Response& r,
                         const std::map<std::string, std::string>& before)
{
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(complete(r)) << r.status << " "
                             << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
    EXPECT_NE(r.out.find(NOT_SAVED), std::string::npos);
    EXPECT_EQ(warning(r.out), NOT_WRITTEN);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(": cannot write: "), std::string::npos) << r.err;
    EXPECT_TRUE(snapshot(dir) == before) << "a file changed, or one was left behind";
    EXPECT_NE(r.out.find(std::string("provider_3G: \"") + c.listed + "\""), std::string::npos);
    if (c.absent) {
        EXPECT_EQ(r.out.find(std::string("provider_3G: \"") + c.absent + "\""), std::string::npos);
    }
    std::string num;
    for (const auto& [name, value] : c.fields)
        if (name == "usb_modem_num")
            num = value;
    EXPECT_NE(r.out.find("<input type='hidden' value='" + num + "' name='usb_modem_num'"),
              std::string::npos);
}

} // namespace

TEST(CgiFailedWrite, ReadOnlyDirectory)
{
    const FailedWrite cases[] = {
        {"add", ADD, "Northwind", "Southern Data"},
        {"delete of the active provider", DELETE, "Northwind", nullptr},
        {"edit", northwind_edited({{"provider_3G", "Renamed"}}), "Northwind", "Renamed"},
    };
    const ReachableByOthers reachable;
    for (const FailedWrite& c : cases) {
        const std::string dir = copy_config(DATA + "/fixtures/one", reachable.config_parent());
        chmod(dir.c_str(), 0755);
        const auto before = snapshot(dir);
        const std::optional<Response> r = post_arranged(dir, form_body(c.fields),
                                                        read_only_directory);
        chmod(dir.c_str(), 0700);
        if (!r) {
            remove_dir(dir);
            GTEST_SKIP() << "no read-only directory to be had: running as root and unable to "
                            "become nobody (uid 65534), still allowed to write, or as nobody "
                            "unable to start the program (a /tmp mounted noexec?)";
        }
        expect_failed_write(c, dir, *r, before);
        remove_dir(dir);
    }
}

// A sticky directory (as /tmp) where network belongs to another user: the
// request may rename over its own usb_modems but not over network, so the
// second rename of an add made active fails after the first succeeded.
bool sticky_with_foreign_network(const std::string& dir)
{
    const uid_t user = 65534, other = 65533;
    if (geteuid() != 0 || chmod(dir.c_str(), 01777) != 0 ||
        chown((dir + "/network").c_str(), other, other) != 0 ||
        chmod((dir + "/network").c_str(), 0644) != 0)
        return false;
    for (const char* name : {"usb_modems", "tulvo"})
        if (chown((dir + "/" + name).c_str(), user, user) != 0)
            return false;
    return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0 && can_run_on(dir);
}

TEST(CgiFailedWrite, SecondRenameRefusedInStickyDirectory)
{
    const FailedWrite add = {"add made active", ADD, "Northwind", "Southern Data"};
    const ReachableByOthers reachable;
    const std::string dir = copy_config(DATA + "/fixtures/one", reachable.config_parent());
    const auto before = snapshot(dir);
    const std::optional<Response> r = post_arranged(dir, form_body(add.fields),
                                                    sticky_with_foreign_network);
    if (!r) {
        remove_dir(dir);
        GTEST_SKIP() << "needs root, to give the files to two other users (uid 65533, 65534) "
                        "and run the request as one of them";
    }
    if (snapshot(dir) == before) {
        // usb_modems was put back: the refused rename changed nothing.
        expect_failed_write(add, dir, *r, before);
    } else {
        // Or the page names the package that did change.
        EXPECT_NE(r->out.find(NOT_SAVED), std::string::npos);
        EXPECT_EQ(warning(r->out), "@TR<<Configuration file>> usb_modems: @TR<<was changed, but "
                                   "the rest of the change could not be written>><br/>");
        EXPECT_EQ(read_file(dir + "/network"), before.at("network"));
        EXPECT_NE(read_file(dir + "/usb_modems").find("Southern Data"), std::string::npos);
    }
    remove_dir(dir);
}

// The limit stops the write midway: without the mend the program dies of
// SIGXFSZ and the response is empty.
TEST(CgiFailedWrite, FileSizeLimit)
{
    const struct {
        FailedWrite c;
        rlim_t limit;
    } cases[] = {
        {{"edit", northwind_edited({{"pppoe_mtu", "1400"}}), "Northwind", nullptr}, 100},
        {{"add made active", ADD, "Northwind", "Southern Data"}, 100},
        // network, renamed first here, fits; usb_modems does not: neither
        // is replaced.
        {{"delete of the active provider", DELETE, "Northwind", nullptr}, 50},
    };
    for (const auto& [c, limit] : cases) {
        const std::string dir = copy_config(DATA + "/fixtures/one");
        const auto before = snapshot(dir);
        const std::optional<Response> r = post_arranged(
            dir, form_body(c.fields), [limit = limit](const std::string&) {
                const struct rlimit rl = {limit, limit};
                return setrlimit(RLIMIT_FSIZE, &rl) == 0;
            });
        if (!r) {
            remove_dir(dir);
            GTEST_SKIP() << "cannot set RLIMIT_FSIZE";
        }
        expect_failed_write(c, dir, *r, before);
        remove_dir(dir);
    }
}

namespace {

struct Damage {
    std::string what;
    std::map<std::string, std::string> packages; // replacing those of fixture "one"
    std::string body;                            // "": a plain view
    std::string message;                         // "<none>": the view, or a save
};

// The request against fixture "one" with the packages replaced: the
// expected message and no file touched; a view shows the page as it can.
void expect_refused(const Damage& c)
{
    SCOPED_TRACE(c.what);
    const std::string dir = one_with(c.packages);
    const auto before = snapshot(dir);
    const Response r = c.body.empty() ? run_cgi(dir, "GET", "", "")
                                      : run_cgi(dir, "POST", "", c.body);
    EXPECT_TRUE(complete(r));
    EXPECT_LT(r.out.size(), 100u * 1024);
    if (c.body.empty()) {
        EXPECT_NE(r.out.find(HEADING + "</h2>\n"), std::string::npos) << "not a plain view";
    } else if (c.message != "<none>") {
        EXPECT_NE(r.out.find(NOT_SAVED), std::string::npos);
    }
    EXPECT_EQ(warning(r.out), c.message);
    if (c.message != "<none>" || c.body.empty()) {
        EXPECT_TRUE(snapshot(dir) == before) << "a file changed";
    }
    remove_dir(dir);
}

const std::string BROKEN = "\nconfig usb_modem 'usb_modem0'\n\toption provider_3G 'Northwind\n";

std::string usb_modems_with_count(const std::string& count_line)
{
    return "\nconfig common_settings 'common_settings'\n" + count_line +
           "\nconfig usb_modem 'usb_modem0'\n\toption usb_protocol 'DHCP'\n"
           "\toption provider_3G 'Northwind'\n\n";
}

} // namespace

// A file that fails to parse: no change may build on what could not be
// read, and the damaged file is never rewritten.
TEST(CgiDamaged, PackageThatFailsToParse)
{
    const Damage cases[] = {
        {"add, usb_modems damaged",
         {{"usb_modems", BROKEN}},
         form_body(ADD),
         damaged_file("usb_modems")},
        {"delete, usb_modems damaged",
         {{"usb_modems", BROKEN}},
         form_body(DELETE),
         damaged_file("usb_modems")},
        {"edit, network damaged",
         {{"network", "option provider_3G x\n"}},
         form_body(northwind_edited({{"pppoe_mtu", "1400"}})),
         damaged_file("network")},
        {"add, both damaged",
         {{"network", "x\n"}, {"usb_modems", BROKEN}},
         form_body(ADD),
         damaged_file("network") + damaged_file("usb_modems")},
        {"view, usb_modems damaged", {{"usb_modems", BROKEN}}, "", "<none>"},
    };
    for (const Damage& c : cases)
        expect_refused(c);
}

// A count that is not 0 to 10, or one below the providers stored, would
// flood the page or overwrite a provider: views stay small, changes refused.
TEST(CgiDamaged, ProviderCount)
{
    for (const std::string count : {"11", "1000000", "2147483647", "-5", "abc"}) {
        SCOPED_TRACE("count " + count);
        const std::map<std::string, std::string> packages = {
            {"usb_modems", usb_modems_with_count("\toption modems_count '" + count + "'\n")}};
        expect_refused({"view", packages, "", "<none>"});
        expect_refused({"add", packages, form_body(ADD), LIST_DAMAGED});
        expect_refused({"edit", packages, form_body(northwind_edited({{"usb_protocol", "DHCP"}})),
                        LIST_DAMAGED});
        expect_refused({"delete", packages, form_body(DELETE), LIST_DAMAGED});

        // The list goes no further than the ten providers a page can hold,
        // and a count out of range is reported once.
        const std::string dir = one_with(packages);
        const Response r = run_cgi(dir, "GET", "", "");
        size_t rows = 0;
        for (size_t at = r.out.find("onclick='edit_modem("); at != std::string::npos;
             at = r.out.find("onclick='edit_modem(", at + 1))
            ++rows;
        const int n = count == "abc" ? 0 : std::stoi(count);
        EXPECT_EQ(rows, static_cast<size_t>(std::clamp(n, 0, 10)));
        EXPECT_EQ(lines(r.err), n < 0 || n > 10 ? 1u : 0u) << r.err;
        // A refused change reports the count it found, once, too.
        const Response add = run_cgi(dir, "POST", "", form_body(ADD));
        EXPECT_EQ(lines(add.err), n < 0 || n > 10 ? 1u : 0u) << add.err;
        remove_dir(dir);
    }
    // No usable count while a provider is stored: an add would take number 0.
    for (const char* count_line : {"\toption modems_count ''\n", "", "\toption modems_count '0'\n"})
        expect_refused({"add onto a stored number " + std::string(count_line),
                        {{"usb_modems", usb_modems_with_count(count_line)}},
                        form_body(ADD),
                        LIST_DAMAGED});
    expect_refused(
        {"add without common_settings",
         {{"usb_modems", "\nconfig usb_modem 'usb_modem0'\n\toption provider_3G 'Northwind'\n\n"}},
         form_body(ADD),
         LIST_DAMAGED});

    // No count and no provider: the first add works, as it always did.
    const std::string dir = one_with(
        {{"usb_modems", "\nconfig common_settings 'common_settings'\n\n"}});
    const Response r = run_cgi(dir, "POST", "", form_body(ADD));
    EXPECT_NE(r.out.find(HEADING + ": @TR<<Settings saved>></h2>\n"), std::string::npos);
    EXPECT_EQ(
        read_file(dir + "/usb_modems"),
        "\nconfig common_settings 'common_settings'\n\toption modems_count '1'\n\n"
        "config usb_modem 'usb_modem0'\n\toption usb_protocol 'DHCP'\n"
        "\toption provider_3G 'Southern Data'\n\toption web_from_usb '0'\n"
        "\toption telnet_from_usb '0'\n\toption ftp_from_usb '0'\n\toption ssh_from_usb '0'\n\n");
    remove_dir(dir);
}

// The two packages are renamed into place one after the other: a crash in
// between must not leave the active name naming a provider not stored. The
// directory reports the order of the renames.
TEST(CgiCommitOrder, ActiveNameNeverNamesAMissingProvider)
{
    const std::vector<std::string> NETWORK_FIRST = {"network", "usb_modems"};
    const std::vector<std::string> USB_MODEMS_FIRST = {"usb_modems", "network"};
    const struct {
        const char* what;
        Fields fields;
        std::vector<std::string> renamed;
    } cases[] = {
        {"add made active: stored before it is active", ADD, USB_MODEMS_FIRST},
        {"delete of the active provider: inactive before it goes", DELETE, NETWORK_FIRST},
        {"active provider renamed, unticked",
         northwind_edited({{"provider_3G", "Renamed"}, {"active_provider", "<unticked>"}}),
         NETWORK_FIRST},
        {"active provider renamed, still active", northwind_edited({{"provider_3G", "Renamed"}}),
         USB_MODEMS_FIRST},
        {"edit that leaves the active name",
         northwind_edited({{"pppoe_mtu", "1400"}}),
         {"usb_modems"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = copy_config(DATA + "/fixtures/one");
        const int watch = watch_renames(dir);
        ASSERT_GE(watch, 0);
        const Response r = run_cgi(dir, "POST", "", form_body(c.fields));
        EXPECT_NE(r.out.find(HEADING + ": @TR<<Settings saved>></h2>\n"), std::string::npos);
        EXPECT_EQ(renamed_names(watch), c.renamed);
        remove_dir(dir);
    }
}
