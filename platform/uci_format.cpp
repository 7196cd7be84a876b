// The UCI text format: the strict reader, the writer of the reference layout
// and the show format.
#include "uci_format.h"

#include <algorithm>
#include <cstring>

namespace uci_fmt {

namespace {

enum : unsigned char { NAME = 1, TYPE = 2, SPACE = 4, ENDS_RUN = 8 };

constexpr struct CharClasses {
    unsigned char of[256] = {};
    constexpr CharClasses()
    {
        for (int c = 0; c < 256; ++c) {
            bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_';
            bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
            bool ends = space || c == '#' || c == ';' || c == '\'' || c == '"' || c == '\\';
            of[c] = (name ? NAME | TYPE : 0) | (c == '-' ? TYPE : 0) | (space ? SPACE : 0) |
                    (ends ? ENDS_RUN : 0);
        }
    }
} classes;

bool has(char c, unsigned char cls)
{
    return classes.of[static_cast<unsigned char>(c)] & cls;
}

bool all_of(std::string_view s, unsigned char cls)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!has(c, cls))
            return false;
    return true;
}

bool is_space(char c)
{
    return has(c, SPACE);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Past the spaces and TABs at p; the text goes on to a LF, which stops it.
const char* skip_blanks(const char* p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

bool ends_plain_run(char c)
{
    return has(c, ENDS_RUN);
}

// What the reader accepts as a type: printable ASCII, no space.
bool readable_type(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

// A type the reader would cut short or unquote if written bare.
bool type_needs_quotes(std::string_view s)
{
    return s.find_first_of("#;'\"\\") != std::string_view::npos;
}

constexpr size_t NONE = ~size_t(0);

// The longest option name that the reader keeps as known, and the bytes
// from a line's start that its quick paths load at most.
constexpr uint32_t MAX_KNOWN = 22;
constexpr size_t QUICK_ROOM = 32;

// The bytes of w that equal c, as their top bits: exact for each byte (no
// borrow from one into the next), so it holds in either byte order.
uint64_t bytes_equal(uint64_t w, unsigned char c)
{
    const uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
    const uint64_t x = w ^ (0x0101010101010101ull * c);
    return ~(((x & low7) + low7) | x | low7);
}

// The index of the first byte that a non-zero result of bytes_equal() or
// bytes_below() marks.
size_t first_marked(uint64_t hit)
{
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return static_cast<size_t>(__builtin_ctzll(hit)) / 8;
    else
        return static_cast<size_t>(__builtin_clzll(hit)) / 8;
}

// The bytes of w below c (at most 0x80), as their top bits; exact for each
// byte like bytes_equal(): with its top bit set no byte borrows from the
// next.
uint64_t bytes_below(uint64_t w, unsigned char c)
{
    const uint64_t high = 0x8080808080808080ull;
    return ~((w | high) - 0x0101010101010101ull * c) & ~w & high;
}

// The first byte from p on that is no name byte in the writer's layout:
// a space, or a control byte. A LF lies before end.
const char* name_end_of(const char* p, const char* end)
{
    for (; end - p >= 8; p += 8)
        if (uint64_t hit = bytes_below(load64(p), ' ' + 1))
            return p + first_marked(hit);
    while (static_cast<unsigned char>(*p) > ' ')
        ++p;
    return p;
}

// The first ' or control byte (LF and NUL among them) from p on. A LF
// lies before end.
const char* value_stop_of(const char* p, const char* end)
{
    // XOR 7 maps ' to a space and keeps the control bytes below one, so
    // that a single test finds either.
    for (; end - p >= 8; p += 8)
        if (uint64_t hit = bytes_below(load64(p) ^ 0x0707070707070707ull, ' ' + 1))
            return p + first_marked(hit);
    while (*p != '\'' && static_cast<unsigned char>(*p) >= ' ')
        ++p;
    return p;
}

// The first ', LF or NUL from p on, the text ending at end (a LF lies
// before it). Most values are longer than a few bytes, so eight are tested
// at a time while eight remain.
const char* value_end_of(const char* p, const char* end)
{
    for (; end - p >= 8; p += 8) {
        const uint64_t w = load64(p);
        if (uint64_t hit = bytes_equal(w, '\'') | bytes_equal(w, '\n') | bytes_equal(w, 0))
            return p + first_marked(hit);
    }
    while (*p != '\'' && *p != '\n' && *p)
        ++p;
    return p;
}

// Of a section name, eight bytes a step: it spreads the names over the
// index and filters the comparisons of a search.
[[gnu::always_inline]] inline uint32_t hash_name(std::string_view s)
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

// Moves run r to the end of v with room to spare.
template <class T> void relocate(std::vector<T>& v, Run& r)
{
    const size_t at = v.size();
    const uint32_t cap = r.count < 2 ? 4 : 2 * r.count;
    v.resize(at + cap);
    std::copy(v.begin() + r.first, v.begin() + r.first + r.count, v.begin() + at);
    r.first = static_cast<uint32_t>(at);
    r.cap = cap;
}

// Appends x to run r of v; the run last in v grows in place.
template <class T> void append(std::vector<T>& v, Run& r, const T& x)
{
    if (r.count == r.cap) {
        if (r.first + r.cap == v.size()) {
            v.push_back(x);
            ++r.cap;
            ++r.count;
            return;
        }
        relocate(v, r);
    }
    v[r.first + r.count++] = x;
}

// Index into pkg.options of the option, or NONE.
size_t option_at(const Flat& pkg, const Flat::Section& sec, std::string_view name, uint32_t hash)
{
    if (!(sec.names & name_bit(hash)))
        return NONE;
    const Flat::Option* const first = pkg.options.data() + sec.options.first;
    for (const Flat::Option *o = first, *end = first + sec.options.count; o != end; ++o)
        if (o->hash == hash && same_text(o->name, name))
            return sec.options.first + static_cast<size_t>(o - first);
    return NONE;
}

void index_section(Flat& pkg, size_t i)
{
    const Flat::Section& sec = pkg.sections[i];
    if (sec.name.empty())
        return;
    const size_t mask = pkg.slots.size() - 1;
    size_t at = sec.hash & mask;
    while (pkg.slots[at])
        at = (at + 1) & mask;
    pkg.slots[at] = static_cast<uint32_t>(i + 1);
}

// Takes in the sections appended since the last lookup, with room for want
// sections; the table stays at most half full.
void update_index(Flat& pkg, size_t want)
{
    const size_t n = pkg.sections.size();
    if (2 * want > pkg.slots.size()) {
        // Sizes 16 times a power of 4, whenever the table is built first.
        size_t size = 16;
        while (size < 4 * want)
            size *= 4;
        pkg.slots.assign(size, 0);
        pkg.indexed = 0;
    }
    for (; pkg.indexed < n; ++pkg.indexed)
        index_section(pkg, pkg.indexed);
}

void reset_index(Flat& pkg)
{
    pkg.slots.clear();
    pkg.indexed = 0;
    pkg.last = 0;
}

// Packages of up to this many sections are searched one by one: most files
// hold a few, and a table to build and clear costs more than the search.
constexpr size_t SCAN_MAX = 16;

Flat::Section* scan(Flat& pkg, std::string_view name, uint32_t hash)
{
    Flat::Section* const first = pkg.sections.data();
    for (Flat::Section *s = first, *end = first + pkg.sections.size(); s != end; ++s)
        if (s->hash == hash && same_text(s->name, name)) {
            pkg.last = static_cast<size_t>(s - first);
            return s;
        }
    return nullptr;
}

// The section found last, or the one after it: lookups come in runs, or
// in the order of the file. Names are unique, so whichever section last
// was, a match is the one.
Flat::Section* near_last(Flat& pkg, std::string_view name)
{
    const size_t n = pkg.sections.size();
    for (size_t i = pkg.last; i < n && i < pkg.last + 2; ++i)
        if (same_text(pkg.sections[i].name, name)) {
            pkg.last = i;
            return &pkg.sections[i];
        }
    return nullptr;
}

Flat::Section* find_hashed(Flat& pkg, std::string_view name, uint32_t hash)
{
    if (pkg.sections.size() <= SCAN_MAX)
        return scan(pkg, name, hash);
    update_index(pkg, pkg.sections.size());
    const size_t mask = pkg.slots.size() - 1;
    for (size_t at = hash & mask; pkg.slots[at]; at = (at + 1) & mask) {
        Flat::Section& sec = pkg.sections[pkg.slots[at] - 1];
        if (sec.hash == hash && same_text(sec.name, name)) {
            pkg.last = pkg.slots[at] - 1;
            return &sec;
        }
    }
    return nullptr;
}

// Where a new section's options start: after every other's.
uint32_t first_option(const Flat& pkg)
{
    return static_cast<uint32_t>(pkg.options.size());
}

// Made in place, field by field: copied in whole, the compiler moves a
// section with string instructions.
[[gnu::always_inline]] inline size_t add_hashed(Flat& pkg, std::string_view type,
                                                std::string_view name, uint32_t hash)
{
    const uint32_t first = first_option(pkg);
    Flat::Section& sec = pkg.sections.emplace_back();
    sec.type = type;
    sec.name = name;
    sec.options.first = first;
    sec.hash = hash;
    return pkg.sections.size() - 1;
}

// A new named section, looked up and indexed in one probe; NONE, and nothing
// added, when the name is taken.
size_t add_named(Flat& pkg, std::string_view type, std::string_view name, uint32_t hash)
{
    const size_t n = pkg.sections.size();
    if (n < SCAN_MAX) {
        if (scan(pkg, name, hash))
            return NONE;
        return add_hashed(pkg, type, name, hash);
    }
    if (pkg.indexed != n || 2 * (n + 1) > pkg.slots.size())
        update_index(pkg, n + 1);
    const size_t mask = pkg.slots.size() - 1;
    size_t at = hash & mask;
    for (; pkg.slots[at]; at = (at + 1) & mask) {
        const Flat::Section& sec = pkg.sections[pkg.slots[at] - 1];
        if (sec.hash == hash && same_text(sec.name, name))
            return NONE;
    }
    add_hashed(pkg, type, name, hash);
    pkg.slots[at] = static_cast<uint32_t>(n + 1);
    pkg.indexed = n + 1;
    return n;
}

void set_option_hashed(Flat& pkg, size_t sec, std::string_view name, uint32_t hash,
                       std::string_view value)
{
    const Flat::Option fresh{name, value, {}, hash, false};
    Flat::Section& s = pkg.sections[sec];
    const size_t at = option_at(pkg, s, name, hash);
    if (at != NONE) {
        pkg.options[at] = fresh;
    } else {
        append(pkg.options, s.options, fresh);
        s.names |= name_bit(hash);
    }
}

void add_item_hashed(Flat& pkg, size_t sec, std::string_view name, uint32_t hash,
                     std::string_view item)
{
    const Run fresh{static_cast<uint32_t>(pkg.items.size()), 0, 0};
    Flat::Section& s = pkg.sections[sec];
    size_t at = option_at(pkg, s, name, hash);
    if (at == NONE) {
        append(pkg.options, s.options, Flat::Option{name, {}, fresh, hash, true});
        s.names |= name_bit(hash);
        at = s.options.first + s.options.count - 1;
    }
    Flat::Option& opt = pkg.options[at];
    if (!opt.is_list) {
        opt.is_list = true;
        opt.items = fresh;
        append(pkg.items, opt.items, opt.value);
        opt.value = {};
    }
    append(pkg.items, opt.items, item);
}

void del_option_hashed(Flat& pkg, size_t sec, std::string_view name, uint32_t hash)
{
    Flat::Section& s = pkg.sections[sec];
    const size_t at = option_at(pkg, s, name, hash);
    if (at == NONE)
        return;
    auto first = pkg.options.begin();
    std::copy(first + at + 1, first + s.options.first + s.options.count, first + at);
    --s.options.count;
}

// Appends an option to section sec, whose run is last in the array and
// full, so that it grows in place; made field by field, as a section.
[[gnu::always_inline]] inline void append_last(Flat& pkg, Flat::Section& sec, std::string_view name,
                                               uint32_t hash, uint64_t bit, std::string_view value)
{
    Flat::Option& o = pkg.options.emplace_back();
    o.name = name;
    o.value = value;
    o.hash = hash;
    ++sec.options.count;
    ++sec.options.cap;
    sec.names |= bit;
}

enum Arg { ARG, END, ERR };

class Reader {
public:
    Reader(std::string_view text, Flat& pkg, ParseError& err, bool shortcuts)
        : s_(text), pkg_(pkg), err_(err), shortcuts_(shortcuts)
    {}

    bool run();

private:
    std::string_view s_;
    Flat& pkg_;
    ParseError& err_;
    size_t pos_ = 0;
    int line_ = 1;
    size_t line_start_ = 0;
    size_t last_lf_ = 0; // just past the text's last LF
    // Where the last argument began, for error positions.
    int arg_line_ = 1;
    size_t arg_col_ = 0;
    size_t cur_ = NONE; // the section that options go to, in pkg_.sections
    // A ';' ended the statement: what follows it is the next statement, not
    // more arguments of this one.
    bool ended_ = false;
    const bool shortcuts_;      // the usual lines read by the short paths
    bool rest_checked_ = false; // no NUL from pos_ on
    // Option names of the usual lines met before, so that each is found and
    // checked byte by byte once: files repeat a few names in every section.
    // Looked up by the eight bytes that start a name (and what follows a
    // shorter one); slot i holds a name when bit i of known_ is set. A name
    // and the " '" after it are matched by three words: head at 0, mid at
    // 8 (when mid_mask is set) and tail ending just past the quote, which
    // cover names of up to MAX_KNOWN bytes.
    uint64_t known_ = 0;
    struct Known {
        uint64_t head;
        uint64_t mid;
        uint64_t mid_mask;
        uint64_t tail;
        uint64_t bit; // name_bit(hash)
        uint32_t size;
        uint32_t hash;
    } known_names_[64];
    Known unkept_; // a valid name too long to keep
    // The type of the last "config TYPE 'NAME'" line met, matched like an
    // option name, with the space after it: head at 0, tail ending past it.
    struct {
        uint64_t head = 0;
        uint64_t tail = 0;
        size_t size = 0;
    } type_;
    // Bits of the hashes of the named sections read: a new name's bit
    // mostly is clear, and then it needs no search for a section of that
    // name.
    uint64_t sections_seen_ = 0;
    // The first eight bytes of a section name read before: all name bytes.
    uint64_t name_head_ = load64("________");

    bool at_end() const { return pos_ >= s_.size(); }
    char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    void newline()
    {
        ++line_;
        line_start_ = pos_;
    }

    bool fail_at(int line, size_t col, const char* reason)
    {
        err_.line = line;
        err_.byte = static_cast<int>(col) + 1;
        err_.reason = reason;
        return false;
    }
    bool fail_here(const char* reason) { return fail_at(line_, pos_ - line_start_, reason); }
    bool fail_arg(const char* reason) { return fail_at(arg_line_, arg_col_, reason); }

    // Backslash + LF or backslash + CR LF: consumed, and the line goes on.
    bool continuation()
    {
        if (at(pos_) != '\\')
            return false;
        size_t n = at(pos_ + 1) == '\n' ? 2 : at(pos_ + 1) == '\r' && at(pos_ + 2) == '\n' ? 3 : 0;
        if (!n)
            return false;
        pos_ += n;
        newline();
        return true;
    }
    void skip_line()
    {
        while (!at_end() && s_[pos_] != '\n')
            ++pos_;
    }

    Arg read_arg(std::string& out);
    bool quoted(char q, std::string& out);
    bool end_of_statement();
    bool statement();
    bool do_config();
    bool do_option(bool list);
    void add_option(bool list, std::string_view name, uint32_t hash, std::string_view value);
    // The common lines, read without the general machinery.
    size_t blanks(size_t p) const;
    size_t line_end(size_t p) const;
    bool quick_config();
    bool quick_option(bool list);
    void usual_lines();
    const char* usual_line(const char* p);
    const char* usual_config(const char* p);
    const char* usual_option(const char* p);
    void put_option(std::string_view name, uint32_t hash, std::string_view value);
    const Known* known_name(const char* name);
    const Known* learn_name(const char* name);
    const char* config_line(const char* line);
    void section_added(uint32_t hash) { sections_seen_ |= uint64_t(1) << (hash >> 26); }
    bool do_package();
    bool nul_in_rest();
};

// One argument: unquoted text and quoted pieces glued together. END when
// the statement has no more (end of line, a comment, a ';').
Arg Reader::read_arg(std::string& out)
{
    out.clear();
    if (ended_)
        return END;
    for (;;) {
        if (at_end() || s_[pos_] == '\n')
            return END;
        if (is_space(s_[pos_]))
            ++pos_;
        else if (!continuation())
            break;
    }
    arg_line_ = line_;
    arg_col_ = pos_ - line_start_;
    if (s_[pos_] == '#') {
        skip_line();
        return END;
    }
    if (s_[pos_] == ';') {
        ++pos_;
        ended_ = true;
        return END;
    }
    bool had_quotes = false;
    while (!at_end()) {
        char c = s_[pos_];
        if (is_space(c))
            break;
        if (c == ';' && had_quotes) {
            // After a quoted piece a glued ';' separates statements...
            ++pos_;
            ended_ = true;
            break;
        }
        if (c == '#' || c == ';') {
            // ...after plain text, like '#', it drops the rest of the line.
            skip_line();
            break;
        }
        if (c == '\'' || c == '"') {
            had_quotes = true;
            if (!quoted(c, out))
                return ERR;
        } else if (c == '\\') {
            if (!continuation()) {
                if (pos_ + 1 < s_.size())
                    out += s_[++pos_];
                ++pos_;
            }
        } else {
            size_t end = pos_ + 1;
            while (end < s_.size() && !ends_plain_run(s_[end]))
                ++end;
            out.append(s_.data() + pos_, end - pos_);
            pos_ = end;
        }
    }
    return ARG;
}

bool Reader::quoted(char q, std::string& out)
{
    int open_line = line_;
    size_t open_col = pos_ - line_start_;
    ++pos_;
    if (q == '\'') {
        // Nothing is special inside single quotes: copy the run at once.
        size_t end = s_.find('\'', pos_);
        if (end == std::string_view::npos)
            return fail_at(open_line, open_col, "unterminated quote");
        out.append(s_.data() + pos_, end - pos_);
        const char* base = s_.data();
        for (const void* nl; (nl = std::memchr(base + pos_, '\n', end - pos_));) {
            pos_ = static_cast<const char*>(nl) - base + 1;
            newline();
        }
        pos_ = end + 1;
        return true;
    }
    for (;;) {
        if (at_end())
            return fail_at(open_line, open_col, "unterminated quote");
        char c = s_[pos_];
        if (c == q) {
            ++pos_;
            return true;
        }
        if (c == '\\') {
            if (continuation())
                continue;
            if (pos_ + 1 >= s_.size())
                return fail_at(open_line, open_col, "unterminated quote");
            c = s_[++pos_];
        }
        out += c;
        ++pos_;
        if (c == '\n')
            newline();
    }
}

bool Reader::end_of_statement()
{
    std::string extra;
    switch (read_arg(extra)) {
    case ARG:
        return fail_arg("too many arguments");
    case ERR:
        return false;
    case END:
        break;
    }
    return true;
}

bool Reader::do_config()
{
    std::string type, name;
    Arg a = read_arg(type);
    if (a == ERR)
        return false;
    if (a == END)
        return fail_here("missing section type");
    if (!readable_type(type))
        return fail_arg("invalid section type");
    a = read_arg(name);
    if (a == ERR)
        return false;
    if (!name.empty() && !valid_name(name))
        return fail_arg("invalid section name");
    int line = arg_line_;
    size_t col = arg_col_;
    if (!end_of_statement())
        return false;
    if (!name.empty()) {
        if (Flat::Section* sec = find_section(pkg_, name)) {
            if (sec->type != type)
                return fail_at(line, col, "section type mismatch");
            cur_ = static_cast<size_t>(sec - pkg_.sections.data());
            return true;
        }
    }
    const uint32_t hash = hash_name(name);
    cur_ = add_hashed(pkg_, pkg_.keep(type), name.empty() ? std::string_view() : pkg_.keep(name),
                      hash);
    if (!name.empty())
        section_added(hash);
    return true;
}

bool Reader::do_option(bool list)
{
    std::string name, value;
    Arg a = read_arg(name);
    if (a == ERR)
        return false;
    if (a == END)
        return fail_here("missing option name");
    if (!valid_name(name))
        return fail_arg("invalid option name");
    if (cur_ == NONE)
        return fail_arg(list ? "list before any section" : "option before any section");
    if (read_arg(value) == ERR || !end_of_statement())
        return false;
    const uint32_t hash = option_hash(name);
    add_option(list, pkg_.keep(name), hash, value.empty() ? std::string_view() : pkg_.keep(value));
    return true;
}

void Reader::add_option(bool list, std::string_view name, uint32_t hash, std::string_view value)
{
    if (list)
        add_item_hashed(pkg_, cur_, name, hash, value);
    else if (value.empty())
        del_option_hashed(pkg_, cur_, name, hash); // the reference tools hold no empty option
    else
        set_option_hashed(pkg_, cur_, name, hash, value);
}

size_t Reader::blanks(size_t p) const
{
    while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t'))
        ++p;
    return p;
}

// p, when only blanks stand between it and the end of the line; else npos.
size_t Reader::line_end(size_t p) const
{
    p = blanks(p);
    return p == s_.size() || s_[p] == '\n' ? p : std::string_view::npos;
}

// "TYPE NAME" or "TYPE 'NAME'" of a new section, or a bare "TYPE". Nothing
// is consumed unless the line is all that.
bool Reader::quick_config()
{
    const char* s = s_.data();
    const size_t size = s_.size();
    size_t t = blanks(pos_), p = t;
    while (p < size && has(s[p], TYPE))
        ++p;
    if (p == t)
        return false;
    std::string_view type(s + t, p - t), name;
    uint32_t hash = 0;
    size_t end = line_end(p);
    if (end == std::string_view::npos) {
        size_t n = blanks(p);
        if (n == p)
            return false;
        bool quoted = at(n) == '\'';
        n += quoted;
        size_t e = n;
        while (e < size && has(s[e], NAME))
            ++e;
        if (e == n || (quoted && at(e) != '\''))
            return false;
        end = line_end(e + quoted);
        if (end == std::string_view::npos)
            return false;
        name = std::string_view(s + n, e - n);
        hash = hash_name(name);
    }
    if (!name.empty() && find_hashed(pkg_, name, hash))
        return false; // reopened: the general reader checks its type
    cur_ = add_hashed(pkg_, type, name, hash);
    if (!name.empty())
        section_added(hash);
    pos_ = end;
    return true;
}

// "NAME 'VALUE'" with a non-empty value on one line. The usual line: read
// with local pointers only.
bool Reader::quick_option(bool list)
{
    const char* const s = s_.data();
    const char* const end = s + s_.size();
    const char* p = s + pos_;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    const char* const name = p;
    while (p < end && has(*p, NAME))
        ++p;
    const char* const name_end = p;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (name_end == name || p == name_end || cur_ == NONE || p == end || *p != '\'')
        return false;
    const char* const value = ++p;
    // memchr takes a run at a time where a loop would take a byte.
    p = static_cast<const char*>(std::memchr(value, '\'', static_cast<size_t>(end - value)));
    if (!p || p == value || std::memchr(value, '\n', static_cast<size_t>(p - value)))
        return false; // unterminated, empty or over more than one line
    const char* const value_end = p++;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p != '\n')
        return false;
    const std::string_view n(name, static_cast<size_t>(name_end - name));
    add_option(list, n, option_hash(n),
               std::string_view(value, static_cast<size_t>(value_end - value)));
    pos_ = static_cast<size_t>(p - s);
    return true;
}

// The lines that the writer writes, read in one tight loop: TAB "option
// NAME 'VALUE'", "config TYPE 'NAME'" and blank lines here, the same with
// other blanks and a bare "config TYPE" by usual_line(). Stops at the start
// of the first other line, which the general reader then takes, so that
// every line reads alike either way. No byte taken here is NUL. Kept out
// of line: inlined, its locals would not stay in registers.
[[gnu::noinline]] void Reader::usual_lines()
{
    const char* const s = s_.data();
    const char* const end = s + s_.size();
    const char* line = s + pos_;
    int lines = 0;
    const uint64_t tab_option = load64("\toption ");
    // Every line before the last LF ends in one, which stops each scan
    // below without a bound. Before quick_stop, the words that a line's
    // start, a known name or a type are matched by lie before end too.
    const char* const stop = s + last_lf_;
    const char* const quick_stop = s_.size() > QUICK_ROOM ? std::min(stop, end - QUICK_ROOM) : s;
    // The current section while its options append in place, its run last
    // and full; else null, and the option lines take usual_line().
    Flat::Section* sec = nullptr;
    const auto take_section = [&] {
        Flat::Section* const at = cur_ == NONE ? nullptr : &pkg_.sections[cur_];
        const bool tail = at && at->options.count == at->options.cap &&
                          at->options.first + at->options.cap == pkg_.options.size();
        sec = tail ? at : nullptr;
    };
    take_section();
    for (; line < quick_stop; ++lines) {
        const uint64_t start = load64(line);
        if (start == tab_option && sec) {
            const char* const name = line + 8;
            const Known* const k = known_name(name);
            if (k) {
                const char* const value = name + k->size + 2;
                const char* const value_end = value_stop_of(value, end);
                // An empty value deletes: the general path's work. The quote
                // first: a value may run to the text's last byte, a LF, and
                // nothing lies past that.
                if (*value_end == '\'' && value_end[1] == '\n' && value_end != value) {
                    const std::string_view n(name, k->size);
                    const std::string_view v(value, static_cast<size_t>(value_end - value));
                    if (!(sec->names & k->bit)) {
                        append_last(pkg_, *sec, n, k->hash, k->bit, v);
                    } else {
                        set_option_hashed(pkg_, cur_, n, k->hash, v);
                        take_section();
                    }
                    line = value_end + 2;
                    continue;
                }
            }
        } else if (*line == '\n') {
            ++line;
            continue;
        } else if (const char* next = config_line(line)) {
            line = next;
            sec = &pkg_.sections[cur_]; // a new section's run starts at the end
            continue;
        }
        const char* const next = usual_line(line);
        if (!next)
            goto done;
        line = next;
        take_section();
    }
    for (; line < stop; ++lines) {
        const char* const next = usual_line(line);
        if (!next)
            break;
        line = next;
    }
done:
    if (lines) {
        line_ += lines;
        line_start_ = static_cast<size_t>(line - s);
    }
    pos_ = static_cast<size_t>(line - s);
}

// The known name at name, which " '" follows; else what learn_name() makes
// of it. QUICK_ROOM bytes from the line's start lie before the text's end.
[[gnu::always_inline]] inline const Reader::Known* Reader::known_name(const char* name)
{
    const uint64_t head = load64(name);
    const unsigned slot = static_cast<unsigned>((head * 0x9e3779b97f4a7c15ull) >> 58);
    const Known& k = known_names_[slot];
    // The tail starts at most six bytes before name, within "\toption ".
    if ((known_ >> slot & 1) && ((head ^ k.head) | ((load64(name + 8) ^ k.mid) & k.mid_mask) |
                                 (load64(name + k.size - 6) ^ k.tail)) == 0)
        return &k;
    return learn_name(name);
}

// The valid name at name, which " '" follows, kept for the next time when
// it is short enough; null when there is none.
[[gnu::noinline]] const Reader::Known* Reader::learn_name(const char* name)
{
    const char* const end = s_.data() + s_.size();
    const std::string_view n(name, static_cast<size_t>(name_end_of(name, end) - name));
    if (n.empty() || name[n.size()] != ' ' || name[n.size() + 1] != '\'' || !valid_name(n))
        return nullptr;
    const uint64_t head = load64(name);
    const uint32_t hash = option_hash(n);
    const uint32_t size = static_cast<uint32_t>(n.size());
    if (size > MAX_KNOWN) {
        unkept_ = Known{head, 0, 0, 0, name_bit(hash), size, hash};
        return &unkept_;
    }
    const unsigned slot = static_cast<unsigned>((head * 0x9e3779b97f4a7c15ull) >> 58);
    Known& k = known_names_[slot];
    const bool long_name = size > 14;
    k = Known{head,
              load64(name + 8),
              long_name ? ~uint64_t(0) : 0,
              load64(name + size - 6),
              name_bit(hash),
              size,
              hash};
    known_ |= uint64_t(1) << slot;
    return &k;
}

// Where the next line starts, after "config TYPE 'NAME'" of a new section;
// null for any other line, which usual_line() takes. The type is mostly the
// one before, matched by two words; the name is new.
[[gnu::always_inline]] inline const char* Reader::config_line(const char* line)
{
    const uint64_t seven = load64("\xff\xff\xff\xff\xff\xff\xff");
    if ((load64(line) & seven) != (load64("config  ") & seven))
        return nullptr;
    const char* const type = line + 7;
    const char* p = type + type_.size;
    // The tail starts at most seven bytes before type, within "config ".
    if (load64(type) != type_.head || load64(p - 7) != type_.tail) {
        p = type;
        while (has(*p, TYPE))
            ++p;
        const size_t size = static_cast<size_t>(p - type);
        // A longer type would put the name's first word past QUICK_ROOM.
        if (!size || size > 15 || *p != ' ')
            return nullptr;
        type_ = {load64(type), load64(p - 7), size};
    }
    const std::string_view t(type, static_cast<size_t>(p - type));
    if (p[1] != '\'')
        return nullptr;
    const char* const name = p + 2;
    // Names of sections of a kind mostly share their first eight bytes,
    // which then are known to be name bytes.
    const uint64_t head = load64(name);
    p = head == name_head_ ? name + 8 : name;
    while (has(*p, NAME))
        ++p;
    if (p == name || p[0] != '\'' || p[1] != '\n')
        return nullptr;
    const std::string_view n(name, static_cast<size_t>(p - name));
    if (n.size() >= 8)
        name_head_ = head;
    const uint32_t hash = hash_name(n);
    if (sections_seen_ >> (hash >> 26) & 1) {
        const size_t at = add_named(pkg_, t, n, hash);
        if (at == NONE)
            return nullptr; // reopened: the general reader checks its type
        cur_ = at;
    } else {
        cur_ = add_hashed(pkg_, t, n, hash);
    }
    section_added(hash);
    return p + 2;
}

// Mostly a new name in the section being read, whose run is last in the
// array: appended here, without the general path's calls.
[[gnu::always_inline]] inline void Reader::put_option(std::string_view name, uint32_t hash,
                                                      std::string_view value)
{
    const uint64_t bit = name_bit(hash);
    Flat::Section& sec = pkg_.sections[cur_];
    Run& run = sec.options;
    if (!(sec.names & bit) && run.count == run.cap && run.first + run.cap == pkg_.options.size()) {
        append_last(pkg_, sec, name, hash, bit, value);
    } else {
        set_option_hashed(pkg_, cur_, name, hash, value);
    }
}

// Where the next line starts, or null when this one is not a usual line.
const char* Reader::usual_line(const char* p)
{
    p = skip_blanks(p);
    if (*p == '\n')
        return p + 1;
    if (s_.data() + s_.size() - p > 7) {
        if (std::memcmp(p, "option ", 7) == 0)
            return usual_option(p + 7);
        if (std::memcmp(p, "config ", 7) == 0)
            return usual_config(p + 7);
    }
    return nullptr;
}

const char* Reader::usual_option(const char* p)
{
    p = skip_blanks(p);
    const char* const name = p;
    while (has(*p, NAME))
        ++p;
    const char* const name_end = p;
    p = skip_blanks(p);
    if (name == name_end || p == name_end || *p != '\'' || cur_ == NONE)
        return nullptr;
    const char* const value = ++p;
    p = value_end_of(p, s_.data() + s_.size());
    if (*p != '\'' || p == value)
        return nullptr; // over more than one line, NUL, or empty: it deletes
    const char* const value_end = p++;
    p = skip_blanks(p);
    if (*p != '\n')
        return nullptr;
    const std::string_view n(name, static_cast<size_t>(name_end - name));
    put_option(n, option_hash(n), std::string_view(value, static_cast<size_t>(value_end - value)));
    return p + 1;
}

const char* Reader::usual_config(const char* p)
{
    p = skip_blanks(p);
    const char* const type = p;
    while (has(*p, TYPE))
        ++p;
    const char* const type_end = p;
    p = skip_blanks(p);
    if (type == type_end)
        return nullptr;
    std::string_view name;
    uint32_t hash = 0;
    if (*p != '\n') {
        if (p == type_end || *p != '\'')
            return nullptr;
        const char* const n = ++p;
        while (has(*p, NAME))
            ++p;
        if (p == n || *p != '\'')
            return nullptr;
        name = std::string_view(n, static_cast<size_t>(p - n));
        hash = hash_name(name);
        ++p;
        p = skip_blanks(p);
        if (*p != '\n')
            return nullptr;
    }
    const std::string_view t(type, static_cast<size_t>(type_end - type));
    const size_t at = name.empty() ? add_hashed(pkg_, t, name, hash)
                                   : add_named(pkg_, t, name, hash);
    if (at == NONE)
        return nullptr; // a reopened section: the general reader checks its type
    if (!name.empty())
        section_added(hash);
    cur_ = at;
    return p + 1;
}

bool Reader::do_package()
{
    std::string name;
    Arg a = read_arg(name);
    if (a == ERR)
        return false;
    if (a == END || !valid_type(name))
        return a == END ? fail_here("missing package name") : fail_arg("invalid package name");
    return end_of_statement();
}

bool Reader::statement()
{
    ended_ = false;
    const size_t start = pos_;
    // The long keywords, as the writer writes them, without the scan below.
    const char* w = s_.data() + start;
    if (s_.size() - start > 6 && (w[6] == ' ' || w[6] == '\t')) {
        if (std::memcmp(w, "option", 6) == 0) {
            pos_ += 6;
            return (shortcuts_ && quick_option(false)) || do_option(false);
        }
        if (std::memcmp(w, "config", 6) == 0) {
            pos_ += 6;
            return (shortcuts_ && quick_config()) || do_config();
        }
    }
    size_t p = start;
    while (p < s_.size() && !is_space(s_[p]))
        ++p;
    pos_ = p;
    std::string_view word = s_.substr(start, p - start);
    if (at_end() || (s_[pos_] != ' ' && s_[pos_] != '\t'))
        return fail_at(line_, start - line_start_, "invalid command");
    if (word == "config" || word == "c")
        return (shortcuts_ && quick_config()) || do_config();
    if (word == "option" || word == "o")
        return (shortcuts_ && quick_option(false)) || do_option(false);
    if (word == "list" || word == "l")
        return (shortcuts_ && quick_option(true)) || do_option(true);
    if (word == "package" || word == "p")
        return do_package();
    return fail_at(line_, start - line_start_, "invalid command");
}

// A value cannot hold NUL; reading past one would lose bytes silently. The
// usual lines hold none, so only what the general reader takes is searched,
// all at once so that the first NUL is the error whatever comes before it.
bool Reader::nul_in_rest()
{
    rest_checked_ = true;
    const size_t size = s_.size();
    const void* nul = pos_ < size ? std::memchr(s_.data() + pos_, '\0', size - pos_) : nullptr;
    if (!nul)
        return false;
    const size_t at_nul = static_cast<size_t>(static_cast<const char*>(nul) - s_.data());
    for (size_t i = pos_; i < at_nul; ++i)
        if (s_[i] == '\n') {
            ++line_;
            line_start_ = i + 1;
        }
    pos_ = at_nul;
    return true;
}

bool Reader::run()
{
    last_lf_ = s_.size();
    while (last_lf_ > 0 && s_[last_lf_ - 1] != '\n')
        --last_lf_;
    bool after_semicolon = false; // on this line, with only blanks since
    for (;;) {
        if (shortcuts_ && pos_ == line_start_)
            usual_lines();
        if (!rest_checked_ && nul_in_rest())
            return fail_here("invalid character");
        size_t p = pos_;
        const char* const t = s_.data();
        const size_t size = s_.size();
        while (p < size && is_space(t[p]) && t[p] != '\n')
            ++p;
        if (p < size && t[p] == '\n') {
            pos_ = p + 1;
            newline();
            after_semicolon = false;
            continue; // the next line may be a usual one
        }
        pos_ = p;
        if (at_end())
            return true;
        if (s_[pos_] == '#') {
            skip_line();
        } else if (s_[pos_] == ';') {
            if (after_semicolon)
                return fail_here("empty statement");
            ++pos_;
            after_semicolon = true;
        } else if (!statement()) {
            return false;
        } else {
            after_semicolon = ended_;
        }
    }
}

} // namespace

bool valid_name(std::string_view s)
{
    return all_of(s, NAME);
}

bool valid_type(std::string_view s)
{
    return all_of(s, TYPE);
}

namespace {

bool read_with(std::string_view text, Flat& out, ParseError& err, bool shortcuts)
{
    // The usual layout takes some 64 bytes a section and 24 an option at
    // least: reserve once instead of growing step by step.
    out.sections.reserve(text.size() / 64 + 1);
    out.options.reserve(text.size() / 24 + 1);
    Reader reader(text, out, err, shortcuts);
    if (reader.run())
        return true;
    out.sections.clear();
    out.options.clear();
    out.items.clear();
    reset_index(out);
    return false;
}

} // namespace

bool read(std::string_view text, Flat& out, ParseError& err)
{
    return read_with(text, out, err, true);
}

bool read_general(std::string_view text, Flat& out, ParseError& err)
{
    return read_with(text, out, err, false);
}

bool parse(std::string_view text, Package& out, ParseError& err)
{
    out = Package();
    Flat flat;
    if (!read(text, flat, err))
        return false;
    // The flat package's kept texts move whole, their bytes in place; views
    // of text are moved onto a copy of it.
    out.kept = std::move(flat.kept);
    const char* own = out.kept.keep(text).data();
    const auto rebase = [&](std::string_view v) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(v.data()) -
                             reinterpret_cast<uintptr_t>(text.data());
        return v.empty() || at > text.size() ? v : std::string_view(own + at, v.size());
    };
    for (const Flat::Section& fs : flat.sections) {
        Section& sec = out.sections.emplace_back(Section{rebase(fs.type), rebase(fs.name), {}});
        for (uint32_t i = 0; i < fs.options.count; ++i) {
            const Flat::Option& fo = flat.options[fs.options.first + i];
            Option& opt = sec.options.emplace_back(Option{rebase(fo.name), fo.is_list, {}, {}});
            if (!fo.is_list)
                opt.value = rebase(fo.value);
            for (uint32_t k = 0; k < fo.items.count; ++k)
                opt.values.push_back(rebase(items_of(flat, fo)[k]));
        }
    }
    return true;
}

void quote(std::string_view v, std::string& out)
{
    out += '\'';
    for (size_t q; (q = v.find('\'')) != std::string_view::npos; v.remove_prefix(q + 1)) {
        out.append(v.data(), q);
        out += "'\\''";
    }
    out += v;
    out += '\'';
}

namespace {

// TAB, the keyword, the name and the value quoted, LF.
void option_line(std::string& out, std::string_view keyword, std::string_view name,
                 std::string_view value)
{
    if (value.find('\'') == std::string_view::npos) {
        // The usual value, no quote to escape: the line in one piece.
        const size_t at = out.size();
        out.resize(at + keyword.size() + name.size() + value.size() + 4);
        char* p = out.data() + at;
        const auto put = [&p](std::string_view s) {
            if (!s.empty()) // an empty value may have no data at all
                std::memcpy(p, s.data(), s.size());
            p += s.size();
        };
        put(keyword);
        put(name);
        put(" '");
        put(value);
        put("'\n");
        return;
    }
    out += keyword;
    out += name;
    out += ' ';
    quote(value, out);
    out += '\n';
}

// About the length of pkg's text, so that it is written into one buffer.
size_t text_size(const Flat& pkg)
{
    size_t size = 1;
    for (const Flat::Section& sec : pkg.sections) {
        size += 16 + sec.type.size() + sec.name.size();
        for (uint32_t i = 0; i < sec.options.count; ++i) {
            const Flat::Option& opt = pkg.options[sec.options.first + i];
            size += 12 + opt.name.size() + opt.value.size();
            for (uint32_t k = 0; k < opt.items.count; ++k)
                size += 10 + opt.name.size() + items_of(pkg, opt)[k].size();
        }
    }
    return size;
}

} // namespace

void write_text(const Flat& pkg, std::string& out)
{
    out.reserve(out.size() + text_size(pkg));
    for (const Flat::Section& sec : pkg.sections) {
        out += "\nconfig ";
        // Such a type cannot come from the store, only from a file that
        // quoted it; quoting it again keeps it intact.
        if (type_needs_quotes(sec.type))
            quote(sec.type, out);
        else
            out += sec.type;
        if (!sec.name.empty()) {
            out += ' ';
            quote(sec.name, out);
        }
        out += '\n';
        for (uint32_t i = 0; i < sec.options.count; ++i) {
            const Flat::Option& opt = pkg.options[sec.options.first + i];
            if (!opt.is_list)
                option_line(out, "\toption ", opt.name, opt.value);
            for (uint32_t k = 0; k < opt.items.count; ++k)
                option_line(out, "\tlist ", opt.name, items_of(pkg, opt)[k]);
        }
    }
    out += '\n';
}

void show(const Flat& pkg, std::string_view name, std::string& out)
{
    for (size_t i = 0; i < pkg.sections.size(); ++i) {
        const Flat::Section& sec = pkg.sections[i];
        std::string id(name);
        id += '.';
        if (sec.name.empty()) {
            size_t same = 0;
            for (size_t j = 0; j < i; ++j)
                same += pkg.sections[j].type == sec.type;
            id += '@';
            id += sec.type;
            id += '[';
            id += std::to_string(same);
            id += ']';
        } else {
            id += sec.name;
        }
        out += id;
        out += '=';
        out += sec.type;
        out += '\n';
        for (uint32_t o = 0; o < sec.options.count; ++o) {
            const Flat::Option& opt = pkg.options[sec.options.first + o];
            out += id;
            out += '.';
            out += opt.name;
            out += '=';
            if (!opt.is_list)
                quote(opt.value, out);
            for (uint32_t k = 0; k < opt.items.count; ++k) {
                if (k)
                    out += ' ';
                quote(items_of(pkg, opt)[k], out);
            }
            out += '\n';
        }
    }
}

Flat::Section* find_section(Flat& pkg, std::string_view name)
{
    if (name.empty())
        return nullptr;
    if (Flat::Section* sec = near_last(pkg, name))
        return sec;
    return find_hashed(pkg, name, hash_name(name));
}

const Flat::Option* find_option(const Flat& pkg, const Flat::Section& sec, std::string_view name)
{
    const size_t at = option_at(pkg, sec, name, option_hash(name));
    return at == NONE ? nullptr : &pkg.options[at];
}

void set_option(Flat& pkg, size_t sec, std::string_view name, std::string_view value)
{
    set_option_hashed(pkg, sec, name, option_hash(name), value);
}

void add_item(Flat& pkg, size_t sec, std::string_view name, std::string_view item)
{
    add_item_hashed(pkg, sec, name, option_hash(name), item);
}

void del_option(Flat& pkg, size_t sec, std::string_view name)
{
    del_option_hashed(pkg, sec, name, option_hash(name));
}

size_t add_section(Flat& pkg, std::string_view type, std::string_view name)
{
    return add_hashed(pkg, type, name, hash_name(name));
}

void del_section(Flat& pkg, size_t sec)
{
    pkg.sections.erase(pkg.sections.begin() + static_cast<std::ptrdiff_t>(sec));
    reset_index(pkg);
}

void rename_section(Flat& pkg, size_t sec, std::string_view name)
{
    pkg.sections[sec].name = name;
    pkg.sections[sec].hash = hash_name(name);
    reset_index(pkg);
}

} // namespace uci_fmt
