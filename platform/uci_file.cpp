// Package files on disk: locked opening and strict reading, atomic
// replacement, stale temporaries and directory sync.
#include "uci_file.h"

#include "sysio.h"
#include "text_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace uci_file {

namespace {

const int open_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

void close_keep_errno(int fd)
{
    int e = errno;
    close(fd);
    errno = e;
}

// False when the lock is refused. A file system without flock (ENOSYS)
// still reads and writes, as with the reference tools.
bool lock_fd(int fd, int how)
{
    for (;;) {
        if (flock(fd, how) == 0)
            return true;
        if (errno == ENOSYS)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The file of the package name in dir, made in one allocation.
std::string package_path(const std::string& dir, std::string_view name)
{
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    path += '/';
    path += name;
    return path;
}

// What fd is, and what a path names: both through fstatat, so that a view
// binds one library function for them, not fstat and stat.
bool stat_fd(int fd, struct stat& st)
{
    return fstatat(fd, "", &st, AT_EMPTY_PATH) == 0;
}

bool stat_path(const char* path, struct stat& st)
{
    return fstatat(AT_FDCWD, path, &st, 0) == 0;
}

// Whether the path still names fd's file (st: what that is): 1 when it
// does, 0 when the file was replaced or removed, -1 with errno on an error,
// which trying again would only repeat.
int still_named(int fd, const char* path, struct stat& st)
{
    struct stat b;
    if (!stat_fd(fd, st))
        return -1;
    if (!stat_path(path, b))
        return errno == ENOENT ? 0 : -1;
    return st.st_dev == b.st_dev && st.st_ino == b.st_ino ? 1 : 0;
}

// A writer replaces the file by rename while we wait: the lock must end up
// on the file that the path names now. locked: whether it is held; when it
// is refused, the file is open unlocked.
int open_locked(const std::string& path, int how, struct stat& st, bool& locked)
{
    for (;;) {
        int fd = open(path.c_str(), open_flags);
        if (fd < 0)
            return -1;
        locked = lock_fd(fd, how);
        if (!locked) {
            const int e = errno;
            if (stat_fd(fd, st)) {
                errno = e;
                return fd;
            }
            close(fd);
            return -1;
        }
        const int named = still_named(fd, path.c_str(), st);
        if (named > 0)
            return fd;
        close_keep_errno(fd);
        if (named < 0)
            return -1;
    }
}

// The file does not exist: serialise on a lock file that the reference
// tools skip, then make sure nobody created the package meanwhile.
int lock_missing(const std::string& dir, const std::string& name, const std::string& path,
                 bool& appeared, bool& locked)
{
    std::string lock_path = dir + "/." + name + ".lock";
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    appeared = false;
    locked = true;
    if (fd < 0)
        return -1; // a directory we cannot write to: nobody writes there
    if (!lock_fd(fd, LOCK_EX)) {
        locked = false;
        close_keep_errno(fd);
        return -1;
    }
    struct stat st;
    if (stat_path(path.c_str(), st) || errno != ENOENT) {
        close(fd);
        appeared = true;
        return -1;
    }
    return fd;
}

// Straight into the package's own buffer: no zero-fill, no second copy.
// One byte more than the file's size, so that its end shows at once. False
// with errno EFBIG for a file over uci_fmt::MAX_PACKAGE_SIZE.
bool read_all(int fd, const struct stat& st, uci_fmt::Flat& pkg, std::string_view& text)
{
    const size_t max = uci_fmt::MAX_PACKAGE_SIZE;
    size_t cap = (st.st_size > 0 ? std::min(static_cast<size_t>(st.st_size), max) : 0) + 1;
    pkg.bytes.reset(new char[cap]);
    size_t got = 0;
    for (;;) {
        if (got > max) {
            errno = EFBIG;
            return false;
        }
        if (got == cap) { // the file grew, or st_size lied
            std::unique_ptr<char[]> more(new char[2 * cap]);
            std::memcpy(more.get(), pkg.bytes.get(), got);
            pkg.bytes = std::move(more);
            cap *= 2;
        }
        ssize_t n = read(fd, pkg.bytes.get() + got, cap - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    text = std::string_view(pkg.bytes.get(), got);
    return true;
}

std::string sys_error(const std::string& path, const char* what)
{
    return "uci: " + path + ": " + what + ": " + std::strerror(errno);
}

} // namespace

std::string config_dir()
{
    const std::string_view env = env_text(std::getenv("UCI_CONFIG_DIR"));
    std::string dir = env.empty() ? std::string("/etc/config") : std::string(env);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

Loaded load_package(const std::string& dir, const std::string& name, bool exclusive)
{
    Loaded r;
    std::string path = package_path(dir, name);
    int how = exclusive ? LOCK_EX : LOCK_SH;
    struct stat st;
    bool locked = true;
    for (;;) {
        r.fd = open_locked(path, how, st, locked);
        if (r.fd >= 0 || errno != ENOENT)
            break;
        if (!exclusive) {
            r.ok = true;
            return r;
        }
        bool appeared;
        r.fd = lock_missing(dir, name, path, appeared, locked);
        if (!locked) {
            r.lock_error = sys_error(path, "cannot lock");
            r.ok = true;
            return r;
        }
        if (!appeared) {
            r.ok = true;
            return r;
        }
    }
    if (r.fd < 0) {
        r.error = sys_error(path, "cannot open");
        return r;
    }
    // A shared lock refused: what is read is shown all the same.
    if (!locked && exclusive)
        r.lock_error = sys_error(path, "cannot lock");
    r.exists = true;
    if (!S_ISREG(st.st_mode)) {
        r.error = "uci: " + path + ": not a regular file";
    } else if (!read_all(r.fd, st, r.pkg, r.text)) {
        r.error = errno == EFBIG ? "uci: " + path + ": larger than " +
                                       std::to_string(uci_fmt::MAX_PACKAGE_SIZE >> 20) + " MiB"
                                 : sys_error(path, "cannot read");
    } else {
        r.mode = st.st_mode & 07777;
        uci_fmt::ParseError pe;
        r.ok = uci_fmt::read(r.text, r.pkg, pe);
        if (!r.ok)
            r.error = "uci: " + path + ": Parse error (" + pe.reason + ") at line " +
                      std::to_string(pe.line) + ", byte " + std::to_string(pe.byte);
    }
    if (!exclusive || !r.lock_error.empty()) {
        close(r.fd);
        r.fd = -1;
    }
    return r;
}

int write_temp(const std::string& dir, const std::string& name, const std::string& content,
               mode_t mode, std::string& tmp, std::string& error)
{
    std::string path = package_path(dir, name);
    if (content.size() > uci_fmt::MAX_PACKAGE_SIZE) {
        error = "uci: " + path + ": cannot write: larger than " +
                std::to_string(uci_fmt::MAX_PACKAGE_SIZE >> 20) + " MiB";
        return -1;
    }
    tmp = dir + "/." + name + ".uci-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = sys_error(path, "cannot write");
        return -1;
    }
    // Unlocked, a reader could open it before it is whole: not written.
    if (lock_fd(fd, LOCK_EX) && sysio::write_all(fd, content) && fchmod(fd, mode) == 0 &&
        fsync(fd) == 0)
        return fd;
    error = sys_error(path, "cannot write");
    remove_file(tmp);
    close_keep_errno(fd);
    return -1;
}

bool rename_into_place(const std::string& dir, const std::string& name, const std::string& tmp,
                       std::string& error)
{
    std::string path = package_path(dir, name);
    if (rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    error = sys_error(path, "cannot write");
    return false;
}

bool keep_previous(const std::string& dir, const std::string& name, std::string& kept,
                   std::string& error)
{
    std::string path = package_path(dir, name);
    kept = dir + "/." + name + ".uci-XXXXXX";
    // A fresh name; nobody else makes one of this package's while we hold
    // its lock, so it stays free between the unlink and the link.
    int fd = mkostemp(kept.data(), O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        remove_file(kept);
        if (link(path.c_str(), kept.c_str()) == 0)
            return true;
    }
    error = sys_error(path, "cannot keep the previous file");
    kept.clear();
    return false;
}

bool put_back(const std::string& dir, const std::string& name, const std::string& kept,
              std::string& error)
{
    std::string path = package_path(dir, name);
    if (kept.empty() ? unlinkat(AT_FDCWD, path.c_str(), 0) == 0
                     : rename(kept.c_str(), path.c_str()) == 0)
        return true;
    error = sys_error(path, "cannot put the previous file back");
    return false;
}

void remove_stale_temporaries(const std::string& dir, const std::vector<std::string_view>& names)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        // "." NAME ".uci-" and mkostemp's six characters: no other file matches.
        constexpr std::string_view infix = ".uci-";
        for (std::string_view name : names)
            if (n.size() == 1 + name.size() + infix.size() + 6 && n[0] == '.' &&
                n.compare(1, name.size(), name) == 0 &&
                n.compare(1 + name.size(), infix.size(), infix) == 0) {
                unlinkat(dirfd(d), e->d_name, 0);
                break;
            }
    }
    closedir(d);
}

void remove_file(const std::string& path)
{
    // unlinkat, which the directory scan needs anyway: each library function
    // the program calls is bound anew at every start, a view's too.
    unlinkat(AT_FDCWD, path.c_str(), 0);
}

bool sync_dir(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (fsync(fd) != 0) {
        close_keep_errno(fd);
        return false;
    }
    close(fd);
    return true;
}

} // namespace uci_file
