// The UCI text format: the in-memory form of one package, the strict reader
// and the writer of the reference layout. Pure functions over strings, so the
// store, uci-show and the fuzzers share exactly one reading of a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text_bytes.h"

namespace uci_fmt {

// Slots [first, first + cap) of an array belong to one owner, of which
// [first, first + count) are used. A run that cannot grow in place moves to
// the array's end with room to spare, so appends stay amortised O(1).
struct Run {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t cap = 0;
};

// Texts kept with a package, copied into blocks that never move, so that
// neither keeping more nor moving the package moves their bytes; keeping
// nothing allocates nothing.
class Texts {
public:
    Texts() = default;
    Texts(Texts&& o) noexcept { *this = std::move(o); }
    Texts& operator=(Texts&& o) noexcept
    {
        blocks_ = std::move(o.blocks_);
        // The last block's free end goes with it, never left to be shared.
        room_ = std::exchange(o.room_, nullptr);
        room_left_ = std::exchange(o.room_left_, 0);
        return *this;
    }

    // A copy of s; the view lives as long as this object or the one it is
    // moved into.
    std::string_view keep(std::string_view s)
    {
        if (s.empty())
            return "";
        // A large text has a block of its own; small ones share.
        const size_t block = 4096;
        char* at;
        if (s.size() > block / 4) {
            at = blocks_.emplace_back(new char[s.size()]).get();
        } else {
            if (s.size() > room_left_) {
                room_ = blocks_.emplace_back(new char[block]).get();
                room_left_ = block;
            }
            at = room_;
            room_ += s.size();
            room_left_ -= s.size();
        }
        std::memcpy(at, s.data(), s.size());
        return {at, s.size()};
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* room_ = nullptr;
    size_t room_left_ = 0;
};

// The table of a package's named sections (see Flat::index).
class SectionIndex {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t& operator[](size_t i) { return slots_[i]; }
    uint32_t operator[](size_t i) const { return slots_[i]; }
    uint32_t* begin() { return slots_.get(); }
    uint32_t* end() { return slots_.get() + size_; }
    // size (a multiple of 4) free slots.
    void reset(size_t size)
    {
        slots_.reset(new uint32_t[size]);
        size_ = size;
        // Zeroed by a loop that the compiler cannot make a memset call of,
        // which a view would bind at its start for this alone.
        uint32_t zero = 0;
        asm("" : "+r"(zero));
        for (size_t i = 0; i + 4 <= size; i += 4) {
            slots_[i] = zero;
            slots_[i + 1] = zero;
            slots_[i + 2] = zero;
            slots_[i + 3] = zero;
        }
    }
    void clear()
    {
        slots_.reset();
        size_ = 0;
    }

private:
    std::unique_ptr<uint32_t[]> slots_;
    size_t size_ = 0;
};

// A package as the store holds it: every section's options in one array,
// every list's items in another, so reading a file allocates a few arrays,
// not one per section or option. Texts are views: of the file's bytes, or
// of strings the package keeps (keep()), so they live as long as it does.
// Moving a package moves none of the bytes; there is no copy. A package is
// changed only through the functions below, which keep index up to date.
struct Flat {
    struct Option {
        std::string_view name;
        std::string_view value; // a plain option's value
        Run items;              // a list's items, in Flat::items; none: plain
        uint32_t hash = 0;      // option_hash(name)
        // A list holds one item at least: it is made with its first.
        bool is_list() const { return items.count != 0; }
    };
    struct Section {
        std::string_view type;
        std::string_view name; // empty: anonymous
        Run options;           // in Flat::options
        uint32_t hash = 0;     // section_hash(name)
        // name_bit() of every option the section held: a clear bit spares
        // the search for an option. Bits of removed options stay set.
        uint64_t names = 0;
    };

    std::vector<Section> sections;
    std::vector<Option> options;
    std::vector<std::string_view> items;
    // The named sections by name: an open-addressed table of 1 + their
    // index in sections (0: free), a power of two in size and at most half
    // full.
    SectionIndex index;
    // The file's bytes, read straight into place, and every other text.
    std::unique_ptr<char[]> bytes;
    Texts kept;

    // Stores a copy of s with the package; the view lives as long as the
    // package.
    std::string_view keep(std::string_view s) { return kept.keep(s); }
};

// The items of a list (empty for a plain option).
inline const std::string_view* items_of(const Flat& pkg, const Flat::Option& opt)
{
    return pkg.items.data() + opt.items.first;
}

// The largest package file read or written: beyond it a file is refused as
// damaged, so every count of its bytes, lines, sections and options fits
// the 32-bit fields above.
constexpr size_t MAX_PACKAGE_SIZE = size_t(16) << 20;

struct ParseError {
    size_t line = 0;
    size_t byte = 0; // 1-based, within the line
    const char* reason = "";
};

// Section and option names: [A-Za-z0-9_]+.
bool valid_name(std::string_view s);
// Package names and the types that the store creates: [A-Za-z0-9_-]+.
bool valid_type(std::string_view s);

// Reads a whole file into out, which must be new. Views point into text,
// which must live as long as out (out.bytes, or a string out keeps). On any
// syntax error, a NUL byte or a text over MAX_PACKAGE_SIZE returns false,
// leaves out without sections and describes the first error in err.
bool read(std::string_view text, Flat& out, ParseError& err);
// read() without its path for the lines that the writer writes: the same
// results, slower; for checks that compare the two.
bool read_general(std::string_view text, Flat& out, ParseError& err);

// Appends the file that the reference tools write for pkg.
void write_text(const Flat& pkg, std::string& out);

// Appends v single-quoted, each ' written as '\''.
void quote(std::string_view v, std::string& out);

// Appends the debugging dump of package name, one line per section and
// option, as the reference show command prints it.
void show(const Flat& pkg, std::string_view name, std::string& out);

// Lookups by name; null when absent (anonymous sections never match). A
// malformed name matches nothing, so callers need not check it first. The
// pointers stay valid until the package changes.
const Flat::Section* find_section(const Flat& pkg, std::string_view name);
const Flat::Option* find_option(const Flat& pkg, const Flat::Section& sec, std::string_view name);
// What Flat::Option::hash holds for an option of that name. It only filters
// the comparisons of names in one section: a few bytes and the length tell
// them apart, without a loop.
inline uint32_t option_hash(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto at = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(s[i]));
    };
    return static_cast<uint32_t>(s.size()) ^ at(0) << 8 ^ at(s.size() / 2) << 16 ^
           at(s.size() - 1) << 24;
}

// One of 64 bits for an option hash (see Flat::Section::names).
inline uint64_t name_bit(uint32_t hash)
{
    return uint64_t(1) << ((hash * 2654435761u) >> 26);
}

// Changes. sec is an index into pkg.sections; texts must live as long as
// pkg. A plain option replaces an option of that name in place (a list
// too) or is appended; an item is appended to the list of that name, a
// plain option becoming its first item. add_section's name must be empty
// or not taken.
void set_option(Flat& pkg, size_t sec, std::string_view name, std::string_view value);
void add_item(Flat& pkg, size_t sec, std::string_view name, std::string_view item);
void del_option(Flat& pkg, size_t sec, std::string_view name);
size_t add_section(Flat& pkg, std::string_view type, std::string_view name);
void del_section(Flat& pkg, size_t sec);
void rename_section(Flat& pkg, size_t sec, std::string_view name);

// A package as nested vectors, for checks that take packages apart and
// compare them freely; the store does not use it.
struct Option {
    std::string_view name;
    bool is_list = false;
    std::string_view value;               // a plain option's value; empty for a list
    std::vector<std::string_view> values; // a list's items; empty for a plain option
    bool operator==(const Option&) const = default;
};

struct Section {
    std::string_view type;
    std::string_view name; // empty: anonymous
    std::vector<Option> options;
    bool operator==(const Section&) const = default;
};

struct Package {
    std::vector<Section> sections;
    Texts kept; // the bytes every view points into

    Package() = default;
    Package(Package&&) = default;
    Package& operator=(Package&&) = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    bool operator==(const Package& o) const { return sections == o.sections; }
};

// read(), into the nested form; the package keeps its own copy of text.
bool parse(std::string_view text, Package& out, ParseError& err);

} // namespace uci_fmt
