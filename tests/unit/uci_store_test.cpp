// What the program relies on: values round-trip, changes are visible at
// once, and calls that would break a file do nothing.
#include "uci.h"
#include "uci_fixture.h"

#include <functional>

#include <sys/file.h>
#include <vector>

namespace {

using UciStore = UciDir;

// Uses Uci as a program does: load a package, read and change it, then look at the file once the
// object is gone. Several tests keep the Uci in an inner block and check bytes(), inode() or
// listing() after it, to see what was written by then and what was left alone. Changes need load()
// first, while get() and get_options() also read a package on demand.
std::string all_bytes()
{
    std::string s;
    // Starts at 1 because a value with a NUL is refused. The counter is an int, since no char type
    // can be relied on to reach 256 and end the loop.
    for (int c = 1; c < 256; ++c)
        s += static_cast<char>(c);
    return s;
}

// Adds whole lines of 31 bytes until 4096 is reached, which takes 133 of them and gives 4123
// bytes. Each line holds both quotes, a backslash, a TAB, # and ;.
std::string big_text()
{
    std::string s;
    while (s.size() < 4096)
        s += "line 'one' \"two\" \\three\t#four;\n";
    return s;
}

TEST_F(UciStore, TrickyValuesRoundTrip)
{
    // Each value holds something that means more than itself in a file: quotes, backslashes, line
    // ends, comment signs, separators or blanks at the edges.
    const std::string values[] = {
        "",
        " ",
        "  blanks around  ",
        "'",
        "''",
        "it's",
        "\"",
        "say \"hi\"",
        "\\",
        "C:\\dir\\",
        "\\'\\",
        "\n",
        "a\nb",
        "\r\n",
        "trailing\\\n",
        "\t",
        "#",
        "# not a comment",
        "a#b",
        ";",
        "a;option q b",
        "a ; b",
        "\xc3\xa9t\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80",
        big_text(),
        all_bytes(),
    };
    const size_t n = sizeof values / sizeof values[0];
    {
        Uci u;
        ASSERT_TRUE(u.load("p"));
        ASSERT_TRUE(u.section_set("p", "s", "t"));
        for (size_t i = 0; i < n; ++i) {
            // The option is named after the index, v0, v1 and so on, so the second loop can find
            // each value again.
            ASSERT_TRUE(u.set("p", "s", "v" + std::to_string(i), values[i]));
            EXPECT_EQ(u.get("p", "s", "v" + std::to_string(i)), values[i]) << i;
        }
    }
    // v0 is the empty value. get() gives "" for an absent option too, so only the text of the file
    // shows that the line was written.
    EXPECT_NE(bytes("p").find("\toption v0 ''\n"), std::string::npos);
    // A new object has nothing in memory, so these values come from the file.
    Uci u;
    ASSERT_TRUE(u.load("p"));
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(u.get("p", "s", "v" + std::to_string(i)), values[i]) << i;
}

// A refused change, whichever, drops the request's changes in every
// package: the object reads the files again, refuses every later change,
// and writes nothing, at a commit or at its end.
TEST_F(UciStore, ARefusedChangeDropsTheRequestsChanges)
{
    const std::string original = "\nconfig t 's'\n\toption a '1'\n\nconfig t 'u'\n\n";
    const std::function<bool(Uci&)> refused[] = {
        [](Uci& u) { return u.set("p", "s", "a", std::string("x\0y", 3)); },
        [](Uci& u) { return u.set("p", "nope", "a", "x"); },
        [](Uci& u) { return u.set("tulvo", "general", "firmware_name", "x"); },
        [](Uci& u) { return u.del("p", "s", "a-b"); },
        [](Uci& u) { return u.section_set("p", "z", "a b"); },
        [](Uci& u) { return u.section_del("other", "s"); },
        [](Uci& u) { return u.section_ren("p", "s", "u"); },
        [](Uci& u) { return u.section_ren("p", "nope", "z"); },
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        put("p", original);
        put("q", original);
        {
            Uci u;
            ASSERT_TRUE(u.load("p"));
            ASSERT_TRUE(u.load("q"));
            EXPECT_TRUE(u.set("p", "s", "a", "2"));
            EXPECT_TRUE(u.section_set("q", "n", "t"));
            EXPECT_FALSE(refused[i](u)) << i;
            EXPECT_EQ(u.get("p", "s", "a"), "1") << i;
            EXPECT_FALSE(u.section_exists("q", "n")) << i;
            EXPECT_FALSE(u.set("p", "s", "a", "3")) << i;
            EXPECT_EQ(u.get("p", "s", "a"), "1") << i;
            EXPECT_FALSE(u.commit()) << i;
        }
        EXPECT_EQ(bytes("p"), original) << i;
        EXPECT_EQ(bytes("q"), original) << i;
    }
}

TEST_F(UciStore, ChangesAreVisibleBeforeTheyAreWritten)
{
    put("p", "config t 'a'\n\toption x '1'\n\tlist l 'i'\n\tlist l 'j k'\n"
             "config t 'b'\n\toption y '2'\n");
    Uci u;
    ASSERT_TRUE(u.load("p"));
    EXPECT_EQ(u.get("p", "a", "l"), "i j k"); // a list joins its items with one space
    // set() on a list replaces all its items by one plain value.
    EXPECT_TRUE(u.set("p", "a", "l", "plain"));
    EXPECT_EQ(u.get("p", "a", "l"), "plain");
    EXPECT_TRUE(u.del("p", "a", "x"));
    EXPECT_EQ(u.get("p", "a", "x"), "");
    EXPECT_TRUE(u.del("p", "a", "x")); // absent: no error
    // The options move with the section: the new name reads y, the old one nothing.
    EXPECT_TRUE(u.section_ren("p", "b", "c"));
    EXPECT_EQ(u.get("p", "b", "y"), "");
    EXPECT_EQ(u.get("p", "c", "y"), "2");
    EXPECT_TRUE(u.section_del("p", "a"));
    EXPECT_EQ(u.get("p", "a", "l"), "");
    // Adding a deleted section again starts it empty. The old l must not come back.
    EXPECT_TRUE(u.section_set("p", "a", "t"));
    EXPECT_EQ(u.get("p", "a", "l"), "");
}

TEST_F(UciStore, ExistingSectionKeepsTypeAndOptions)
{
    put("p", "\nconfig old 's'\n\toption a '1'\n\n");
    {
        Uci u;
        u.load("p");
        // Succeeds because the section is there, but the type "new" is not applied, as the
        // unchanged bytes below show.
        EXPECT_TRUE(u.section_set("p", "s", "new"));
        EXPECT_EQ(u.get("p", "s", "a"), "1");
    }
    EXPECT_EQ(bytes("p"), "\nconfig old 's'\n\toption a '1'\n\n");
}

// Each of these would make the file unreadable or touch the wrong thing:
// nothing changes, nothing is written.
TEST_F(UciStore, BadNamesAndRefusedCallsAreNoOps)
{
    const std::string original = "\nconfig t 's'\n\toption a '1'\n\nconfig t 'u'\n\n";
    put("p", original);
    // A file replaced by a new one with the same text would pass the comparison of bytes, but not
    // that of inode numbers.
    const ino_t before = inode("p");
    const std::string bad_names[] = {"", "a-b", "a.b", "a b", "a'b", "\xc3\xa9", "a\n", "@t[0]"};
    // Types are held to more here than in the reader, which accepts 'a#b=c' from a file.
    const std::string bad_types[] = {"", "a b", "a.b", "a'b", "a#b", "a;b", "a\\b", "a\"b"};
    {
        Uci u;
        ASSERT_TRUE(u.load("p"));
        for (const std::string& n : bad_names) {
            EXPECT_FALSE(u.set("p", n, "a", "x")) << n;
            EXPECT_FALSE(u.set("p", "s", n, "x")) << n;
            EXPECT_FALSE(u.del("p", n, "a")) << n;
            EXPECT_FALSE(u.del("p", "s", n)) << n;
            EXPECT_FALSE(u.section_set("p", n, "t")) << n;
            EXPECT_FALSE(u.section_del("p", n)) << n;
            EXPECT_FALSE(u.section_ren("p", "s", n)) << n;
            EXPECT_FALSE(u.section_ren("p", n, "z")) << n;
        }
        for (const std::string& t : bad_types)
            EXPECT_FALSE(u.section_set("p", "z", t)) << t;
        EXPECT_FALSE(u.section_ren("p", "s", "u"));    // onto an existing name
        EXPECT_FALSE(u.section_ren("p", "nope", "z")); // nothing to rename
        EXPECT_FALSE(u.set("p", "nope", "a", "x"));    // no such section
        EXPECT_EQ(u.get("p", "nope", "a"), "");
        EXPECT_EQ(u.get("p", "s", "a"), "1");
        EXPECT_EQ(u.get("p", "u", "a"), "");
    }
    EXPECT_EQ(bytes("p"), original);
    EXPECT_EQ(inode("p"), before);
}

TEST_F(UciStore, BadPackageNamesTouchNothing)
{
    mkdir(path("sub").c_str(), 0755);
    // A real file behind the name sub/q, so a slash let through would find something to read or
    // lock.
    put("sub/q", "config t 's'\n");
    const std::string names[] = {"", ".", "..", "../x", "sub/q", "a.b", "a b", ".p"};
    {
        Uci u;
        for (const std::string& n : names) {
            EXPECT_FALSE(u.load(n)) << n;
            EXPECT_FALSE(u.section_set(n, "s", "t")) << n;
            EXPECT_EQ(u.get(n, "s", "a"), "") << n;
        }
    }
    EXPECT_EQ(listing(true), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(bytes("sub/q"), "config t 's'\n");
}

// Only load() makes a package writable; tulvo-style reads need none.
TEST_F(UciStore, UnloadedPackageIsReadOnlyAndNotLocked)
{
    put("tulvo", "config general 'general'\n\toption firmware_name 'fw 1.0'\n");
    {
        Uci u;
        EXPECT_EQ(u.get("tulvo", "general", "firmware_name"), "fw 1.0");
        // The shared lock is gone already: another process may write.
        EXPECT_EQ(in_child([&] {
                      // The child opens the file itself, so its lock is separate from one held by
                      // the parent. LOCK_NB makes a conflict fail at once instead of waiting, and
                      // a failed open also ends as 1.
                      int fd = open(path("tulvo").c_str(), O_RDONLY);
                      _exit(flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
                  }),
                  0);
        EXPECT_FALSE(u.set("tulvo", "general", "firmware_name", "x"));
        EXPECT_FALSE(u.section_set("other", "s", "t"));
        EXPECT_EQ(u.get("missing", "s", "o"), "");
    }
    // Neither the refused change to "other" nor the read of "missing" may create a file.
    EXPECT_EQ(listing(true), std::vector<std::string>{"tulvo"});
}

// Reading a section's options at once reads what get() reads, for every
// option and every kind of absence, on demand or loaded and changed.
TEST_F(UciStore, GetOptionsReadsWhatGetReads)
{
    put("p", "config t 's'\n\toption a '1'\n\tlist l 'x'\n\tlist l 'y z'\n\toption e ''\n"
             "config t 'r'\n\toption a 'other'\n");
    // Not in file order, with one name asked twice and with absent, invalid and empty names in
    // between, so each result must land at its own index.
    const std::string_view names[] = {"l", "a", "missing", "e", "bad-name", "", "a"};
    const std::size_t n = std::size(names);
    const std::pair<std::string, std::string> places[] = {
        {"p", "s"},        {"p", "r"},      {"p", "nosuch"}, {"p", ""},
        {"p", "bad-name"}, {"nosuch", "s"}, {"bad/pkg", "s"}};
    Uci u;
    // Round 0 reads on demand. The load() and set() at its end make round 1 read a loaded and
    // changed package.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [pkg, sec] : places) {
            // Fresh strings for each place, so a value left from the one before cannot pass for a
            // result.
            std::string values[n];
            u.get_options(pkg, sec, names, n, values);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(values[i], u.get(pkg, sec, std::string(names[i])))
                    << pkg << "." << sec << "." << names[i] << " round " << round;
        }
        ASSERT_TRUE(u.load("p"));
        ASSERT_TRUE(u.set("p", "s", "a", "changed"));
    }
    std::string values[n];
    u.get_options("p", "s", names, n, values);
    // Fixed values as well, since the loop above would also pass if both ways of reading were
    // wrong alike.
    EXPECT_EQ(values[0], "x y z");
    EXPECT_EQ(values[1], "changed");
    EXPECT_EQ(values[2], "");
}

// Names of every length up to 20 that differ in one byte only, as options
// and as sections: each reads its own value, and an absent neighbour reads
// nothing, whether asked alone or with the others.
TEST_F(UciStore, NamesDifferingInOneByteStayApart)
{
    std::vector<std::string> names;
    // Length 2 gives aa, ba and ab. Over all lengths that makes 230 different names.
    for (size_t len = 1; len <= 20; ++len) {
        names.push_back(std::string(len, 'a'));
        for (size_t at = 0; at < len; ++at) {
            names.push_back(std::string(len, 'a'));
            names.back()[at] = 'b';
        }
    }
    std::string text = "config t 's'\n";
    // Each name is an option in s, and below also a section, with itself as the value, so a mix-up
    // shows which name was hit.
    for (const std::string& n : names)
        text += "\toption " + n + " '" + n + "'\n";
    for (const std::string& n : names)
        text += "config t '" + n + "'\n\toption v '" + n + "'\n";
    put("p", text);
    Uci u;
    ASSERT_TRUE(u.load("p"));
    // Asks in the reverse of the file's order. The views point into names, which must not change
    // while they are used.
    std::vector<std::string_view> asked(names.rbegin(), names.rend());
    std::vector<std::string> values(asked.size());
    u.get_options("p", "s", asked.data(), asked.size(), values.data());
    for (size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(values[i], asked[i]);
    for (const std::string& n : names) {
        EXPECT_EQ(u.get("p", "s", n), n);
        EXPECT_EQ(u.get("p", n, "v"), n);
        std::string absent = n;
        // No name contains a c, so this one is surely absent, yet it differs from a present one in
        // the last byte only: aa becomes ac.
        absent.back() = 'c';
        EXPECT_EQ(u.get("p", "s", absent), "");
        EXPECT_EQ(u.get("p", absent, "v"), "");
    }
}

TEST_F(UciStore, LoadAfterOnDemandReadMakesItWritable)
{
    put("p", "config t 's'\n\toption a '1'\n");
    {
        Uci u;
        EXPECT_EQ(u.get("p", "s", "a"), "1");
        // Changes the file behind u after the first read. load() must read it again, or a later
        // write would bring back the old 1.
        put("p", "config t 's'\n\toption a '2'\n");
        ASSERT_TRUE(u.load("p"));
        EXPECT_EQ(u.get("p", "s", "a"), "2");
        EXPECT_TRUE(u.set("p", "s", "b", "3"));
    }
    // The written layout is exact: a blank line before and after the section, TABs and single
    // quotes, with the new option last.
    EXPECT_EQ(bytes("p"), "\nconfig t 's'\n\toption a '2'\n\toption b '3'\n\n");
}

TEST_F(UciStore, SecondLoadKeepsChanges)
{
    {
        Uci u;
        // There is no file yet. load() still succeeds, and the file appears with the first change.
        ASSERT_TRUE(u.load("p"));
        u.section_set("p", "s", "t");
        u.set("p", "s", "a", "1");
        // Reading the file again here would lose the change, which is not yet checked to be on
        // disk.
        ASSERT_TRUE(u.load("p"));
        EXPECT_EQ(u.get("p", "s", "a"), "1");
    }
    EXPECT_EQ(bytes("p"), "\nconfig t 's'\n\toption a '1'\n\n");
}

} // namespace

namespace {

// A package is bounded at 16 MiB: a larger file is damaged, never
// overwritten, and a change that would make one is not written.
TEST_F(UciStore, APackageOverSixteenMiBIsRefused)
{
    const size_t max = size_t(16) << 20;
    const std::string head = "config t 's'\n\toption a '1'\n";
    const std::string big = head + "#" + std::string(max - head.size(), 'x') + "\n";
    put("p", big);
    put("q", "config t 's'\n");
    std::string err;
    {
        StderrCapture cap;
        Uci u;
        EXPECT_FALSE(u.load("p"));
        EXPECT_FALSE(u.lock_failed("p"));
        EXPECT_EQ(u.get("p", "s", "a"), "");
        ASSERT_TRUE(u.load("q"));
        EXPECT_TRUE(u.set("q", "s", "v", std::string(max, 'v')));
        EXPECT_FALSE(u.commit());
        err = cap.text();
    }
    EXPECT_EQ(bytes("p"), big);
    EXPECT_EQ(bytes("q"), "config t 's'\n");
    EXPECT_NE(err.find(path("p") + ": larger than 16 MiB"), std::string::npos) << err;
    EXPECT_NE(err.find(path("q") + ": cannot write: larger than 16 MiB"), std::string::npos) << err;
}

} // namespace

namespace {

// The section index across many removals and renames: every section is
// found, under its new name only, and the file says the same.
TEST_F(UciStore, ManySectionsRemovedAndRenamedStayFound)
{
    const int n = 300;
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "config t 's" + std::to_string(i) + "'\n\toption v '" + std::to_string(i) + "'\n";
    put("p", text);
    std::vector<int> where(n); // the number in each section's name now; -1: removed
    for (int i = 0; i < n; ++i)
        where[i] = i;
    {
        Uci u;
        ASSERT_TRUE(u.load("p"));
        for (int i = 0; i < n; i += 3) {
            ASSERT_TRUE(u.section_del("p", "s" + std::to_string(i)));
            where[i] = -1;
        }
        for (int i = 1; i < n; i += 3) {
            ASSERT_TRUE(u.section_ren("p", "s" + std::to_string(i), "s" + std::to_string(i + n)));
            where[i] = i + n;
        }
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(u.section_exists("p", "s" + std::to_string(i)), where[i] == i) << i;
            if (where[i] >= 0) {
                EXPECT_EQ(u.get("p", "s" + std::to_string(where[i]), "v"), std::to_string(i)) << i;
            }
        }
    }
    Uci again;
    ASSERT_TRUE(again.load("p"));
    for (int i = 0; i < n; ++i) {
        if (where[i] >= 0) {
            EXPECT_EQ(again.get("p", "s" + std::to_string(where[i]), "v"), std::to_string(i)) << i;
        }
    }
}

} // namespace
