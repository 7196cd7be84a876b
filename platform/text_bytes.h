// Texts compared and measured in place, without a library call: shared by
// our store, our toolkit, the program and the translation filter. Header
// only, since the filter links neither library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A word of T's size at p, wherever p points. Through a type of byte
// alignment, not memcpy: a 32-bit CPU would copy each word to the stack.
template <class T> inline T load_unaligned(const char* p)
{
    typedef T Loose __attribute__((aligned(1), may_alias));
    return *reinterpret_cast<const Loose*>(p);
}

// Whether a and b hold the same bytes, compared in place a machine word at a
// time (the last load overlapping the one before it, never past either
// text): names and flags of a few bytes, where memcmp would be a call and
// one more library function to bind at every start. Words of the CPU's own
// width, so that a 32-bit CPU, which takes two loads and compares for a
// 64-bit word, has it small enough to inline.
inline bool same_text(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    if (n != b.size())
        return false;
    using Word = uintptr_t;
    constexpr size_t W = sizeof(Word);
    const auto word = [](const char* p) { return load_unaligned<Word>(p); };
    const auto load4 = [](const char* p) { return load_unaligned<uint32_t>(p); };
    const char* const x = a.data();
    const char* const y = b.data();
    if (n >= W) {
        for (size_t i = 0; i + W < n; i += W)
            if (word(x + i) != word(y + i))
                return false;
        return word(x + n - W) == word(y + n - W);
    }
    if (W > 4 && n >= 4)
        return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
    return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
}

// An environment value (getenv's result) as a view, empty when unset:
// measured by a loop, not strlen, which a page view would otherwise bind
// at its start for these alone.
inline std::string_view env_text(const char* s)
{
    if (s == nullptr)
        return {};
    const char* end = s;
    while (*end)
        ++end;
    return {s, static_cast<std::size_t>(end - s)};
}
