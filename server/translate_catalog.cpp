// The translation filter's catalog reader: maps a .mo file and looks texts
// up through its hash table, or by binary search on its sorted originals
// when it has none, without building anything per request.
#include "translate_catalog.h"

#include "filter_output.h"

#include "../platform/text_bytes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t mo_magic = 0x950412de;

uint32_t word(const Catalog& c, uint64_t at)
{
    uint32_t w;
    std::memcpy(&w, c.data + at, 4);
    return c.swapped ? __builtin_bswap32(w) : w;
}

// String number i of the table at offset table; empty when it lies outside
// the file.
std::string_view table_string(const Catalog& c, uint32_t table, uint32_t i)
{
    uint64_t at = table + uint64_t{i} * 8;
    uint64_t length = word(c, at), offset = word(c, at + 4);
    if (offset + length > c.size)
        return "";
    return {reinterpret_cast<const char*>(c.data + offset), static_cast<size_t>(length)};
}

// Up to the first NUL: an original with a plural form holds both, a
// translation all its plural forms; the pages use the first.
std::string_view first_form(std::string_view s)
{
    const void* nul = std::memchr(s.data(), 0, s.size());
    return nul ? part(s, 0, static_cast<size_t>(static_cast<const char*>(nul) - s.data())) : s;
}

std::string_view original(const Catalog& c, uint32_t i)
{
    return first_form(table_string(c, c.originals, i));
}

// Whether original i is text: all of it, or its singular form. A text
// with a NUL is none, though it may equal a singular, NUL and plural.
bool original_is(const Catalog& c, uint32_t i, std::string_view text)
{
    std::string_view s = table_string(c, c.originals, i);
    return s.size() >= text.size() && std::memcmp(s.data(), text.data(), text.size()) == 0 &&
           (s.size() == text.size() || s[text.size()] == 0) &&
           !std::memchr(text.data(), 0, text.size());
}

// The hash function of the .mo format (the classic one of ELF symbol
// tables).
uint32_t mo_hash(std::string_view text)
{
    uint32_t h = 0;
    for (unsigned char ch : text) {
        h = (h << 4) + ch;
        uint32_t g = h & 0xf0000000u;
        if (g)
            h ^= (g >> 24) ^ g;
    }
    return h;
}

long find_hashed(const Catalog& c, std::string_view text)
{
    const uint32_t h = mo_hash(text);
    uint32_t slot = h % c.hash_size, step = 1 + h % (c.hash_size - 2);
    // A damaged table may be full: never probe more slots than it has.
    for (uint32_t probes = 0; probes < c.hash_size; ++probes) {
        uint32_t n = word(c, c.hash_table + uint64_t{slot} * 4);
        if (n == 0)
            return -1;
        if (n <= c.count && original_is(c, n - 1, text))
            return n - 1;
        slot = slot >= c.hash_size - step ? slot - (c.hash_size - step) : slot + step;
    }
    return -1;
}

long find_sorted(const Catalog& c, std::string_view text)
{
    uint32_t low = 0, high = c.count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        int cmp = original(c, mid).compare(text);
        if (cmp == 0)
            return mid;
        if (cmp < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return -1;
}

long find(const Catalog& c, std::string_view text)
{
    return c.hash_size ? find_hashed(c, text) : find_sorted(c, text);
}

// Bytes a translation must not hold: the control characters and ' " < > & \.
constexpr auto page_breakers = [] {
    struct {
        bool of[256] = {};
    } set;
    for (int ch = 0; ch < 0x20; ++ch)
        set.of[ch] = true;
    for (unsigned char ch : std::string_view("\x7f'\"<>&\\"))
        set.of[ch] = true;
    return set;
}();

// The first form of translation; false when it would break the page.
bool safe_translation(std::string_view& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == 0) {
            text = part(text, 0, i);
            return true;
        }
        if (page_breakers.of[ch])
            return false;
    }
    return true;
}

// text for a complaint line: control characters as '?', cut at the size of
// buffer.
std::string_view printable(std::string_view text, char (&buffer)[200])
{
    size_t n = text.size() < sizeof buffer ? text.size() : sizeof buffer;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        buffer[i] = ch < 0x20 || ch == 0x7f ? '?' : text[i];
    }
    return {buffer, n};
}

// ASCII only, whatever the locale; and no library call, each of which costs
// a symbol lookup at every start.
int ascii_alpha(int ch)
{
    return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z';
}

int ascii_digit(int ch)
{
    return ch >= '0' && ch <= '9';
}

int ascii_lower(int ch)
{
    return ch >= 'A' && ch <= 'Z' ? ch | 0x20 : ch;
}

int ascii_upper(int ch)
{
    return ch >= 'a' && ch <= 'z' ? ch & ~0x20 : ch;
}

// Language codes name files: letters, digits, '_', '-', '@' and '.' only,
// never a path.
bool plain_language(std::string_view lang)
{
    if (lang.empty() || lang.size() > 32 || lang[0] == '.')
        return false;
    for (unsigned char ch : lang)
        if (!ascii_alpha(ch) && !ascii_digit(ch) && !std::strchr("_-@.", ch))
            return false;
    return true;
}

// The value of header field name ("Name: value\n"); empty without one.
std::string_view header_field(std::string_view header, std::string_view name)
{
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find('\n', at);
        if (end == std::string_view::npos)
            end = header.size();
        std::string_view line = part(header, at, end - at);
        if (line.size() > name.size() && part(line, 0, name.size()) == name &&
            line[name.size()] == ':') {
            line.remove_prefix(name.size() + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            while (!line.empty() &&
                   (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
                line.remove_suffix(1);
            return line;
        }
        at = end + 1;
    }
    return {};
}

bool utf8_charset(std::string_view content_type)
{
    size_t at = content_type.find("charset=");
    if (at == std::string_view::npos)
        return true;
    std::string_view charset = part(content_type, at + 8);
    if (charset.size() < 5 || (charset.size() > 5 && charset[5] != ';' && charset[5] != ' '))
        return false;
    for (size_t i = 0; i < 5; ++i)
        if (ascii_lower(static_cast<unsigned char>(charset[i])) != "utf-8"[i])
            return false;
    return true;
}

bool all_of(std::string_view s, int (*test)(int))
{
    for (unsigned char ch : s)
        if (!test(ch))
            return false;
    return true;
}

// Appends '-' (but not first) and sub, its first letter cased by first_case
// and the rest by rest_case.
void append_subtag(char (&tag)[32], size_t& length, std::string_view sub, int (*first_case)(int),
                   int (*rest_case)(int))
{
    if (length)
        tag[length++] = '-';
    for (size_t i = 0; i < sub.size(); ++i)
        tag[length++] = static_cast<char>(
            (i ? rest_case : first_case)(static_cast<unsigned char>(sub[i])));
    tag[length] = 0;
}

// A gettext language, ll[_Script][_CC][.charset][@modifier] ('-' taken for
// '_'), as a BCP 47 tag: sr_RS@latin becomes sr-Latn-RS; size its length.
// False, and neither touched, when it is none.
bool bcp47_tag(std::string_view language, char (&tag)[32], size_t& size)
{
    std::string_view modifier;
    if (size_t at = language.find('@'); at != std::string_view::npos) {
        modifier = part(language, at + 1);
        language = part(language, 0, at);
    }
    language = part(language, 0, language.find('.'));
    std::string_view parts[3]; // language, script, region, in this order
    int next = 0;
    for (bool more = true; more;) {
        size_t end = language.find_first_of("_-");
        more = end != std::string_view::npos;
        std::string_view sub = part(language, 0, end);
        if (more)
            language.remove_prefix(end + 1);
        bool alpha = all_of(sub, ascii_alpha);
        int kind = next == 0 ? ((sub.size() == 2 || sub.size() == 3) && alpha ? 0 : -1)
                   : sub.size() == 4 && alpha ? 1
                   : (sub.size() == 2 && alpha) || (sub.size() == 3 && all_of(sub, ascii_digit))
                       ? 2
                       : -1;
        if (kind < next)
            return false;
        parts[kind] = sub;
        next = kind + 1;
    }
    // Modifiers that name a script; others (@euro) say nothing of the language.
    static constexpr std::string_view scripts[][2] = {
        {"latin", "Latn"},      {"cyrillic", "Cyrl"}, {"arabic", "Arab"},
        {"devanagari", "Deva"}, {"hebrew", "Hebr"},
    };
    for (auto& [name, script] : scripts)
        if (parts[1].empty() && modifier == name)
            parts[1] = script;
    size_t length = 0;
    append_subtag(tag, length, parts[0], ascii_lower, ascii_lower);
    if (!parts[1].empty())
        append_subtag(tag, length, parts[1], ascii_upper, ascii_lower);
    if (!parts[2].empty())
        append_subtag(tag, length, parts[2], ascii_upper, ascii_upper);
    size = length;
    return true;
}

// Checks the file's header and tables; false when it is no .mo file.
bool valid_layout(Catalog& c)
{
    if (c.size < 28)
        return false;
    uint32_t magic;
    std::memcpy(&magic, c.data, 4);
    if (magic != mo_magic && magic != __builtin_bswap32(mo_magic))
        return false;
    c.swapped = magic != mo_magic;
    if (word(c, 4) >> 16 > 1) // major revisions 0 and 1 share this layout
        return false;
    c.count = word(c, 8);
    c.originals = word(c, 12);
    c.translations = word(c, 16);
    c.hash_size = word(c, 20);
    c.hash_table = word(c, 24);
    uint64_t tables = uint64_t{c.count} * 8;
    if (c.originals + tables > c.size || c.translations + tables > c.size)
        return false;
    if (c.hash_size < 3) // no usable table: binary search
        c.hash_size = 0;
    else if (c.hash_table + uint64_t{c.hash_size} * 4 > c.size)
        return false;
    return true;
}

} // namespace

long find_entry(const Catalog& catalog, std::string_view text)
{
    // The empty original is the catalog's header, no translation.
    if (!catalog.data || text.empty())
        return -1;
    return find(catalog, text);
}

std::string_view translation_or(Catalog& catalog, long index, std::string_view fallback)
{
    uint32_t i = static_cast<uint32_t>(index);
    std::string_view text = table_string(catalog, catalog.translations, i);
    if (safe_translation(text))
        return text.empty() ? fallback : text;
    if (!catalog.refused)
        catalog.refused = static_cast<bool*>(calloc(catalog.count, sizeof(bool)));
    if (!catalog.refused || !catalog.refused[i]) {
        if (catalog.refused)
            catalog.refused[i] = true;
        char buffer[200];
        complain({catalog.file, ": translation of \"", printable(original(catalog, i), buffer),
                  "\" refused: it holds ' \" < > & \\ or a control character "
                  "(use typographic quotes); the untranslated text is used"});
    }
    return fallback;
}

void open_catalog(Catalog& c)
{
    std::string_view lang = env_text(getenv("TULVO_LANG"));
    std::string_view dir = env_text(getenv("TULVO_PO_DIR"));
    if (lang.empty())
        lang = "en";
    if (dir.empty())
        dir = CATALOG_DIR;
    char buffer[200];
    if (!plain_language(lang)) {
        complain({"language \"", printable(lang, buffer),
                  "\" is no language code; texts left untranslated"});
        return;
    }
    if (dir.size() + 1 + lang.size() + 4 >= sizeof c.file) {
        complain({"catalog directory too long; texts left untranslated"});
        return;
    }
    char* end = c.file;
    std::memcpy(end, dir.data(), dir.size());
    end += dir.size();
    *end++ = '/';
    std::memcpy(end, lang.data(), lang.size());
    std::memcpy(end + lang.size(), ".mo", 4);

    int fd = open(c.file, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    int error = fd < 0 || fstat(fd, &st) != 0 ? errno : 0;
    void* map = MAP_FAILED;
    if (!error && st.st_size > 0) { // an empty file maps to nothing: not a catalog
        map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED)
            error = errno;
    }
    if (fd >= 0)
        close(fd);
    if (error) {
        complain({"cannot read ", c.file, ": ", std::strerror(error), "; texts left untranslated"});
        return;
    }
    if (map != MAP_FAILED) {
        c.data = static_cast<const unsigned char*>(map);
        c.size = static_cast<size_t>(st.st_size);
    }
    if (!valid_layout(c)) {
        complain({c.file, ": not a compiled catalog (.mo); texts left untranslated"});
        close_catalog(c);
        return;
    }
    std::string_view header;
    if (long h = find(c, ""); h >= 0)
        header = table_string(c, c.translations, static_cast<uint32_t>(h));
    if (!utf8_charset(header_field(header, "Content-Type"))) {
        complain({c.file, ": catalog is not UTF-8, not used"});
        close_catalog(c);
        return;
    }
    std::string_view language = header_field(header, "Language");
    if (!language.empty() && !bcp47_tag(language, c.language, c.language_size))
        complain({c.file, ": Language \"", printable(language, buffer),
                  "\" is no language code; the page says en"});
}

void close_catalog(Catalog& c)
{
    if (c.data)
        munmap(const_cast<unsigned char*>(c.data), c.size);
    if (c.refused)
        free(c.refused);
    c = Catalog{};
}
