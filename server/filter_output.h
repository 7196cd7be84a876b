// What the translation filter's three files share: its output, through
// which every byte it writes leaves (the page and the complaints), and a
// substring helper. Header only, so that no file calls back into another.
#pragma once

#include "../platform/sysio.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <sys/uio.h>

// What substr gives, for pos <= s.size(). substr can throw, and that alone
// links libstdc++'s exception machinery into the filter, with 400
// relocations to do at every start.
constexpr std::string_view part(std::string_view s, size_t pos, size_t n = std::string_view::npos)
{
    return {s.data() + pos, n < s.size() - pos ? n : s.size() - pos};
}

// One line "translate: PARTS...\n" on standard error.
inline void complain(std::initializer_list<std::string_view> parts)
{
    std::string_view line[15] = {"translate: "};
    size_t count = 1;
    for (std::string_view piece : parts)
        if (count < 15)
            line[count++] = piece;
    sysio::error_line(line, count);
}

// Pieces of the page, gathered and written to standard output with writev.
// A piece must stay valid until the next flush.
struct Output {
    iovec pieces[64];
    int count = 0;
    bool failed = false;
};

// Writes what is gathered; false when any write of this output failed.
inline bool flush(Output& out)
{
    if (out.count && !out.failed && !sysio::write_all(1, out.pieces, out.count))
        out.failed = true;
    out.count = 0;
    return !out.failed;
}

inline void put(Output& out, std::string_view piece)
{
    if (piece.empty())
        return;
    if (out.count == static_cast<int>(sizeof out.pieces / sizeof out.pieces[0]))
        flush(out);
    out.pieces[out.count++] = {const_cast<char*>(piece.data()), piece.size()};
}
