// Files on disk: modes, views that change nothing, failed writes, locking
// against other processes.
#include "renames.h"
#include "uci.h"
#include "uci_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>

namespace {

// Bit n set: the n-th rename (from 1) since renames was last zeroed fails
// with EPERM, as in a sticky directory holding another user's file.
unsigned fail_renames;
unsigned renames;

} // namespace

// Stands in for the C library's, so that a commit can meet a rename that
// fails after another one succeeded.
extern "C" int rename(const char* from, const char* to)
{
    if (++renames < 32 && (fail_renames & (1u << renames))) {
        errno = EPERM;
        return -1;
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

using UciDisk = UciDir;

mode_t mode_of(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// True when another process could take the lock on p right now.
bool lock_free(const std::string& p)
{
    return in_child([&] {
               int fd = open(p.c_str(), O_RDONLY);
               _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
           }) == 0;
}

TEST_F(UciDisk, NewFileIs0600AndExistingModeIsKept)
{
    put("old", "config t 's'\n", 0640);
    umask(022);
    {
        Uci u;
        u.load("new");
        u.section_set("new", "s", "t");
        u.load("old");
        u.set("old", "s", "a", "1");
    }
    EXPECT_EQ(mode_of(path("new")), 0600u);
    EXPECT_EQ(mode_of(path("old")), 0640u);
    EXPECT_EQ(bytes("old"), "\nconfig t 's'\n\toption a '1'\n\n");
}

// A page view: loads, reads, calls that change nothing. The directory's
// visible files stay exactly as they were, none is rewritten.
TEST_F(UciDisk, ViewLeavesFilesUntouched)
{
    const std::string net = "# hand made\nconfig common_settings common_settings\n"
                            "\toption provider_3G \"X\"\n";
    put("network", net);
    const ino_t ino = inode("network");
    {
        Uci u;
        u.load("network");
        u.load("usb_modems");
        EXPECT_EQ(u.get("network", "common_settings", "provider_3G"), "X");
        EXPECT_EQ(u.get("usb_modems", "common_settings", "modems_count"), "");
        EXPECT_EQ(u.get("tulvo", "general", "firmware_name"), "");
        u.set("network", "common_settings", "provider_3G", "X");
        u.section_set("network", "common_settings", "common_settings");
        u.del("network", "common_settings", "absent");
        u.section_del("network", "absent");
    }
    EXPECT_EQ(listing(), std::vector<std::string>{"network"});
    EXPECT_EQ(bytes("network"), net);
    EXPECT_EQ(inode("network"), ino);
}

// Only a package whose content changed is written; changed and changed back
// counts as unchanged.
TEST_F(UciDisk, OnlyChangedPackagesAreWritten)
{
    put("p", "\nconfig t 's'\n\toption a '1'\n\n");
    put("q", "config t s # not in reference layout\n");
    put("r", "config t s\n");
    const ino_t p = inode("p"), q = inode("q"), r = inode("r");
    {
        Uci u;
        u.load("p");
        u.load("q");
        u.load("r");
        u.set("p", "s", "a", "2");
        u.set("p", "s", "a", "1");
        u.set("r", "s", "a", "1");
    }
    EXPECT_EQ(inode("p"), p);
    EXPECT_EQ(inode("q"), q);
    EXPECT_EQ(bytes("q"), "config t s # not in reference layout\n");
    EXPECT_NE(inode("r"), r);
    EXPECT_EQ(bytes("r"), "\nconfig t 's'\n\toption a '1'\n\n");
}

struct Failure {
    const char* what;
    void (*arrange)();
};

// The write cannot complete: the old file stays byte for byte, no temporary
// is left behind, one line goes to standard error and none to standard output.
TEST_F(UciDisk, FailedWriteKeepsOldFile)
{
    const Failure failures[] = {
        {"disk full",
         [] {
             signal(SIGXFSZ, SIG_IGN);
             struct rlimit rl = {100, 100};
             setrlimit(RLIMIT_FSIZE, &rl);
         }},
        {"read-only directory",
         [] {
             // root writes anywhere: drop to an ordinary user for this one.
             chmod(getenv("UCI_CONFIG_DIR"), 0500);
             if (geteuid() == 0 && setuid(65534) != 0)
                 _exit(2);
         }},
        {"no temporary file",
         [] {
             int top = dup(0);
             close(top);
             struct rlimit rl = {static_cast<rlim_t>(top), static_cast<rlim_t>(top)};
             setrlimit(RLIMIT_NOFILE, &rl);
         }},
    };
    const std::string original = "config t 's'\n\toption a 'old'\n";
    for (const Failure& f : failures) {
        put("p", original);
        put("err", "");
        put("out", "");
        int status = in_child([&] {
            int err = open(path("err").c_str(), O_WRONLY);
            int out = open(path("out").c_str(), O_WRONLY);
            dup2(err, 2);
            dup2(out, 1);
            close(err);
            close(out);
            Uci* u = new Uci;
            u->load("p");
            f.arrange();
            u->set("p", "s", "a", std::string(200, 'x'));
            delete u;
        });
        EXPECT_EQ(status, 0) << f.what;
        EXPECT_EQ(bytes("p"), original) << f.what;
        EXPECT_EQ(listing(true), (std::vector<std::string>{"err", "out", "p"})) << f.what;
        std::string err = bytes("err");
        EXPECT_EQ(err.rfind("uci: " + path("p") + ": cannot write: ", 0), 0u) << f.what << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << f.what << err;
        EXPECT_EQ(bytes("out"), "") << f.what;
        chmod(dir_.c_str(), 0700);
    }
}

// A file that exists but cannot be read is not a missing package: reading it
// as empty and saving would wipe the settings it holds.
TEST_F(UciDisk, UnreadableFileIsNeverReplaced)
{
    const std::string original = "config t 's'\n\toption a 'old'\n";
    put("p", original, 0600);
    chmod(dir_.c_str(), 0777);
    put("err", "");
    int status = in_child([&] {
        int err = open(path("err").c_str(), O_WRONLY);
        dup2(err, 2);
        close(err);
        if (geteuid() == 0 ? setuid(65534) != 0 : chmod(path("p").c_str(), 0) != 0)
            _exit(2);
        {
            Uci u;
            EXPECT_FALSE(u.load("p"));
            EXPECT_FALSE(u.section_set("p", "s", "t"));
            EXPECT_FALSE(u.set("p", "s", "a", "new"));
            EXPECT_EQ(u.get("p", "s", "a"), "");
        }
    });
    chmod(path("p").c_str(), 0600);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes("p"), original);
    EXPECT_EQ(listing(true), (std::vector<std::string>{"err", "p"}));
    EXPECT_EQ(bytes("err"), "uci: " + path("p") + ": cannot open: Permission denied\n");
}

TEST_F(UciDisk, DirectoryInPlaceOfPackage)
{
    mkdir(path("p").c_str(), 0755);
    StderrCapture cap;
    {
        Uci u;
        EXPECT_FALSE(u.load("p"));
        EXPECT_FALSE(u.section_set("p", "s", "t"));
    }
    std::string err = cap.text();
    EXPECT_EQ(err, "uci: " + path("p") + ": not a regular file\n");
    struct stat st;
    ASSERT_EQ(stat(path("p").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A link in place of a package is read through; a save replaces the link by
// a file, as every save replaces the file, and leaves the target as it was.
// A link to nothing is a missing package; one to a directory or to itself
// is refused.
// A package last changed after January 2038 reads and saves like any other,
// also where the CPU is 32-bit: there a stat with 32-bit times fails.
TEST_F(UciDisk, FileChangedAfter2038)
{
    put("p", "\nconfig t 's'\n\toption n 'v'\n\n");
    const struct timespec in_2040[2] = {{2208988800, 0}, {2208988800, 0}};
    if (utimensat(AT_FDCWD, path("p").c_str(), in_2040, 0) != 0)
        GTEST_SKIP() << "this file system keeps no time after 2038: " << std::strerror(errno);
    {
        Uci u;
        EXPECT_EQ(u.get("p", "s", "n"), "v");
    }
    Uci u;
    ASSERT_TRUE(u.load("p"));
    EXPECT_TRUE(u.set("p", "s", "n", "w"));
    EXPECT_TRUE(u.commit());
    EXPECT_EQ(bytes("p"), "\nconfig t 's'\n\toption n 'w'\n\n");
}

TEST_F(UciDisk, SymlinkInPlaceOfPackage)
{
    const std::string target = "config t 's'\n\toption a 'old'\n";
    put("real", target, 0640);
    ASSERT_EQ(symlink("real", path("p").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("q").c_str()), 0);
    ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    mkdir(path("d").c_str(), 0755);
    ASSERT_EQ(symlink("d", path("r").c_str()), 0);
    std::string err;
    {
        StderrCapture cap;
        {
            Uci u;
            ASSERT_TRUE(u.load("p"));
            EXPECT_EQ(u.get("p", "s", "a"), "old");
            EXPECT_TRUE(u.set("p", "s", "a", "new"));
            ASSERT_TRUE(u.load("q"));
            EXPECT_TRUE(u.section_set("q", "s", "t"));
        }
        {
            // Refused changes, which would drop the ones above.
            Uci u;
            EXPECT_FALSE(u.load("loop"));
            EXPECT_FALSE(u.section_set("loop", "s", "t"));
            EXPECT_FALSE(u.load("r"));
            EXPECT_FALSE(u.section_set("r", "s", "t"));
        }
        err = cap.text();
    }
    EXPECT_EQ(bytes("p"), "\nconfig t 's'\n\toption a 'new'\n\n");
    EXPECT_EQ(mode_of(path("p")), 0640u);
    EXPECT_EQ(bytes("real"), target);
    EXPECT_EQ(bytes("q"), "\nconfig t 's'\n\n");
    EXPECT_EQ(bytes("nowhere"), "<missing>");
    EXPECT_EQ(listing(), (std::vector<std::string>{"d", "loop", "p", "q", "r", "real"}));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// The lock is held from load until the object is gone, on the file itself
// or, while there is none, on a dot file beside it.
TEST_F(UciDisk, LoadHoldsTheLockUntilDestruction)
{
    put("p", "config t 's'\n");
    Uci* u = new Uci;
    u->load("p");
    u->load("q");
    EXPECT_FALSE(lock_free(path("p")));
    EXPECT_FALSE(lock_free(path(".q.lock")));
    u->section_set("q", "s", "t");
    delete u;
    EXPECT_TRUE(lock_free(path("p")));
    EXPECT_TRUE(lock_free(path("q")));
    EXPECT_EQ(listing(), (std::vector<std::string>{"p", "q"}));
}

// Runs body in a child that starts once this process holds the lock of
// package p and then blocks on it; replaces p, its option s.n set to
// value, and returns the child's exit status. Forked before our load, so
// that the child shares none of our locks.
int replace_while_child_waits(const std::function<void()>& body, const std::string& value)
{
    int go[2], ready[2];
    if (pipe(go) != 0 || pipe(ready) != 0)
        return -1;
    char c;
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        if (read(go[0], &c, 1) != 1)
            _exit(1);
        (void)!write(ready[1], "x", 1);
        body();
        _exit(0);
    }
    Uci* u = new Uci;
    u->load("p");
    if (write(go[1], "x", 1) != 1 || read(ready[0], &c, 1) != 1)
        return -1;
    usleep(100 * 1000); // let the child block on our lock
    u->set("p", "s", "n", value);
    delete u;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A waiter granted the lock on the file that a writer has just replaced
// must read the new file, not the old one it opened: a loader, which then
// writes on top of the new file, and a reader, which sees it.
TEST_F(UciDisk, WaiterRelocksReplacedFile)
{
    put("p", "\nconfig t 's'\n\toption n '0'\n\n");
    const int status = replace_while_child_waits(
        [] {
            Uci v;
            v.load("p"); // opens the old file and waits for its lock
            v.set("p", "s", "n", v.get("p", "s", "n") + "+child");
        },
        "parent");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes("p"), "\nconfig t 's'\n\toption n 'parent+child'\n\n");
}

TEST_F(UciDisk, ReaderRereadsReplacedFile)
{
    put("p", "\nconfig t 's'\n\toption n '0'\n\n");
    const int status = replace_while_child_waits(
        [] {
            Uci v;
            const std::string n = v.get("p", "s", "n"); // waits for the writer's lock
            if (n != "new") {
                std::fprintf(stderr, "the reader saw '%s'\n", n.c_str());
                _exit(2);
            }
        },
        "new");
    EXPECT_EQ(status, 0);
}

// Two processes, each twenty times: load, read, pause, increment, save.
TEST_F(UciDisk, ConcurrentIncrementsAreSerialised)
{
    for (bool existing : {false, true}) {
        if (existing)
            put("counter", "\nconfig c 'c'\n\toption n '0'\n\n");
        else
            unlink(path("counter").c_str());
        auto body = [&] {
            alarm(20);
            for (int i = 0; i < 20; ++i) {
                Uci u;
                u.load("counter");
                std::string n = u.get("counter", "c", "n");
                usleep(2000);
                u.section_set("counter", "c", "c");
                u.set("counter", "c", "n", std::to_string(atoi(n.c_str()) + 1));
            }
            _exit(0);
        };
        pid_t a = fork();
        if (a == 0)
            body();
        pid_t b = fork();
        if (b == 0)
            body();
        int sa = 0, sb = 0;
        waitpid(a, &sa, 0);
        waitpid(b, &sb, 0);
        EXPECT_EQ(sa, 0);
        EXPECT_EQ(sb, 0);
        EXPECT_EQ(bytes("counter"), "\nconfig c 'c'\n\toption n '40'\n\n") << existing;
        EXPECT_EQ(listing(), std::vector<std::string>{"counter"});
    }
}

// Changes with n throughout, so a file cut short or mixing two saves cannot
// pass for either.
std::string filler(int n)
{
    std::string s;
    unsigned x = static_cast<unsigned>(n) * 2654435761u + 1;
    while (s.size() < 16384) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>('a' + (x >> 16) % 26);
    }
    return s;
}

// Blocks until the child reports its first save (or dies: then EOF).
static void wait_for_byte(int fd)
{
    char c;
    while (read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    close(fd);
}

// Runs save over and over in a child and kills it at a random moment up to
// span microseconds after its first save: on a loaded machine a child may
// take longer to start than the whole span.
template <class Save>
static void kill_while_saving(std::minstd_rand& rng, unsigned span, const Save& save)
{
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        close(saved[0]);
        for (;;) {
            save();
            if (saved[1] >= 0 && write(saved[1], "s", 1) == 1) {
                close(saved[1]);
                saved[1] = -1;
            }
        }
    }
    close(saved[1]);
    wait_for_byte(saved[0]);
    usleep(static_cast<useconds_t>(rng() % span));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A power cut as near as a test gets: a process saving over and over is
// killed at random moments. Each time the file reads back as one whole save,
// the count never goes back, and nothing visible is left beside it.
TEST_F(UciDisk, KilledMidSaveLeavesOldOrNewFile)
{
    const std::string net = "\nconfig interface 'lan'\n\toption proto 'static'\n\n";
    put("network", net);
    put("p", "\nconfig t 's'\n\toption n '0'\n\toption fill '" + filler(0) + "'\n\n");
    // Kill moments spread over some sixty saves at this machine's pace (6 ms
    // natively), so that a slow one (an emulator, a sanitizer) still gets
    // saves done and is still caught in the middle of one.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        Uci u;
        u.load("network");
        u.load("p");
        u.set("p", "s", "fill", filler(0));
    }
    const auto save = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start) /
                      10;
    const unsigned span = std::max(6000u, static_cast<unsigned>(save.count()) * 60);
    std::minstd_rand rng(7);
    int last = 0;
    for (int round = 0; round < 100; ++round) {
        kill_while_saving(rng, span, [] {
            Uci u;
            u.load("network");
            u.load("p");
            int n = atoi(u.get("p", "s", "n").c_str()) + 1;
            u.set("p", "s", "n", std::to_string(n));
            u.set("p", "s", "fill", filler(n));
        });
        Uci u;
        const std::string n = u.get("p", "s", "n");
        ASSERT_FALSE(n.empty()) << "round " << round << ": " << bytes("p").substr(0, 80);
        ASSERT_EQ(u.get("p", "s", "fill"), filler(atoi(n.c_str()))) << "round " << round;
        ASSERT_GE(atoi(n.c_str()), last) << "round " << round;
        last = atoi(n.c_str());
        ASSERT_EQ(listing(), (std::vector<std::string>{"network", "p"})) << "round " << round;
    }
    EXPECT_GT(last, 0);
    EXPECT_EQ(bytes("network"), net);
}

// The same, saving two packages at once, as an add made active or a delete of
// the active provider does. The package committed first is renamed first, so
// after any kill it is one save ahead of the other at most, never behind.
TEST_F(UciDisk, KilledMidSaveOfTwoPackagesKeepsTheirOrder)
{
    std::minstd_rand rng(11);
    for (const std::string first : {"usb_modems", "network"}) {
        SCOPED_TRACE(first + " first");
        const std::string second = first == "network" ? "usb_modems" : "network";
        const auto text = [](int n) {
            return "\nconfig c 's'\n\toption n '" + std::to_string(n) + "'\n\toption fill '" +
                   filler(n) + "'\n\n";
        };
        put("network", text(0));
        put("usb_modems", text(0));
        for (int round = 0; round < 60; ++round) {
            // Two synced files a save.
            kill_while_saving(rng, 30000, [&] {
                Uci u;
                u.load("network");
                u.load("usb_modems");
                const int n = atoi(u.get(first, "s", "n").c_str()) + 1;
                for (const std::string& p : {first, second}) {
                    u.set(p, "s", "n", std::to_string(n));
                    u.set(p, "s", "fill", filler(n));
                }
                if (!u.commit(first))
                    _exit(3);
            });
            Uci u;
            const int a = atoi(u.get(first, "s", "n").c_str());
            const int b = atoi(u.get(second, "s", "n").c_str());
            ASSERT_EQ(u.get(first, "s", "fill"), filler(a)) << "round " << round;
            ASSERT_EQ(u.get(second, "s", "fill"), filler(b)) << "round " << round;
            ASSERT_TRUE(a == b || a == b + 1) << "round " << round << ": " << a << " and " << b;
        }
        Uci u;
        EXPECT_GT(atoi(u.get(first, "s", "n").c_str()), 0) << "no save was ever made";
    }
}

// A kill rarely falls between the two renames; the order itself is seen
// here, as the directory reports the files moved into place.
TEST_F(UciDisk, CommitRenamesTheNamedPackageFirst)
{
    for (const std::string first : {"usb_modems", "network", ""}) {
        put("network", "config t 's'\n");
        put("usb_modems", "config t 's'\n");
        const int watch = watch_renames(dir_);
        ASSERT_GE(watch, 0);
        {
            Uci u;
            u.load("network");
            u.load("usb_modems");
            u.set("usb_modems", "s", "a", "1");
            u.set("network", "s", "a", "1");
            EXPECT_TRUE(u.commit(first));
        }
        const std::vector<std::string> moved = renamed_names(watch);
        // Without a name, load order.
        const std::vector<std::string> want = first == "usb_modems"
                                                  ? std::vector<std::string>{"usb_modems",
                                                                             "network"}
                                                  : std::vector<std::string>{"network",
                                                                             "usb_modems"};
        EXPECT_EQ(moved, want) << "first: " << first;
    }
}

// A killed save leaves its temporary behind; the next save of the package
// removes it, and only files of exactly that pattern.
TEST_F(UciDisk, SaveRemovesTemporariesOfKilledSaves)
{
    put("p", "config t 's'\n");
    for (const char* name : {".p.uci-a1B2c3", ".p.uci-short", ".p.uci-toolong7", ".q.uci-a1B2c3",
                             ".p.lock", "p.uci-a1B2c3"})
        put(name, "x");
    {
        Uci reader;
        reader.get("p", "s", "a"); // read on demand: no lock held for long, nothing removed
        EXPECT_EQ(listing(true).size(), 7u);
    }
    Uci u;
    u.load("p");
    EXPECT_TRUE(u.commit()); // nothing changed, nothing written
    EXPECT_EQ(listing(true).size(), 7u);
    u.set("p", "s", "a", "1");
    EXPECT_TRUE(u.commit());
    EXPECT_EQ(listing(true), (std::vector<std::string>{".p.lock", ".p.uci-short", ".p.uci-toolong7",
                                                       ".q.uci-a1B2c3", "p", "p.uci-a1B2c3"}));
    // The same for a package whose file does not exist yet.
    put(".new.uci-Zz09_x", "x");
    u.load("new");
    u.section_set("new", "s", "t");
    EXPECT_TRUE(u.commit());
    EXPECT_EQ(bytes(".new.uci-Zz09_x"), "<missing>");
}

// Every commit that writes removes the killed saves' temporaries of each
// package it holds locked, not only of those it writes; one of a package it
// did not load is another's to remove.
TEST_F(UciDisk, CommitRemovesTemporariesOfEveryLoadedPackage)
{
    put("p", "config t 's'\n");
    put("q", "config t 's'\n");
    for (const char* name : {".p.uci-a1B2c3", ".q.uci-d4E5f6", ".r.uci-a1B2c3"})
        put(name, "x");
    Uci u;
    u.load("p");
    u.load("q");
    u.set("p", "s", "a", "1");
    EXPECT_TRUE(u.commit());
    EXPECT_EQ(listing(true), (std::vector<std::string>{".r.uci-a1B2c3", "p", "q"}));
}

namespace {

const std::string OLD_TEXT = "\nconfig t 's'\n\toption a 'old'\n\n";
const std::string NEW_TEXT = "\nconfig t 's'\n\toption a 'new'\n\n";

// A commit of both packages, usb_modems or network renamed first, whose
// renames numbered in fail (bits as in fail_renames) fail. Checks in the
// child what the object reports and reads afterwards; `kept` the packages
// that keep their change.
void commit_failing(const std::string& first, unsigned fail, const std::vector<std::string>& kept,
                    size_t err_lines)
{
    Uci u;
    u.load("network");
    u.load("usb_modems");
    for (const char* p : {"network", "usb_modems"})
        u.set(p, "s", "a", "new");
    renames = 0;
    fail_renames = fail;
    StderrCapture err;
    std::vector<std::string> changed;
    EXPECT_FALSE(u.commit(first, &changed));
    fail_renames = 0;
    const std::string text = err.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(err_lines)) << text;
    EXPECT_NE(text.find(": cannot write: Operation not permitted"), std::string::npos) << text;
    EXPECT_EQ(changed, kept);
    for (const std::string& p : kept)
        EXPECT_NE(text.find(": cannot put the previous file back: Operation not permitted; " + p +
                            " holds the change, the rest was not written\n"),
                  std::string::npos)
            << text;
    for (const char* p : {"network", "usb_modems"}) {
        const bool is_kept = std::find(kept.begin(), kept.end(), p) != kept.end();
        EXPECT_EQ(u.get(p, "s", "a"), is_kept ? "new" : "old") << p;
    }
}

} // namespace

// The second rename fails after the first succeeded: the first package's
// previous file, the very file, is put back, so nothing has changed.
TEST_F(UciDisk, RenameFailingHalfwayPutsThePreviousFileBack)
{
    for (const std::string first : {"usb_modems", "network"}) {
        SCOPED_TRACE(first + " first");
        put("network", OLD_TEXT);
        put("usb_modems", OLD_TEXT);
        const ino_t before = inode(first);
        EXPECT_EQ(in_child([&] { commit_failing(first, 1u << 2, {}, 1); }), 0);
        EXPECT_EQ(bytes("network"), OLD_TEXT);
        EXPECT_EQ(bytes("usb_modems"), OLD_TEXT);
        EXPECT_EQ(inode(first), before);
        EXPECT_EQ(listing(true), (std::vector<std::string>{"network", "usb_modems"}));
    }
    // A package that had no file has none again.
    unlink(path("network").c_str());
    put("usb_modems", OLD_TEXT);
    EXPECT_EQ(in_child([&] {
                  Uci u;
                  u.load("network");
                  u.load("usb_modems");
                  u.section_set("network", "s", "t");
                  u.set("usb_modems", "s", "a", "new");
                  renames = 0;
                  fail_renames = 1u << 2;
                  StderrCapture err;
                  EXPECT_FALSE(u.commit("network"));
                  EXPECT_FALSE(u.section_exists("network", "s"));
              }),
              0);
    EXPECT_EQ(listing(true), (std::vector<std::string>{".network.lock", "usb_modems"}));
    EXPECT_EQ(bytes("usb_modems"), OLD_TEXT);
}

// Where the previous file cannot be put back either, the package renamed
// first keeps its change and is named, on standard error too; no file is
// left beside the packages.
TEST_F(UciDisk, RenameFailingHalfwayThatCannotBeUndoneNamesThePackage)
{
    for (const std::string first : {"usb_modems", "network"}) {
        SCOPED_TRACE(first + " first");
        const std::string second = first == "network" ? "usb_modems" : "network";
        put("network", OLD_TEXT);
        put("usb_modems", OLD_TEXT);
        EXPECT_EQ(in_child([&] { commit_failing(first, 1u << 2 | 1u << 3, {first}, 2); }), 0);
        EXPECT_EQ(bytes(first), NEW_TEXT);
        EXPECT_EQ(bytes(second), OLD_TEXT);
        EXPECT_EQ(listing(true), (std::vector<std::string>{"network", "usb_modems"}));
    }
}

// commit() makes the changes durable at once and reports a failure; after a
// failed one the object reads the files again, and nothing is left to write.
TEST_F(UciDisk, CommitReportsAndFailedCommitDropsTheChanges)
{
    const std::string original = "\nconfig t 's'\n\toption a 'old'\n\n";
    put("p", original);
    put("q", original);
    int status = in_child([&] {
        Uci u;
        u.load("p");
        u.load("q");
        u.set("p", "s", "a", "new");
        EXPECT_TRUE(u.commit());
        EXPECT_EQ(bytes("p"), "\nconfig t 's'\n\toption a 'new'\n\n");
        u.set("p", "s", "a", "newer");
        u.set("q", "s", "a", std::string(300, 'x'));
        signal(SIGXFSZ, SIG_DFL); // commit itself must keep this from killing us
        struct rlimit rl = {200, 200};
        setrlimit(RLIMIT_FSIZE, &rl);
        StderrCapture err;
        EXPECT_FALSE(u.commit());
        EXPECT_NE(err.text().find("cannot write: File too large"), std::string::npos);
        EXPECT_EQ(u.get("p", "s", "a"), "new");
        EXPECT_EQ(u.get("q", "s", "a"), "old");
        EXPECT_TRUE(u.section_exists("q", "s"));
        EXPECT_FALSE(u.section_exists("q", "t"));
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes("p"), "\nconfig t 's'\n\toption a 'new'\n\n");
    EXPECT_EQ(bytes("q"), original);
    EXPECT_EQ(listing(true), (std::vector<std::string>{"p", "q"}));
}

// Eight processes at once load network then usb_modems, as the page does;
// half of them change both, half only usb_modems, and each reads a third
// package on demand. No update is lost and nobody waits forever.
TEST_F(UciDisk, EightProcessesLoseNoUpdate)
{
    const int procs = 8, rounds = 15;
    put("tulvo", "config general 'general'\n\toption firmware_name 'fw'\n");
    std::vector<pid_t> pids;
    for (int i = 0; i < procs; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            for (int k = 0; k < rounds; ++k) {
                Uci u;
                u.load("network");
                u.load("usb_modems");
                for (const char* p : {"usb_modems", "network"}) {
                    if (i % 2 && p[0] == 'n')
                        continue;
                    int n = atoi(u.get(p, "c", "n").c_str());
                    u.section_set(p, "c", "counter");
                    u.set(p, "c", "n", std::to_string(n + 1));
                }
                if (u.get("tulvo", "general", "firmware_name") != "fw")
                    _exit(3);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto counter = [](int n) {
        return "\nconfig counter 'c'\n\toption n '" + std::to_string(n) + "'\n\n";
    };
    EXPECT_EQ(bytes("usb_modems"), counter(procs * rounds));
    EXPECT_EQ(bytes("network"), counter(procs / 2 * rounds));
    EXPECT_EQ(listing(), (std::vector<std::string>{"network", "tulvo", "usb_modems"}));
}

} // namespace
