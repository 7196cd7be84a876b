// Simultaneous requests on one configuration: the program's read-modify-write
// of the provider count must be serialised, or two adds take the same slot.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/wait.h>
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

// A client that sends its body slowly, as a browser on a bad link or a
// server that does not buffer bodies: the request must not hold the
// packages' locks while it waits, or every view of the page waits with it.
TEST(CgiConcurrency, SlowBodyHoldsUpNoView)
{
    alarm(60);
    const std::string dir = copy_config(std::string(CGI_DATA_DIR) + "/fixtures/four");
    const std::string body = form_body({{"sbm", "1"}, {"del", "1"}, {"shown_provider", "Bravo"}});
    RunningCgi post = start_cgi(dir,
                                {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=POST",
                                 "QUERY_STRING=", "CONTENT_TYPE=application/x-www-form-urlencoded",
                                 "CONTENT_LENGTH=" + std::to_string(body.size())});
    ASSERT_GT(post.pid, 0);
    const size_t half = body.size() / 2;
    ASSERT_EQ(write(post.input, body.data(), half), static_cast<ssize_t>(half));
    // Once the program has taken the first half, it is reading the body.
    int unread = 1;
    for (int i = 0; i < 20000 && unread > 0; ++i) {
        ASSERT_EQ(ioctl(post.input, FIONREAD, &unread), 0);
        if (unread > 0)
            usleep(1000);
    }
    ASSERT_EQ(unread, 0) << "the program never read its body";

    const Response view = run_cgi(dir, "GET", "", "");
    EXPECT_EQ(view.status, 0);
    EXPECT_NE(view.out.find("{\nprovider_3G: \"Bravo\""), std::string::npos)
        << "not the list before the delete";
    // Had the waiting request held a lock, the view could only have ended
    // after it.
    EXPECT_EQ(waitpid(post.pid, nullptr, WNOHANG), 0) << "the view waited for the slow request";

    ASSERT_EQ(write(post.input, body.data() + half, body.size() - half),
              static_cast<ssize_t>(body.size() - half));
    const Response r = finish_cgi(post);
    alarm(0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("@TR<<Settings saved>>"), std::string::npos);
    const std::string want = std::string(CGI_DATA_DIR) + "/expected/delete_from_page";
    for (const std::string& name : visible_files(want))
        EXPECT_EQ(read_file(dir + "/" + name), read_file(want + "/" + name)) << name;
    remove_dir(dir);
}

} // namespace
