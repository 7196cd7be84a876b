// The one reader of the C++ tests for whatever a descriptor holds until its
// end: a pipe's output, a captured log, a file.
#pragma once

#include <cerrno>
#include <string>
#include <unistd.h>

inline std::string read_all(int fd)
{
    std::string out;
    char buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}
