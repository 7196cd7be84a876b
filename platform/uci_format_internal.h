// Shared by the reader (uci_format.cpp) and its path for the usual lines
// (uci_format_usual.cpp): byte classes, the one scanner of single-quoted
// text, and the package changes that take a name's hash.
#pragma once

#include "uci_format.h"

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

// Unaligned loads, in the machine's byte order: only compared with each
// other or hashed, so the order does not matter.
inline uint64_t load64(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint32_t load32(const char* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The first ', LF or NUL in [p, end), or end: where a run of single-quoted
// text stops.
const char* quoted_run_end(const char* p, const char* end);

// What Flat::Section::hash holds for a section of that name.
uint32_t section_hash(std::string_view name);

// The index of the section named name, whose section_hash is hash; NONE
// when there is none.
size_t find_named(const Flat& pkg, std::string_view name, uint32_t hash);
// Appends a section (a named one must be new) and indexes it.
size_t add_hashed(Flat& pkg, std::string_view type, std::string_view name, uint32_t hash);
// set_option() for a name whose option_hash and name_bit are known.
void set_hashed(Flat& pkg, size_t sec, std::string_view name, uint32_t hash, uint64_t bit,
                std::string_view value);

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
    {}

    // Reads the usual lines from pos, the start of a line; returns the
    // start of the first other line, or the text's end. cur is the section
    // that options go to (NONE before the first); lines grows by the lines
    // read.
    size_t read(size_t pos, size_t& cur, size_t& lines);

private:
    // A name and the " '" after it, as three words: head at the name,
    // mid after it (compared where mid_mask is set) and tail ending past
    // the quote.
    struct Known {
        uint64_t head = 0;
        uint64_t mid = 0;
        uint64_t mid_mask = 0;
        uint64_t tail = 0;
        uint64_t bit = 0; // name_bit(hash)
        uint32_t size = 0;
        uint32_t hash = 0;
    };

    const char* line(const char* p, size_t& cur);
    const char* option_line(const char* p, size_t& cur);
    const char* config_line(const char* p, size_t& cur);
    const char* value_line(const char* p, size_t cur, std::string_view name, uint32_t hash,
                           uint64_t bit);
    const char* section_line(const char* p, std::string_view type, size_t& cur);
    static bool matches(const Known& k, const char* p, const char* end);
    static Known known(const char* p, size_t size, uint32_t hash);

    const char* const begin_;
    const char* const end_;
    Flat& pkg_;
    uint64_t kept_ = 0; // bit i: names_[i] holds a name
    Known names_[64] = {};
    Known type_ = {}; // the last type with a named section; size 0: none
};

} // namespace uci_fmt
