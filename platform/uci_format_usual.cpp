// The reader's path for the lines that the writer writes (see
// uci_format_internal.h): a quarter of a view's work, and most of it with
// many sections, when every line went through the general reader.
#include "uci_format_internal.h"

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
bool keyword(const char* p, const char* end, std::string_view word)
{
    const size_t n = word.size();
    return static_cast<size_t>(end - p) > n && std::memcmp(p, word.data(), n) == 0 &&
           (p[n] == ' ' || p[n] == '\t');
}

const char* scan(const char* p, const char* end, unsigned char cls)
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
    const char* p = begin_ + pos;
    for (const char* next; p < end_ && (next = line(p, cur)); p = next)
        ++lines;
    return static_cast<size_t>(p - begin_);
}

// Where the next line starts, or null when this one is not a usual line.
const char* UsualLines::line(const char* p, size_t& cur)
{
    // The writer's option line, told by one word.
    if (end_ - p >= 8 && load64(p) == load64("\toption "))
        return option_line(p + 8, cur);
    p = skip_blanks(p, end_);
    if (p == end_)
        return nullptr;
    if (*p == '\n')
        return p + 1;
    if (keyword(p, end_, "option"))
        return option_line(p + 7, cur);
    if (keyword(p, end_, "config"))
        return config_line(p + 7, cur);
    return nullptr;
}

// Whether the known name k and " '" lie at p: three loads, none past the
// WORDS bytes from p.
bool UsualLines::matches(const Known& k, const char* p, const char* end)
{
    if (end - p < static_cast<std::ptrdiff_t>(WORDS))
        return false;
    // A short name's head holds all of it and the " '".
    const size_t tail_at = k.size >= 6 ? k.size - 6 : 0;
    const uint64_t tail_mask = k.size >= 6 ? ~uint64_t(0) : 0;
    return ((load64(p) ^ k.head) | ((load64(p + 8) ^ k.mid) & k.mid_mask) |
            ((load64(p + tail_at) ^ k.tail) & tail_mask)) == 0;
}

// The words of the name of size bytes at p, which " '" follows, with WORDS
// bytes from p in the text.
UsualLines::Known UsualLines::known(const char* p, size_t size, uint32_t hash)
{
    Known k;
    k.head = load64(p);
    k.mid = load64(p + 8);
    // Head and tail cover a name of up to 14 bytes and its " '".
    k.mid_mask = size > 14 ? ~uint64_t(0) : 0;
    k.tail = load64(p + (size >= 6 ? size - 6 : 0));
    k.bit = name_bit(hash);
    k.size = static_cast<uint32_t>(size);
    k.hash = hash;
    return k;
}

// After "option" and a blank.
const char* UsualLines::option_line(const char* p, size_t& cur)
{
    if (cur == NONE)
        return nullptr;
    p = skip_blanks(p, end_);
    const unsigned slot = end_ - p >= 8 ? slot_of(load64(p)) : 0;
    const Known& k = names_[slot];
    if ((kept_ >> slot & 1) && matches(k, p, end_))
        return value_line(p + k.size + 2, cur, {p, k.size}, k.hash, k.bit);
    const char* const name_end = scan(p, end_, NAME);
    const char* const value = skip_blanks(name_end, end_);
    if (name_end == p || value == name_end || value == end_ || *value != '\'')
        return nullptr;
    const std::string_view name(p, static_cast<size_t>(name_end - p));
    const uint32_t hash = option_hash(name);
    if (name.size() <= MAX_KNOWN && value == name_end + 1 && *name_end == ' ' &&
        end_ - p >= static_cast<std::ptrdiff_t>(WORDS)) {
        names_[slot] = known(p, name.size(), hash);
        kept_ |= uint64_t(1) << slot;
    }
    return value_line(value + 1, cur, name, hash, name_bit(hash));
}

// The value after its opening quote, then the line's end.
const char* UsualLines::value_line(const char* p, size_t cur, std::string_view name,
                                   uint32_t hash, uint64_t bit)
{
    const char* const value_end = quoted_run_end(p, end_);
    // An empty value changes nothing: the general reader's case.
    if (value_end == end_ || *value_end != '\'' || value_end == p)
        return nullptr;
    const char* const line_end = skip_blanks(value_end + 1, end_);
    if (line_end == end_ || *line_end != '\n')
        return nullptr;
    set_hashed(pkg_, cur, name, hash, bit, {p, static_cast<size_t>(value_end - p)});
    return line_end + 1;
}

// After "config" and a blank.
const char* UsualLines::config_line(const char* p, size_t& cur)
{
    p = skip_blanks(p, end_);
    const char* type_end;
    if (type_.size && matches(type_, p, end_)) {
        type_end = p + type_.size;
    } else {
        type_end = scan(p, end_, TYPE);
        const size_t size = static_cast<size_t>(type_end - p);
        if (size && size <= MAX_KNOWN && end_ - p >= static_cast<std::ptrdiff_t>(WORDS) &&
            type_end[0] == ' ' && type_end[1] == '\'')
            type_ = known(p, size, 0);
    }
    const std::string_view type(p, static_cast<size_t>(type_end - p));
    const char* const name = skip_blanks(type_end, end_);
    if (type.empty() || name == end_)
        return nullptr;
    if (*name == '\n') {
        cur = add_hashed(pkg_, type, {}, 0);
        return name + 1;
    }
    if (name == type_end || *name != '\'')
        return nullptr;
    return section_line(name + 1, type, cur);
}

// The section's name after its opening quote, then the line's end.
const char* UsualLines::section_line(const char* p, std::string_view type, size_t& cur)
{
    const char* const name_end = scan(p, end_, NAME);
    if (name_end == p || name_end == end_ || *name_end != '\'')
        return nullptr;
    const char* const line_end = skip_blanks(name_end + 1, end_);
    if (line_end == end_ || *line_end != '\n')
        return nullptr;
    const std::string_view name(p, static_cast<size_t>(name_end - p));
    const uint32_t hash = section_hash(name);
    const size_t at = find_named(pkg_, name, hash);
    if (at == NONE)
        cur = add_hashed(pkg_, type, name, hash);
    else if (pkg_.sections[at].type == type)
        cur = at;
    else
        return nullptr; // the general reader reports the other type
    return line_end + 1;
}

} // namespace uci_fmt
