// Writing to file descriptors, shared by our store, our toolkit, the program
// and the translation filter: whole buffers, and complaint lines on standard
// error. Header only, since the filter links neither library.
#pragma once

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <sys/uio.h>
#include <unistd.h>

namespace sysio {

// Writes all of pieces[0..count) to fd, going on after interrupted and short
// writes; the pieces are used up. False when a write fails, errno saying why
// (ENOSPC for a write that took nothing).
inline bool write_all(int fd, iovec* pieces, int count)
{
    while (count > 0 && pieces->iov_len == 0)
        ++pieces, --count;
    while (count > 0) {
        ssize_t n = writev(fd, pieces, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            size_t taken = left < pieces->iov_len ? left : pieces->iov_len;
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + taken;
            pieces->iov_len -= taken;
            left -= taken;
            if (pieces->iov_len == 0)
                ++pieces, --count;
        }
        while (count > 0 && pieces->iov_len == 0)
            ++pieces, --count;
    }
    return true;
}

inline bool write_all(int fd, std::string_view s)
{
    iovec one = {const_cast<char*>(s.data()), s.size()};
    return write_all(fd, &one, 1);
}

// One line on standard error: the parts (at most 15) and a LF, in one write,
// so that the lines of processes sharing the stream stay whole.
inline void error_line(const std::string_view* parts, size_t count)
{
    iovec pieces[16];
    int used = 0;
    for (size_t i = 0; i < count && used < 15; ++i)
        pieces[used++] = {const_cast<char*>(parts[i].data()), parts[i].size()};
    pieces[used++] = {const_cast<char*>("\n"), 1};
    // Nothing is left to tell anyone when this fails.
    write_all(STDERR_FILENO, pieces, used);
}

inline void error_line(std::initializer_list<std::string_view> parts)
{
    error_line(parts.begin(), parts.size());
}

} // namespace sysio
