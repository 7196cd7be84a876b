// The whole program under requests no browser of the page would send: NUL
// bytes, broken UTF-8, control characters, huge values, repeated names,
// multipart bodies, odd CGI variables, number texts that only look right,
// and requests that race each other. Whatever comes, the program exits 0,
// writes a complete page of the golden pages' markup only, leaves files
// that parse, and never writes what the page does not report as saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "cgi_runner.h"
#include "emulator.h"
#include "hostile_cases.h"
#include "page_markup.h"

namespace {

using namespace std::string_literals;

const std::string DATA = CGI_DATA_DIR;
const char* const HEADING = "<h2 style=\"margin-bottom:0.5em;\">@TR<<USB Modem Configuration>>";

// The store's show format, as other UCI tools print it.
std::string show_line(const std::string& num, const std::string& option, const std::string& value)
{
    std::string quoted = "'";
    for (char c : value)
        quoted += c == '\'' ? "'\\''"s : std::string(1, c);
    return "usb_modems.usb_modem" + num + "." + option + "=" + quoted + "'\n";
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// "" when every visible package file reads back with the store's own tool.
std::string unparsable_files(const std::string& dir)
{
    std::string bad;
    for (const std::string& name : visible_files(dir)) {
        const std::string cmd = "UCI_CONFIG_DIR='" + dir + "' " + built_program_command(UCI_SHOW) +
                                " '" + name + "' >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            bad += name + " ";
    }
    return bad;
}

std::string show(const std::string& dir, const std::string& package)
{
    std::string out;
    const std::string cmd = "UCI_CONFIG_DIR='" + dir + "' " + built_program_command(UCI_SHOW) +
                            " '" + package + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string stored_count(const std::string& dir)
{
    const std::string text = show(dir, "usb_modems");
    const std::string key = "usb_modems.common_settings.modems_count='";
    const size_t at = text.find(key);
    return at == std::string::npos
               ? ""
               : text.substr(at + key.size(), text.find('\'', at + key.size()) - at - key.size());
}

// Every visible file of `dir` equals its namesake in the fixture.
void expect_unchanged(const std::string& dir, const std::string& fixture)
{
    EXPECT_EQ(visible_files(dir), visible_files(fixture));
    for (const std::string& name : visible_files(fixture))
        EXPECT_EQ(first_difference(read_file(fixture + "/" + name), read_file(dir + "/" + name)),
                  "")
            << "package " << name << " changed";
}

// What holds for every request, whatever it carried.
void expect_sound_response(const Response& r)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(
        r.out.rfind("Content-Type: text/html; charset=UTF-8\nPragma: no-cache\n\n<!DOCTYPE html>\n",
                    0),
        0u);
    const std::string end = "</body></html>";
    EXPECT_TRUE(r.out.size() >= end.size() &&
                r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
        << "response cut short";
    static const FixedMarkup fixed(DATA + "/golden");
    EXPECT_EQ(fixed.foreign(r.out), "") << "markup that no golden page has";
}

// The number the closing script hands the editor: the saved provider's.
std::string saved_number(const std::string& out)
{
    const std::string key = "set_value('usb_modem_num', '";
    const size_t at = out.find(key);
    return at == std::string::npos
               ? "?"
               : out.substr(at + key.size(), out.find('\'', at + key.size()) - at - key.size());
}

struct Hostile : ::testing::TestWithParam<Case> {};

} // namespace

// Keeps the test names readable in CTest's listing (found by Case's namespace).
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(Hostile, SoundPageAndConfiguration)
{
    const Case& c = GetParam();
    const std::string fixture = DATA + "/fixtures/" + c.fixture;
    const std::string dir = copy_config(fixture);
    const Response r = run_cgi_env(dir, c.req.vars, c.req.input);
    expect_sound_response(r);
    EXPECT_EQ(unparsable_files(dir), "");
    if (!c.log.empty()) {
        EXPECT_NE(r.err.find(c.log), std::string::npos) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
    }

    const std::string h2_end = "</h2>\n";
    switch (c.outcome) {
    case Outcome::View:
        EXPECT_NE(r.out.find(HEADING + h2_end), std::string::npos) << "not a plain view";
        expect_unchanged(dir, fixture);
        break;
    case Outcome::NotSaved: {
        const std::string head = HEADING + ": @TR<<Settings not saved>>"s + h2_end +
                                 "<h3 class=\"warning\">";
        const size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << "not refused";
        const std::string warning = r.out.substr(at + head.size(),
                                                 r.out.find("</h3>\n", at) - at - head.size());
        EXPECT_NE(warning.find(c.message), std::string::npos) << warning;
        expect_unchanged(dir, fixture);
        break;
    }
    case Outcome::Saved: {
        ASSERT_NE(r.out.find(HEADING + ": @TR<<Settings saved>>"s + h2_end), std::string::npos)
            << "not saved";
        const std::string num = saved_number(r.out);
        const std::string text = show(dir, "usb_modems");
        for (const auto& [option, value] : c.stored) {
            if (value.empty())
                EXPECT_EQ(text.find("usb_modems.usb_modem" + num + "." + option + "="),
                          std::string::npos)
                    << option << " stored";
            else
                EXPECT_NE(text.find(show_line(num, option, value)), std::string::npos)
                    << option << " not stored as sent:\n"
                    << text;
        }
        break;
    }
    case Outcome::Deleted: {
        ASSERT_NE(r.out.find(HEADING + ": @TR<<Settings saved>>"s + h2_end), std::string::npos)
            << "not deleted";
        const std::string before = stored_count(fixture);
        EXPECT_EQ(stored_count(dir), std::to_string(std::stoi(before) - 1));
        break;
    }
    }
    remove_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(Cgi, Hostile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return info.param.name; });

namespace {

// Runs the requests at the same moment, one process each.
std::vector<Response> run_together(const std::string& dir, const std::vector<Req>& reqs)
{
    std::vector<Response> out(reqs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < reqs.size(); ++i)
        threads.emplace_back([&, i] { out[i] = run_cgi_env(dir, reqs[i].vars, reqs[i].input); });
    for (std::thread& t : threads)
        t.join();
    return out;
}

Req add(const std::string& name)
{
    return post({{"sbm", "1"},
                 {"del", ""},
                 {"usb_modem_num", ""},
                 {"provider_3G", name},
                 {"usb_protocol", "DHCP"}});
}

} // namespace

// Each request reads the count and the names after the one before it has
// written: no add is lost, no name doubled, no limit passed.
TEST(CgiConcurrent, AddsAtOnce)
{
    const struct {
        const char* what;
        const char* fixture;
        std::vector<std::string> names;
        size_t saved;
        const char* refusal;
    } cases[] = {
        {"distinct names", "empty", {"P0", "P1", "P2", "P3", "P4", "P5"}, 6, nullptr},
        {"one name", "one", {"Twin", "Twin", "Twin", "Twin"}, 1, "@TR<<This name already exists>>"},
        {"at the limit",
         "nine",
         {"L0", "L1", "L2", "L3"},
         1,
         "@TR<<Maximum count of providers is reached>>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = copy_config(DATA + "/fixtures/" + c.fixture);
        const std::string before = stored_count(dir);
        std::vector<Req> reqs;
        for (const std::string& name : c.names)
            reqs.push_back(add(name));
        size_t saved = 0;
        for (const Response& r : run_together(dir, reqs)) {
            expect_sound_response(r);
            if (r.out.find("@TR<<Settings saved>>") != std::string::npos)
                ++saved;
            else
                EXPECT_NE(r.out.find(c.refusal ? c.refusal : "<never>"), std::string::npos);
        }
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(unparsable_files(dir), "");
        EXPECT_EQ(stored_count(dir),
                  std::to_string((before.empty() ? 0 : std::stoi(before)) + c.saved));
        // Each saved add under a name of its own, and nothing besides.
        const std::string text = show(dir, "usb_modems");
        size_t stored = 0;
        for (const std::string& name : std::set<std::string>(c.names.begin(), c.names.end())) {
            const size_t n = count_of(text, ".provider_3G='" + name + "'\n");
            EXPECT_LE(n, 1u) << name;
            stored += n;
        }
        EXPECT_EQ(stored, c.saved);
        remove_dir(dir);
    }
}
