// A lock that the file system refuses: the package reads, and no change is
// made or written. flock is replaced for this binary, so that a test can
// make it fail as a file system without locks does.
#include "uci.h"
#include "uci_fixture.h"

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/syscall.h>

namespace {

int flock_error = 0; // 0: the real flock

} // namespace

extern "C" int flock(int fd, int how)
{
    if (flock_error) {
        errno = flock_error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_flock, fd, how));
}

namespace {

class UciLock : public UciDir {
protected:
    void TearDown() override
    {
        flock_error = 0;
        UciDir::TearDown();
    }
};

const std::string original = "\nconfig t 's'\n\toption a '1'\n\n";

// Any error but EINTR and ENOSYS: read, then refused, for an existing
// package and a missing one; a package read on demand is shown all the same.
TEST_F(UciLock, ARefusedLockRefusesEveryChange)
{
    for (int error : {ENOLCK, EIO, EINVAL}) {
        put("p", original);
        put("tulvo", "config general 'general'\n\toption firmware_name 'fw'\n");
        std::string err;
        {
            StderrCapture cap;
            Uci u;
            flock_error = error;
            EXPECT_FALSE(u.load("p")) << error;
            EXPECT_TRUE(u.lock_failed("p")) << error;
            EXPECT_FALSE(u.load("missing")) << error;
            EXPECT_TRUE(u.lock_failed("missing")) << error;
            EXPECT_EQ(u.get("p", "s", "a"), "1") << error;
            EXPECT_EQ(u.get("tulvo", "general", "firmware_name"), "fw") << error;
            EXPECT_FALSE(u.set("p", "s", "a", "2")) << error;
            EXPECT_FALSE(u.section_set("missing", "s", "t")) << error;
            EXPECT_FALSE(u.commit()) << error;
            err = cap.text();
        }
        flock_error = 0;
        EXPECT_EQ(bytes("p"), original) << error;
        EXPECT_EQ(listing(), (std::vector<std::string>{"p", "tulvo"})) << error;
        EXPECT_NE(err.find(path("p") + ": cannot lock: " + std::strerror(error)), std::string::npos)
            << err;
    }
}

// Without flock at all the store works as with it.
TEST_F(UciLock, NoLocksAtAllStillWrites)
{
    put("p", original);
    {
        Uci u;
        flock_error = ENOSYS;
        ASSERT_TRUE(u.load("p"));
        EXPECT_FALSE(u.lock_failed("p"));
        EXPECT_TRUE(u.set("p", "s", "a", "2"));
        ASSERT_TRUE(u.load("q"));
        EXPECT_TRUE(u.section_set("q", "n", "t"));
    }
    flock_error = 0;
    EXPECT_EQ(bytes("p"), "\nconfig t 's'\n\toption a '2'\n\n");
    EXPECT_EQ(bytes("q"), "\nconfig t 'n'\n\n");
}

// The lock on the new file, which readers wait for, refused: not written.
TEST_F(UciLock, ARefusedLockOnTheNewFileFailsTheWrite)
{
    put("p", original);
    StderrCapture cap;
    {
        Uci u;
        ASSERT_TRUE(u.load("p"));
        EXPECT_TRUE(u.set("p", "s", "a", "2"));
        flock_error = ENOLCK;
        EXPECT_FALSE(u.commit());
        EXPECT_EQ(u.get("p", "s", "a"), "1");
    }
    flock_error = 0;
    EXPECT_EQ(bytes("p"), original);
    EXPECT_EQ(listing(true), (std::vector<std::string>{"p"}));
    EXPECT_NE(cap.text().find("cannot write"), std::string::npos);
}

} // namespace
