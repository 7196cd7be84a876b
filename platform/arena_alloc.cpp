// The allocator of the program and the filter. A request makes a few dozen
// allocations, some KiB in all, and ends. They come from this arena in
// order, so the C library's allocator is neither set up nor bound at each
// start; a block goes back only when it is the last one handed out, and the
// rest with the process. What does not fit goes to malloc. Pages of the
// arena never reached cost no memory.
//
// Under AddressSanitizer the same arena runs, so that the sanitizer tree
// tests the allocator the device has: every block lies between poisoned
// redzones, and a freed block stays poisoned until it is handed out again.
#include "sysio.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ARENA_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARENA_POISONED 1
#endif
#endif
#ifdef ARENA_POISONED
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

[[noreturn]] void give_up(const char* what)
{
    sysio::error_line({"runtime: ", what});
    std::abort();
}

constexpr std::size_t ARENA_SIZE = 256 * 1024;
constexpr std::size_t ALIGN = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
alignas(ALIGN) char arena[ARENA_SIZE];
std::size_t arena_used;

#ifdef ARENA_POISONED
// Before each block, in the redzone that also ends the block before it: its
// size and whether it is in use.
struct Header {
    std::size_t size;
    bool live;
};
constexpr std::size_t REDZONE = 2 * ALIGN;
static_assert(sizeof(Header) <= REDZONE && REDZONE % ALIGN == 0);
bool arena_poisoned;

Header* header_of(void* p)
{
    return reinterpret_cast<Header*>(static_cast<char*>(p) - REDZONE);
}

// The header is read and written with its redzone unpoisoned for the moment.
Header read_header(void* p)
{
    Header* h = header_of(p);
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof(Header));
    const Header copy = *h;
    ASAN_POISON_MEMORY_REGION(h, REDZONE);
    return copy;
}

void write_header(void* p, Header value)
{
    Header* h = header_of(p);
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof(Header));
    *h = value;
    ASAN_POISON_MEMORY_REGION(h, REDZONE);
}

[[noreturn]] void misuse(const char* what)
{
    __sanitizer_print_stack_trace();
    give_up(what);
}

void handed_out(void* p, std::size_t size)
{
    if (!arena_poisoned) {
        ASAN_POISON_MEMORY_REGION(arena, ARENA_SIZE);
        arena_poisoned = true;
    }
    write_header(p, {size, true});
    ASAN_UNPOISON_MEMORY_REGION(p, size);
}

// sized: whether the delete said the size, then size.
void taken_back(void* p, bool sized, std::size_t size)
{
    const Header h = read_header(p);
    if (!h.live)
        misuse("a block of the arena freed twice");
    if (sized && size != h.size)
        misuse("a block of the arena freed with another size than it was made with");
    write_header(p, {h.size, false});
    ASAN_POISON_MEMORY_REGION(p, h.size);
}
#else
constexpr std::size_t REDZONE = 0;

void handed_out(void*, std::size_t) {}
void taken_back(void*, bool, std::size_t) {}
#endif

// A block's whole room in the arena, its redzone included.
std::size_t room(std::size_t size)
{
    return REDZONE + ((size ? size : 1) + ALIGN - 1) / ALIGN * ALIGN;
}

bool in_arena(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(arena);
    return at - start < ARENA_SIZE;
}

void* allocate(std::size_t size)
{
    // The first test keeps room() from overflowing.
    if (size <= ARENA_SIZE - arena_used && room(size) <= ARENA_SIZE - arena_used) {
        void* p = arena + arena_used + REDZONE;
        arena_used += room(size);
        handed_out(p, size);
        return p;
    }
    void* p = std::malloc(size ? size : 1);
    if (!p)
        give_up("out of memory");
    return p;
}

void release(void* p)
{
    if (!p)
        return;
    if (!in_arena(p)) {
        std::free(p);
        return;
    }
    taken_back(p, false, 0);
}

void release(void* p, std::size_t size)
{
    if (!in_arena(p)) {
        if (p)
            std::free(p);
        return;
    }
    taken_back(p, true, size);
    const std::size_t n = room(size);
    if (static_cast<char*>(p) - REDZONE + n == arena + arena_used)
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
