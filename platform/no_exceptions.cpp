// What the C++ runtime does when it cannot go on: the program and the filter
// are built without exceptions, and these replace the library's throwing
// paths with one line on standard error and an abort. Nothing catches there
// anyway, and leaving the library's exception machinery out of both programs
// halves their size and the dynamic loader's work at every page view.
#include "sysio.h"

#include <cstdlib>

namespace {

[[noreturn]] void give_up(const char* what)
{
    sysio::error_line({"runtime: ", what});
    std::abort();
}

} // namespace

// The containers' own reports of misuse and of sizes beyond what they hold.
namespace std {

void __throw_bad_alloc()
{
    give_up("out of memory");
}

void __throw_bad_array_new_length()
{
    give_up("out of memory");
}

void __throw_length_error(const char* what)
{
    give_up(what);
}

void __throw_logic_error(const char* what)
{
    give_up(what);
}

void __throw_out_of_range(const char* what)
{
    give_up(what);
}

void __throw_out_of_range_fmt(const char* what, ...)
{
    give_up(what);
}

void __throw_invalid_argument(const char* what)
{
    give_up(what);
}

} // namespace std
