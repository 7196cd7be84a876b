// The response writer on real file descriptors: order, large output, flush at
// exit, interrupted and short writes, and a client that went away. Each case
// runs in a child process, since a failed writer stays failed.
#include "read_all.h"
#include "webform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// A response of varied piece sizes, some larger than any buffer.
std::string pattern(std::size_t pieces)
{
    std::string all;
    for (std::size_t i = 0; i < pieces; ++i) {
        std::size_t len = (i * 7919) % 5000 + (i % 17 == 0 ? 100000 : 0);
        for (std::size_t k = 0; k < len; ++k)
            all += static_cast<char>('a' + (i + k) % 26);
        all += '\n';
    }
    return all;
}

void echo_in_pieces(const std::string& all)
{
    for (std::size_t pos = 0; pos < all.size();) {
        std::size_t end = all.find('\n', pos) + 1;
        echo(std::string_view(all).substr(pos, end - pos));
        pos = end;
    }
}

[[noreturn]] void finish(bool ok, const char* what)
{
    if (!ok)
        std::fprintf(stderr, "failed: %s\n", what);
    std::_Exit(ok ? 0 : 1);
}

void on_alarm(int)
{}

} // namespace

TEST(OutputDeathTest, FlushedAtExitInCallOrder)
{
    std::fflush(stdout);
    flush_out();
    std::FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    const std::string all = pattern(120);
    EXPECT_EXIT(
        {
            dup2(fileno(tmp), 1);
            echo_in_pieces(all);
            echo("");
            echo("end");
            std::exit(0); // no flush_out: exit must write the rest
        },
        ::testing::ExitedWithCode(0), "");
    std::rewind(tmp);
    EXPECT_EQ(read_all(fileno(tmp)), all + "end");
    std::fclose(tmp);
}

namespace {

// A slow reader keeps the pipe full; a frequent signal without SA_RESTART
// interrupts the blocked writes, which then return early or fail with EINTR.
[[noreturn]] void write_through_interrupts()
{
    int p[2];
    if (pipe(p) != 0)
        finish(false, "pipe");
    const std::string all = pattern(400);
    std::string got;
    std::thread reader([&] {
        char buf[1000];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            got.append(buf, static_cast<size_t>(n));
            usleep(20);
        }
    });
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    sigaction(SIGALRM, &sa, nullptr);
    itimerval every{{0, 200}, {0, 200}};
    setitimer(ITIMER_REAL, &every, nullptr);
    dup2(p[1], 1);
    close(p[1]);
    echo_in_pieces(all);
    flush_out();
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    close(1);
    reader.join();
    finish(got == all, "bytes differ");
}

} // namespace

TEST(OutputDeathTest, InterruptedAndShortWritesLoseNothing)
{
    std::fflush(stdout);
    flush_out();
    EXPECT_EXIT(write_through_interrupts(), ::testing::ExitedWithCode(0), "");
}

TEST(OutputDeathTest, VanishedClientIsReportedOnceAndSurvived)
{
    std::fflush(stdout);
    flush_out();
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    EXPECT_EXIT(
        {
            int p[2];
            if (pipe(p) != 0)
                finish(false, "pipe");
            close(p[0]); // nobody will read the response
            dup2(p[1], 1);
            dup2(fileno(log), 2);
            echo(std::string(200000, 'x'));
            echo("more");
            flush_out();
            echo(std::string(100000, 'y'));
            // Pieces after the failure are dropped alike, in the buffer or not.
            form::field("row", "", true);
            form::field(std::string(100000, 'z'), "", true);
            std::exit(3); // still alive: SIGPIPE did not end the process
        },
        ::testing::ExitedWithCode(3), "");
    std::rewind(log);
    std::string text = read_all(fileno(log));
    std::fclose(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("Broken pipe"), std::string::npos) << text;
}

TEST(OutputDeathTest, EscapedAndNumberEchoesWriteWhatTheStringHelpersReturn)
{
    // Values that expand, at fill levels of the buffer from empty to one byte
    // short of full, so that each lands in the buffer or goes around it.
    const std::string values[] = {
        "",
        "plain",
        "<a href=\"x\">'&'</a>",
        "line\nfeed \\ \xE2\x80\xA8 caf\xC3\xA9 \xC3",
        std::string(40, '"'),
        std::string(3000, '<'),
    };
    const std::size_t fills[] = {0, 100, 65536 - 300, 65536 - 50, 65536 - 7, 65536 - 1};
    const int numbers[] = {0, 7, -42, 2147483647, -2147483647 - 1};
    std::string expected;
    for (std::size_t fill : fills) {
        expected += std::string(fill, '.');
        for (const std::string& v : values)
            expected += safe_html(v) + "|" + esc_quotes(v) + "|";
        for (int n : numbers)
            expected += int_to_str(n) + "|";
    }
    std::fflush(stdout);
    flush_out();
    std::FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    EXPECT_EXIT(
        {
            dup2(fileno(tmp), 1);
            for (std::size_t fill : fills) {
                flush_out();
                echo(std::string(fill, '.'));
                for (const std::string& v : values) {
                    echo_safe_html(v);
                    echo("|");
                    echo_esc_quotes(v);
                    echo("|");
                }
                for (int n : numbers) {
                    echo_int(n);
                    echo("|");
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::rewind(tmp);
    EXPECT_EQ(read_all(fileno(tmp)), expected);
    std::fclose(tmp);
}

// A piece whose parts outgrow the room left, wherever the buffer stands:
// every part lands once, in order, and nothing is written past the room (the
// sanitizer build sees to that).
TEST(OutputDeathTest, PiecesThatOutgrowTheirRoomMoveWhole)
{
    const std::string values[] = {"", "a", std::string(300, '"'), std::string(70000, '<')};
    const std::size_t fills[] = {0, 65536 - 400, 65536 - 20, 65536 - 1};
    std::string expected;
    for (std::size_t fill : fills) {
        expected += std::string(fill, '.');
        for (const std::string& v : values) {
            expected += "<" + safe_html(v) + "|" + esc_quotes(v) + "|" + v + "|-12|7>";
            // A text made alongside, appended after the piece.
            expected += "[" + std::string(3 * v.size(), 'x') + "]";
        }
    }
    std::fflush(stdout);
    flush_out();
    std::FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    EXPECT_EXIT(
        {
            dup2(fileno(tmp), 1);
            for (std::size_t fill : fills) {
                flush_out();
                echo(std::string(fill, '.'));
                for (const std::string& v : values) {
                    Piece text = put(begin_text(), "[");
                    Piece p = put(begin_write(), "<", SafeHtml{v}, "|");
                    p = put(p, EscQuotes{v}, "|", v);
                    for (int i = 0; i < 3; ++i)
                        text = put(text, std::string(v.size(), 'x'));
                    end_write(put(p, "|", -12, "|", 7, ">"));
                    // A view with no data at all copies nothing.
                    end_write(put(text, std::string_view(), "]"));
                    echo(std::string_view());
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::rewind(tmp);
    EXPECT_EQ(read_all(fileno(tmp)), expected);
    std::fclose(tmp);
}
