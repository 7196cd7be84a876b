// Writes the whole-request fuzz target's seeds into a directory: every
// hostile-input case on its fixture, and the page's own requests (view,
// add, edit, delete, an add on a full disk or with a damaged package) on
// every fixture.
#include "cgi_runner.h"
#include "hostile_cases.h"
#include "program_input.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>

namespace {

// Seeds beyond this are the limit cases; mutating them is slow and finds
// nothing the limit itself does not.
const size_t MAX_SEED = 8192;

// Root of the test data. Its fixtures directory is listed in main and read by fixture_packages, so
// both must agree on this one path.
std::string data_dir = CGI_DATA_DIR;

// Keys each file's text by its bare file name, which is the package name main uses when it damages
// one. A fixture without a given package simply has no entry for it.
std::map<std::string, std::string> fixture_packages(const std::string& fixture)
{
    std::map<std::string, std::string> out;
    const std::string dir = data_dir + "/fixtures/" + fixture;
    for (const std::string& name : visible_files(dir))
        out[name] = read_file(dir + "/" + name);
    return out;
}

ProgramInput from_request(const Req& req, const std::string& fixture)
{
    ProgramInput in;
    for (const std::string& v : req.vars) {
        // Only the first '=' splits, so "QUERY_STRING=a=b" gives the value "a=b". Without one,
        // substr(0, npos) takes the whole string as the name and the value is empty.
        const size_t eq = v.find('=');
        in.vars.emplace_back(v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1));
    }
    // An empty input leaves the body unset, which the optional keeps distinct from a body that is
    // present but empty.
    if (!req.input.empty())
        in.body = req.input;
    in.packages = fixture_packages(fixture);
    return in;
}

// The limit applies to the encoded text, packages included, so a small request on a large fixture
// can be left out without a message. A text of exactly 8192 bytes is still written.
void write_seed(const std::string& dir, const std::string& name, const ProgramInput& in)
{
    const std::string text = encode_input(in);
    if (text.size() > MAX_SEED)
        return;
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    // The close is checked as well, because buffered bytes may reach the disk only then and a full
    // disk can show up there first. Any failure ends the program, so no later seed is written.
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: program_seeds DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    for (const Case& c : hostile_cases())
        write_seed(out, "hostile_" + c.name, from_request(c.req, c.fixture));

    // The empty usb_modem_num makes this an add. The values hold markup, both kinds of quote and a
    // backslash, so the seeds start out with text that needs escaping.
    const Fields add = {{"sbm", "1"},
                        {"del", ""},
                        {"usb_modem_num", ""},
                        {"provider_3G", "New <b>\"one\"</b>"},
                        {"active_provider", "1"},
                        {"usb_protocol", "PPPoE"},
                        {"pppoe_user", "u"},
                        {"pppoe_psw_encrypted", "p'w"},
                        {"pppoe_psw_encrypted_changed", "1"},
                        {"pppoe_sname", "S"},
                        {"pppoe_mtu", "1400"},
                        {"additional_params", "a \\ b"},
                        {"called_number", "*99#"},
                        {"web_from_usb", "1"}};
    DIR* d = opendir((data_dir + "/fixtures").c_str());
    // When the directory did not open, the condition is null at once and readdir is not called;
    // the closedir below is guarded for the same reason.
    while (const dirent* e = d ? readdir(d) : nullptr) {
        const std::string fixture = e->d_name;
        if (fixture[0] == '.')
            continue;
        write_seed(out, fixture + "_view", from_request(get(""), fixture));
        write_seed(out, fixture + "_add", from_request(post(add), fixture));
        write_seed(out, fixture + "_edit", from_request(post(northwind_edited()), fixture));
        write_seed(out, fixture + "_delete",
                   from_request(post(northwind_edited({{"del", "0"}})), fixture));
        write_seed(
            out, fixture + "_delete_shown",
            from_request(post(northwind_edited({{"del", "0"}, {"shown_provider", "Northwind"}})),
                         fixture));
        write_seed(
            out, fixture + "_edit_shown",
            from_request(post(northwind_edited({{"shown_provider", "Northwind"}})), fixture));
        ProgramInput full = from_request(post(add), fixture);
        // Differs from the plain add only in that the first fsync of a file fails.
        full.fail_sync = 1;
        write_seed(out, fixture + "_add_disk_full", full);
        for (const char* package : PACKAGES) {
            ProgramInput damaged = from_request(post(add), fixture);
            // One package is damaged per seed, the others stay whole. If the fixture lacks the
            // package, operator[] creates it, holding just this line with its unclosed quote.
            damaged.packages[package] += "config broken 'section\n";
            // Without this mark the line that does not parse would be left out when the input is
            // laid down, and the damage would be gone.
            damaged.raw.insert(package);
            write_seed(out, fixture + "_add_damaged_" + package, damaged);
        }
    }
    if (d)
        closedir(d);
    return 0;
}
