// Shared by the store's tests: a fresh configuration directory per test and
// small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Gives each test an empty temporary directory, named by UCI_CONFIG_DIR, and reads and writes
// files there with plain system calls, independent of the store under test. SetUp must run before
// any path is built, and TearDown removes the whole tree. Code run through in_child inherits the
// directory and the environment.
inline std::string read_file(const std::string& path)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

inline void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    // open applies the umask to a new file's mode and ignores the mode for an existing file, so
    // 0640 is certain only after this call.
    chmod(path.c_str(), mode);
}

// Everything that standard error receives between construction and text().
class StderrCapture {
public:
    StderrCapture()
    {
        char name[] = "/tmp/uci-stderr-XXXXXX";
        fd_ = mkstemp(name);
        // The open descriptor keeps the file usable without its name, so nothing is left to
        // remove.
        unlink(name);
        saved_ = dup(2);
        dup2(fd_, 2);
    }
    ~StderrCapture() { restore(); }
    std::string text()
    {
        // Ends the capture: later output goes to the real standard error, and a second call
        // returns the same text.
        restore();
        std::string out;
        // Descriptor 2 shared this offset, so it stands at the end of what was written.
        lseek(fd_, 0, SEEK_SET);
        char buf[4096];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            // Marks the restore as done, so the destructor does nothing after text().
            saved_ = -1;
        }
    }
    int fd_ = -1;
    int saved_ = -1;
};

// Runs body in a child process; returns its exit status (-1 when killed).
template <class F> int in_child(F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20); // a lock never released fails the test instead of hanging it
        body();
        // Failures recorded in the child stay in its memory, so the exit status carries them to
        // the parent. _exit skips the exit handlers and buffered output copied by fork.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class UciDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/uci-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("UCI_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        // Depth first empties each directory before it is removed, and FTW_PHYS removes links
        // without following them.
        nftw(
            dir_.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void put(const std::string& name, const std::string& bytes, mode_t mode = 0644)
    {
        write_file(path(name), bytes, mode);
    }
    std::string bytes(const std::string& name) const { return read_file(path(name)); }

    // Directory entries, sorted; dot files only when asked.
    std::vector<std::string> listing(bool with_dot_files = false) const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..")
                    continue;
                if (with_dot_files || n[0] != '.')
                    names.push_back(n);
            }
            closedir(d);
        }
        // readdir promises no order, and the tests compare against fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Replacing a file by rename changes this number even when the bytes are equal; 0 means there
    // is no such file.
    ino_t inode(const std::string& name) const
    {
        struct stat st;
        return stat(path(name).c_str(), &st) == 0 ? st.st_ino : 0;
    }

    std::string dir_;
};
