// What the translation filter's parts share: its output, through which every
// byte it writes leaves (page and complaints), and a substring helper.
#pragma once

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
void complain(std::initializer_list<std::string_view> parts);

// Pieces of the page, gathered and written to standard output with writev.
// A piece must stay valid until the next flush.
struct Output {
    iovec pieces[64];
    int count = 0;
    bool failed = false;
};

void put(Output& out, std::string_view piece);
// Writes what is gathered; false when any write of this output failed.
bool flush(Output& out);
