// Texts compared and measured in place, without a library call: shared by
// our store, our toolkit, the program and the translation filter. Header
// only, since the filter links neither library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Whether a and b hold the same bytes, compared in place a word at a time
// (the last load overlapping the one before it, never past either text):
// names and flags of a few bytes, where memcmp would be a call and one more
// library function to bind at every start.
inline bool same_text(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    if (n != b.size())
        return false;
    const auto load8 = [](const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const auto load4 = [](const char* p) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    const char* const x = a.data();
    const char* const y = b.data();
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            if (load8(x + i) != load8(y + i))
                return false;
        return load8(x + n - 8) == load8(y + n - 8);
    }
    if (n >= 4)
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
