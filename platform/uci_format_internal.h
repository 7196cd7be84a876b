// Shared by the reader (uci_format.cpp) and its path for the usual lines
// (uci_format_usual.cpp): byte classes, the one scanner of single-quoted
// text, and the package changes that take a name's hash.
#pragma once

#include "uci_format.h"

#include "text_bytes.h"

#include <cstring>
#include <new>

namespace uci_fmt {

// BLANK: what separates arguments (every space but LF). ENDS_RUN: what
// ends a run of unquoted text. QUOTE_STOP: what ends a run of single-quoted
// text.
enum : unsigned char { NAME = 1, TYPE = 2, BLANK = 4, ENDS_RUN = 8, QUOTE_STOP = 16 };

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses()
    {
        for (int c = 0; c < 256; ++c) {
            const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_';
            const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
            const bool ends = blank || c == '\n' || c == '\0' || c == '#' || c == ';' ||
                              c == '\'' || c == '"' || c == '\\';
            const bool quote_stop = c == '\'' || c == '\n' || c == '\0';
            of[c] = static_cast<unsigned char>((name ? NAME | TYPE : 0) | (c == '-' ? TYPE : 0) |
                                               (blank ? BLANK : 0) | (ends ? ENDS_RUN : 0) |
                                               (quote_stop ? QUOTE_STOP : 0));
        }
    }
};
inline constexpr ByteClasses byte_classes;

inline bool has(char c, unsigned char cls)
{
    return byte_classes.of[static_cast<unsigned char>(c)] & cls;
}

constexpr size_t NONE = ~size_t(0);

// Unaligned loads (load_unaligned, text_bytes.h), in the machine's byte
// order: only compared with each other or hashed, so the order does not
// matter.
inline uint64_t load64(const char* p)
{
    return load_unaligned<uint64_t>(p);
}

inline uint32_t load32(const char* p)
{
    return load_unaligned<uint32_t>(p);
}

inline uint16_t load16(const char* p)
{
    return load_unaligned<uint16_t>(p);
}

// A machine word of text bytes, for the scan of quoted text below: on a
// 32-bit CPU a 64-bit word is two, with a borrow between them.
using Word = uintptr_t;
constexpr Word EACH_BYTE = ~Word(0) / 0xff; // 0x01 in every byte

// The bytes of w below c (at most 0x80), as their top bits: exact for each
// byte, since with its top bit set no byte borrows from the next.
inline Word bytes_below(Word w, unsigned char c)
{
    const Word high = EACH_BYTE * 0x80;
    return ~((w | high) - EACH_BYTE * c) & ~w & high;
}

// The index of the first byte that a non-zero result of bytes_below()
// marks.
inline size_t first_marked(Word hit)
{
    // Divided unsigned: a signed count is widened by an instruction more.
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return static_cast<unsigned>(__builtin_ctzl(hit)) / 8;
    else
        return static_cast<unsigned>(__builtin_clzl(hit)) / 8;
}

// The first ', LF or NUL in [p, end), or end: where a run of single-quoted
// text stops. Values are mostly longer than a few bytes, so a word is
// tested at once while one remains: XOR 7 maps ' to a space and keeps
// every control byte below one, so that one test finds the word that may
// hold the stop, and a TAB or CR found with them is passed over.
inline const char* quoted_run_end(const char* p, const char* end)
{
    while (static_cast<size_t>(end - p) >= sizeof(Word)) {
        const Word hit = bytes_below(load_unaligned<Word>(p) ^ EACH_BYTE * 7, ' ' + 1);
        if (!hit) {
            p += sizeof(Word);
            continue;
        }
        const char* const at = p + first_marked(hit);
        // Mostly the closing quote, tested without the table.
        if (*at == '\'' || has(*at, QUOTE_STOP))
            return at;
        p = at + 1;
    }
    while (p < end && !has(*p, QUOTE_STOP))
        ++p;
    return p;
}

// What Flat::Section::hash holds for a section of that name: eight bytes
// a step, it spreads the names over the index and filters the comparisons
// of a search.
inline uint32_t section_hash(std::string_view s)
{
    const uint64_t k = 0x9e3779b97f4a7c15ull;
    const char* p = s.data();
    size_t n = s.size();
    uint64_t h = n;
    for (; n > 8; n -= 8, p += 8) {
        h = (h ^ load64(p)) * k;
        h ^= h >> 32;
    }
    uint64_t last = 0;
    if (s.size() >= 8)
        last = load64(s.data() + s.size() - 8); // overlaps the word before
    else if (n >= 4)
        last = load32(p) | uint64_t(load32(p + n - 4)) << 32;
    else if (n > 0)
        last = uint64_t(static_cast<unsigned char>(p[0])) |
               uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
               uint64_t(static_cast<unsigned char>(p[n - 1])) << 16;
    // Mixed again, so that the index's low bits depend on every byte.
    h = (h ^ last) * k;
    h ^= h >> 29;
    h *= k;
    return static_cast<uint32_t>(h >> 32);
}

// The index's slot that holds the section named name, or the free slot
// where it would go. The index is not empty.
inline size_t index_slot(const Flat& pkg, std::string_view name, uint32_t hash)
{
    const size_t mask = pkg.index.size() - 1;
    size_t at = hash & mask;
    for (; pkg.index[at]; at = (at + 1) & mask) {
        const Flat::Section& sec = pkg.sections[pkg.index[at] - 1];
        if (sec.hash == hash && same_text(sec.name, name))
            break;
    }
    return at;
}

// Makes room for want named sections, the table staying at most half full.
void index_grow(Flat& pkg, size_t want);

// The index of the section named name, whose section_hash is hash; NONE
// when there is none.
size_t find_named(const Flat& pkg, std::string_view name, uint32_t hash);

// The section named name, appended with that type (name and type must live
// as long as pkg) unless one is there already, as existed then says. One
// search finds the section or the slot for a new one.
inline size_t open_section(Flat& pkg, std::string_view type, std::string_view name, uint32_t hash,
                           bool& existed)
{
    if (2 * (pkg.sections.size() + 1) > pkg.index.size())
        index_grow(pkg, pkg.sections.size() + 1);
    const size_t slot = index_slot(pkg, name, hash);
    existed = pkg.index[slot] != 0;
    if (existed)
        return pkg.index[slot] - 1;
    pkg.index[slot] = static_cast<uint32_t>(pkg.sections.size() + 1);
    // Made in place from its fields: cleared first, or copied in whole, it
    // is moved with string instructions.
    const Run options{static_cast<uint32_t>(pkg.options.size()), 0, 0};
    pkg.sections.push_back(Flat::Section{type, name, options, hash, 0});
    return pkg.sections.size() - 1;
}
// Appends a section (a named one must be new) and indexes it.
size_t add_hashed(Flat& pkg, std::string_view type, std::string_view name, uint32_t hash);
// set_option() for a name whose option_hash and name_bit are known.
void set_hashed(Flat& pkg, size_t sec, std::string_view name, uint32_t hash, uint64_t bit,
                std::string_view value);

// Whether options appended to sec grow its run in place: the run is last
// in the array and full.
inline bool grows_in_place(const Flat& pkg, const Flat::Section& sec)
{
    const Run& run = sec.options;
    return run.count == run.cap && run.first + run.cap == pkg.options.size();
}

// set_hashed() for a name that sec does not hold, when sec grows in place.
// Flattened: the vector's append stays in line, its growth too.
[[gnu::always_inline, gnu::flatten]] inline void append_in_place(Flat& pkg, Flat::Section& sec,
                                                                 std::string_view name,
                                                                 uint32_t hash, uint64_t bit,
                                                                 std::string_view value)
{
    // The section first: its bit is not kept across the vector's growth.
    ++sec.options.count;
    ++sec.options.cap;
    sec.names |= bit;
    pkg.options.push_back(Flat::Option{name, value, Run{}, hash});
}

// The lines that the writer writes, read without the general reader's
// copies: blank lines, "option NAME 'VALUE'" with a value on one line, not
// empty, and "config TYPE" or "config TYPE 'NAME'" of a new section or one
// of that type, each alone on its line, with blanks of space and TAB only.
// They read as the general reader reads them; any other line is left to
// it. Option names and the type met before are matched by a few words,
// not byte by byte: files repeat a few in every section.
class UsualLines {
public:
    UsualLines(std::string_view text, Flat& pkg)
        : begin_(text.data()), end_(text.data() + text.size()), pkg_(pkg)
    {
        // In halves: a 32-bit compiler clears 64 bytes by a call to memset,
        // one more library function for a view to bind, and 32 in line.
        constexpr size_t half = sizeof kept_ / 2;
        std::memset(kept_, 0, half);
        std::memset(kept_ + half, 0, half);
        type_.name.size = 0;
    }

    // Reads the usual lines from pos, the start of a line; returns the
    // start of the first other line, or the text's end. cur is the section
    // that options go to (NONE before the first); lines grows by the lines
    // read.
    size_t read(size_t pos, size_t& cur, size_t& lines);

private:
    // The section that options go to, and the same when it grows in place,
    // else holds_all_.
    struct Current {
        size_t index;
        Flat::Section* growing;
    };

    // What an option line's name gives its option.
    struct Name {
        uint64_t bit;  // name_bit(hash)
        uint32_t hash; // option_hash
        uint32_t size;
    };

    // A name and the " '" after it, as three words: head at the name,
    // mid after it (compared where mid_used is set) and tail ending past
    // the quote. 64 bytes, so that a slot's place is a shift of its number.
    struct alignas(64) Known {
        uint64_t head;
        uint64_t mid;
        uint64_t tail;
        Name name;
        uint8_t tail_at; // from the name's start
        bool mid_used;
    };

    const char* line(const char* p, Current& cur);
    const char* option_line(const char* p, Current& cur);
    const char* new_name_line(const char* p, Current& cur);
    const char* config_line(const char* p, Current& cur);
    const char* value_line(const char* p, Current& cur, const char* name, const Name& n);
    const char* section_line(const char* p, std::string_view type, Current& cur);
    void go_to(Current& cur, size_t index);
    static bool matches(const Known& k, const char* p);
    static Known known(const char* p, size_t size, uint32_t hash);

    const char* const begin_;
    const char* const end_;
    Flat& pkg_;
    // Room for 64 known names: slot i holds one, made when it was met
    // first, where kept_[i] is set, and is read nowhere else. Bytes, not
    // bits: a 64-bit shift is several instructions on a 32-bit CPU.
    bool kept_[64];
    alignas(Known) unsigned char names_[64 * sizeof(Known)];
    Known* name_slot(unsigned i) { return std::launder(reinterpret_cast<Known*>(names_) + i); }
    Known type_; // the last type with a named section; name.size 0: none
    // A section that holds every name bit, never appended to: with it as
    // Current::growing, a line takes the way that checks the section.
    Flat::Section holds_all_{{}, {}, {}, 0, ~uint64_t(0)};
    // The first eight bytes of a section name met, all name bytes.
    uint64_t name_head_ = load64("________");
};

} // namespace uci_fmt
