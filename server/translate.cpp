// Translation filter of the administration pages.
//
//   translate PROGRAM [ARG...]   runs PROGRAM as the CGI (standard input,
//                                environment and standard error shared) and
//                                filters its standard output; exits with its
//                                status
//   translate                    filters standard input
//
// This file: the filter's process handling (running the program, reading
// its output). What is replaced is in translate_text.h, the catalog in
// translate_catalog.h, the output they share in filter_output.h.
#include "filter_output.h"
#include "translate_catalog.h"
#include "translate_text.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A reader that went away is a failed write, not a silent death.
void ignore_sigpipe()
{
    signal(SIGPIPE, SIG_IGN);
}

// Where a response goes first; only a larger one moves to the heap, so that
// most requests never start the allocator.
char first_buffer[65536];

struct Buffer {
    char* data = first_buffer;
    size_t size = 0, capacity = sizeof first_buffer;
};

void release(Buffer& buffer)
{
    if (buffer.data != first_buffer)
        free(buffer.data);
    buffer = Buffer{};
}

// Appends everything fd gives to buffer.
bool read_all(int fd, Buffer& buffer)
{
    for (;;) {
        if (buffer.size == buffer.capacity) {
            size_t capacity = buffer.capacity * 2;
            bool first = buffer.data == first_buffer;
            char* data = static_cast<char*>(first ? malloc(capacity)
                                                  : realloc(buffer.data, capacity));
            if (!data) {
                errno = ENOMEM;
                return false;
            }
            if (first)
                std::memcpy(data, buffer.data, buffer.size);
            buffer.data = data;
            buffer.capacity = capacity;
        }
        ssize_t n = read(fd, buffer.data + buffer.size, buffer.capacity - buffer.size);
        if (n > 0)
            buffer.size += static_cast<size_t>(n);
        else if (n == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}

// Starts argv with output as its standard output and the default SIGPIPE,
// whatever the filter was given; an errno value when that fails. Both are
// set in the filter around the call: spawn attributes and file actions
// would cost an allocation and more library functions, each bound anew at
// every start.
int spawn(char** argv, int output, pid_t& pid)
{
    int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (saved < 0)
        return errno;
    int rc = 0;
    if (dup2(output, 1) < 0) {
        rc = errno;
    } else {
        signal(SIGPIPE, SIG_DFL);
        rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);
        ignore_sigpipe();
    }
    dup2(saved, 1);
    close(saved);
    return rc;
}

// Runs the CGI with its standard output on a pipe and collects all of it.
int run_program(char** argv, Buffer& output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        complain({"pipe: ", std::strerror(errno)});
        return 1;
    }
    pid_t pid;
    int rc = spawn(argv, fds[1], pid);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        complain({"cannot run ", argv[0], ": ", std::strerror(rc)});
        return 127;
    }
    if (!read_all(fds[0], output))
        complain({"reading the program's output: ", std::strerror(errno)});
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    ignore_sigpipe();
    Buffer response;
    int status = 0;
    if (argc > 1) {
        status = run_program(argv + 1, response);
    } else if (!read_all(0, response)) {
        complain({"reading standard input: ", std::strerror(errno)});
        return 1;
    }
    // Kept to the process's end, which unmaps it: munmap would be one more
    // library function to bind at every start.
    static Catalog catalog;
    open_catalog(catalog);
    Output out;
    translate_response(catalog, {response.data, response.size}, argc > 1, out);
    if (!flush(out)) {
        complain({"writing the page: ", std::strerror(errno)});
        status = status ? status : 1;
    }
    release(response);
    return status;
}
