// The reader's path for the lines that the writer writes (see
// uci_format_internal.h): without it they were most of a view's reading,
// and nearly all of it with many sections.
#include "uci_format_internal.h"

#include "text_bytes.h"

namespace uci_fmt {

namespace {

// The longest name that is kept as known: with the " '" after it, its
// words lie in the WORDS bytes from its start.
constexpr uint32_t MAX_KNOWN = 22;
constexpr size_t WORDS = 24;
static_assert(MAX_KNOWN + 2 <= WORDS && 16 <= WORDS);

const char* skip_blanks(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// The keyword, then a blank, at p.
[[gnu::always_inline]] inline bool keyword(const char* p, const char* end, std::string_view word)
{
    const size_t n = word.size();
    return static_cast<size_t>(end - p) > n && same_text({p, n}, word) &&
           (p[n] == ' ' || p[n] == '\t');
}

[[gnu::always_inline]] inline const char* scan(const char* p, const char* end, unsigned char cls)
{
    while (p < end && has(*p, cls))
        ++p;
    return p;
}

unsigned slot_of(uint64_t head)
{
    return static_cast<unsigned>((head * 0x9e3779b97f4a7c15ull) >> 58);
}

} // namespace

size_t UsualLines::read(size_t pos, size_t& cur, size_t& lines)
{
    Current c;
    go_to(c, cur);
    const char* p = begin_ + pos;
    size_t n = 0;
    for (const char* next; (next = line(p, c)); p = next)
        ++n;
    lines += n;
    cur = c.index;
    return static_cast<size_t>(p - begin_);
}

void UsualLines::go_to(Current& cur, size_t index)
{
    cur.index = index;
    cur.growing = index != NONE && grows_in_place(pkg_, pkg_.sections[index])
                      ? &pkg_.sections[index]
                      : &holds_all_;
}

// Where the next line starts, or null when this one is not a usual line
// or p is the text's end.
[[gnu::always_inline]] inline const char* UsualLines::line(const char* p, Current& cur)
{
    // The writer's lines, told by their first bytes; an option line's words
    // tested once for all of them (see option_line).
    const char* option = nullptr;
    const char* config = nullptr;
    if (end_ - p >= static_cast<std::ptrdiff_t>(8 + WORDS) && load64(p) == load64("\toption ")) {
        option = p + 8;
    } else if (end_ - p >= 8 && same_text({p, 7}, "config ")) {
        config = p + 7;
    } else {
        p = skip_blanks(p, end_);
        if (p == end_)
            return nullptr;
        if (*p == '\n')
            return p + 1;
        if (keyword(p, end_, "config"))
            config = p + 7;
        else if (!keyword(p, end_, "option"))
            return nullptr;
        else if (end_ - p < static_cast<std::ptrdiff_t>(7 + WORDS))
            return new_name_line(p + 7, cur);
        else
            option = p + 7;
    }
    // One place each, so that their code is here once.
    return option ? option_line(option, cur) : config_line(config, cur);
}

// Whether the known name k and " '" lie at p, with WORDS bytes from p in
// the text: three loads, none past them.
[[gnu::always_inline]] inline bool UsualLines::matches(const Known& k, const char* p)
{
    return load64(p) == k.head &&
           load64(p + k.tail_at) == k.tail && (!k.mid_used || load64(p + 8) == k.mid);
}

// The words of the name of size bytes (at most MAX_KNOWN) at p, which " '"
// follows, with WORDS bytes from p in the text: the head holds a name of up
// to 6 bytes and its " '" (the tail is the head then), the tail ends past
// the quote, and the mid word is needed past 14 bytes.
UsualLines::Known UsualLines::known(const char* p, size_t size, uint32_t hash)
{
    Known k;
    k.head = load64(p);
    k.mid = load64(p + 8);
    k.tail_at = static_cast<uint8_t>(size >= 6 ? size - 6 : 0);
    k.tail = load64(p + k.tail_at);
    k.name = {name_bit(hash), hash, static_cast<uint32_t>(size)};
    k.mid_used = size > 14;
    return k;
}

// After "option" and a blank, with WORDS bytes from p in the text.
[[gnu::always_inline]] inline const char* UsualLines::option_line(const char* p, Current& cur)
{
    // A known name starts with a name byte: a blank here is no match.
    const unsigned slot = slot_of(load64(p));
    if (kept_[slot]) {
        const Known& k = *name_slot(slot);
        if (matches(k, p))
            return value_line(p + k.name.size + 2, cur, p, k.name);
    }
    return new_name_line(p, cur);
}

// An option line whose name is not known: read, and kept when it fits.
[[gnu::noinline]] const char* UsualLines::new_name_line(const char* p, Current& cur)
{
    p = skip_blanks(p, end_);
    const unsigned slot = end_ - p >= 8 ? slot_of(load64(p)) : 0;
    const char* const name_end = scan(p, end_, NAME);
    const char* const value = skip_blanks(name_end, end_);
    if (name_end == p || value == name_end || value == end_ || *value != '\'')
        return nullptr;
    const size_t size = static_cast<size_t>(name_end - p);
    const uint32_t hash = option_hash({p, size});
    if (size <= MAX_KNOWN && value == name_end + 1 && *name_end == ' ' &&
        end_ - p >= static_cast<std::ptrdiff_t>(WORDS)) {
        new (names_ + slot * sizeof(Known)) Known(known(p, size, hash));
        kept_[slot] = true;
    }
    const Name name{name_bit(hash), hash, static_cast<uint32_t>(size)};
    return value_line(value + 1, cur, p, name);
}

// The value after its opening quote, then the line's end.
[[gnu::always_inline]] inline const char* UsualLines::value_line(const char* p, Current& cur,
                                                                 const char* name, const Name& n)
{
    const char* const value_end = quoted_run_end(p, end_);
    // An empty value changes nothing: the general reader's case.
    if (value_end == p || end_ - value_end < 2)
        return nullptr;
    const char* line_end = value_end + 1;
    // The quote and the LF, tested at once.
    if (load16(value_end) != load16("'\n")) {
        if (*value_end != '\'')
            return nullptr;
        line_end = skip_blanks(line_end, end_);
        if (line_end == end_ || *line_end != '\n')
            return nullptr;
    }
    const std::string_view value(p, static_cast<size_t>(value_end - p));
    // Laid out as the likely way: else its code is jumped to and back.
    if (!(cur.growing->names & n.bit)) [[likely]] {
        append_in_place(pkg_, *cur.growing, {name, n.size}, n.hash, n.bit, value);
    } else {
        // Mostly options go to a section that grows in place; else there
        // may be no section yet.
        if (cur.index == NONE)
            return nullptr;
        set_hashed(pkg_, cur.index, {name, n.size}, n.hash, n.bit, value);
        go_to(cur, cur.index);
    }
    return line_end + 1;
}

// The section's name after its opening quote, then the line's end.
[[gnu::always_inline]] inline const char*
UsualLines::section_line(const char* p, std::string_view type, Current& cur)
{
    // Names of sections of a kind mostly share their first eight bytes,
    // which then are known to be name bytes.
    const bool same_head = end_ - p >= 8 && load64(p) == name_head_;
    const char* const name_end = scan(same_head ? p + 8 : p, end_, NAME);
    if (name_end == p || name_end == end_ || *name_end != '\'')
        return nullptr;
    if (name_end - p >= 8)
        name_head_ = load64(p);
    const char* line_end = name_end + 1;
    if (line_end == end_ || *line_end != '\n') {
        line_end = skip_blanks(line_end, end_);
        if (line_end == end_ || *line_end != '\n')
            return nullptr;
    }
    const std::string_view name(p, static_cast<size_t>(name_end - p));
    const uint32_t hash = section_hash(name);
    bool existed;
    const size_t at = open_section(pkg_, type, name, hash, existed);
    if (!existed) {
        // A new section's run is the array's end.
        cur = {at, &pkg_.sections[at]};
        return line_end + 1;
    }
    if (pkg_.sections[at].type != type)
        return nullptr; // the general reader reports the other type
    go_to(cur, at);
    return line_end + 1;
}

// After "config" and a blank.
[[gnu::always_inline]] inline const char* UsualLines::config_line(const char* p, Current& cur)
{
    if (p < end_ && (*p == ' ' || *p == '\t'))
        p = skip_blanks(p, end_);
    if (type_.name.size && end_ - p >= static_cast<std::ptrdiff_t>(WORDS) && matches(type_, p))
        return section_line(p + type_.name.size + 2, {p, type_.name.size}, cur);
    const char* const type_end = scan(p, end_, TYPE);
    const std::string_view type(p, static_cast<size_t>(type_end - p));
    if (!type.empty() && type.size() <= MAX_KNOWN &&
        end_ - p >= static_cast<std::ptrdiff_t>(WORDS) && type_end[0] == ' ' && type_end[1] == '\'')
        type_ = known(p, type.size(), 0);
    const char* const name = skip_blanks(type_end, end_);
    if (type.empty() || name == end_)
        return nullptr;
    if (*name == '\n') {
        go_to(cur, add_hashed(pkg_, type, {}, 0));
        return name + 1;
    }
    if (name == type_end || *name != '\'')
        return nullptr;
    return section_line(name + 1, type, cur);
}

} // namespace uci_fmt
