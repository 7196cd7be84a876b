// Simultaneous requests on one configuration: the program's read-modify-write
// of the provider count must be serialised, or two adds take the same slot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cgi_runner.h"

namespace {

// The values of `option NAME` in each `config TYPE 'NAME'` block, by section.
std::vector<std::pair<std::string, std::string>>
sections_with(const std::string& text, const std::string& type, const std::string& option)
{
    std::vector<std::pair<std::string, std::string>> out;
    // The leading newline ties the match to a line start, and the space and quote after the type
    // keep a longer type name from matching.
    const std::string head = "\nconfig " + type + " '";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t name_start = at + head.size();
        const size_t name_end = text.find('\'', name_start);
        // For the last block find gives npos, the largest size_t, so min falls back to the end of
        // the text.
        const size_t block_end = std::min(text.find("\nconfig ", name_start), text.size());
        // Cutting the block before the next config line keeps an option missing here from being
        // taken from a later section.
        const std::string block = text.substr(name_end, block_end - name_end);
        const std::string line = "\toption " + option + " '";
        const size_t v = block.find(line);
        std::string value = "<none>";
        if (v != std::string::npos) {
            const size_t from = v + line.size();
            value = block.substr(from, block.find('\'', from) - from);
        }
        out.emplace_back(text.substr(name_start, name_end - name_start), value);
    }
    return out;
}

TEST(CgiConcurrency, TenSimultaneousAddsFromEmpty)
{
    alarm(60); // a lock that is never released fails the test instead of hanging it
    const std::string dir = copy_config("");
    // Ten fills the store exactly: the last add served reads a count of 9, the highest that still
    // admits a new provider.
    const int adds = 10;
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<Response> responses(adds);
    std::vector<std::thread> threads;
    for (int n = 0; n < adds; ++n)
        threads.emplace_back([&, n] {
            // The empty usb_modem_num makes this an add; the plus sign decodes to a space, so n =
            // 3 stores "Add 3".
            responses[n] = run_cgi(dir, "POST", "",
                                   "sbm=1&del=&usb_modem_num=&provider_3G=Add+" +
                                       std::to_string(n) + "&usb_protocol=DHCP");
        });
    for (std::thread& t : threads)
        t.join();
    // A pending alarm would otherwise kill whatever test runs next in this process.
    alarm(0);

    for (int n = 0; n < adds; ++n) {
        SCOPED_TRACE("add " + std::to_string(n));
        EXPECT_EQ(responses[n].status, 0);
        EXPECT_EQ(responses[n].err, "");
        EXPECT_NE(responses[n].out.find("@TR<<Settings saved>>"), std::string::npos);
    }
    const std::string modems = read_file(dir + "/usb_modems");
    // Two adds that both read 4 would both write 5, leaving the final count below 10.
    EXPECT_NE(modems.find("\nconfig common_settings 'common_settings'\n"
                          "\toption modems_count '10'\n"),
              std::string::npos)
        << modems;
    const auto found = sections_with(modems, "usb_modem", "provider_3G");
    // Fatal on mismatch, since the loop below indexes found up to adds - 1.
    ASSERT_EQ(found.size(), static_cast<size_t>(adds)) << modems;
    std::set<std::string> providers;
    for (int n = 0; n < adds; ++n) {
        EXPECT_EQ(found[n].first, "usb_modem" + std::to_string(n));
        providers.insert(found[n].second);
    }
    // Which add gets which number depends on scheduling, so names are compared as a set; a lost or
    // doubled one leaves fewer than ten.
    std::set<std::string> want;
    for (int n = 0; n < adds; ++n)
        want.insert("Add " + std::to_string(n));
    EXPECT_EQ(providers, want) << modems;
    for (const std::string& name : visible_files(dir))
        EXPECT_TRUE(name == "network" || name == "usb_modems") << name;
    remove_dir(dir);
}

} // namespace
