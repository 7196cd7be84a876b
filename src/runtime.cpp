// What the C++ runtime does when it cannot go on: the program and the filter
// are built without exceptions, and these replace the library's throwing
// paths with one line on standard error and an abort. Nothing catches there
// anyway, and leaving the library's exception machinery out of both programs
// halves their size and the dynamic loader's work at every page view.
#include "sysio.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void give_up(const char* what)
{
    sysio::error_line({"runtime: ", what});
    std::abort();
}

// A request makes a few dozen allocations, some KiB in all, and ends. They
// come from this arena in order, so the C library's allocator is neither
// set up nor bound at each start; a block goes back only when it is the
// last one handed out, and the rest with the process. What does not fit
// goes to malloc. Pages of the arena never reached cost no memory.
constexpr std::size_t ARENA_SIZE = 256 * 1024;
constexpr std::size_t ALIGN = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
alignas(ALIGN) char arena[ARENA_SIZE];
std::size_t arena_used;

std::size_t rounded(std::size_t size)
{
    return (size + ALIGN - 1) & ~(ALIGN - 1);
}

bool in_arena(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(arena);
    return at - start < ARENA_SIZE;
}

void* allocate(std::size_t size)
{
    if (size <= ARENA_SIZE - arena_used) {
        const std::size_t n = rounded(size ? size : 1);
        if (n <= ARENA_SIZE - arena_used) {
            void* p = arena + arena_used;
            arena_used += n;
            return p;
        }
    }
    void* p = std::malloc(size ? size : 1);
    if (!p)
        give_up("out of memory");
    return p;
}

void release(void* p)
{
    if (p && !in_arena(p))
        std::free(p);
}

void release(void* p, std::size_t size)
{
    if (!in_arena(p)) {
        if (p)
            std::free(p);
        return;
    }
    const std::size_t n = rounded(size ? size : 1);
    if (static_cast<char*>(p) + n == arena + arena_used)
        arena_used -= n;
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    release(p);
}

void operator delete[](void* p) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t size) noexcept
{
    release(p, size);
}

void operator delete[](void* p, std::size_t size) noexcept
{
    release(p, size);
}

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
