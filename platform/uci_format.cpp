// The UCI text format: the reader, which defines what a file means, the
// writer of the reference layout, the show format, and the changes that
// keep a package's index up to date.
#include "uci_format_internal.h"

#include "text_bytes.h"

#include <algorithm>

namespace uci_fmt {

namespace {

bool all_of(std::string_view s, unsigned char cls)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!has(c, cls))
            return false;
    return true;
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

} // namespace

bool valid_name(std::string_view s)
{
    return all_of(s, NAME);
}

bool valid_type(std::string_view s)
{
    return all_of(s, TYPE);
}

// --- Changes -----------------------------------------------------------

namespace {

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

// Index into pkg.options of the section's option of that name, or NONE.
size_t option_in(const Flat& pkg, const Flat::Section& sec, std::string_view name, uint32_t hash)
{
    if (!(sec.names & name_bit(hash)))
        return NONE;
    const Flat::Option* const first = pkg.options.data() + sec.options.first;
    for (const Flat::Option *o = first, *end = first + sec.options.count; o != end; ++o)
        if (o->hash == hash && same_text(o->name, name))
            return sec.options.first + static_cast<size_t>(o - first);
    return NONE;
}

void add_item_hashed(Flat& pkg, size_t sec, std::string_view name, uint32_t hash,
                     std::string_view item)
{
    const Run fresh{static_cast<uint32_t>(pkg.items.size()), 0, 0};
    Flat::Section& s = pkg.sections[sec];
    size_t at = option_in(pkg, s, name, hash);
    if (at == NONE) {
        append(pkg.options, s.options, Flat::Option{name, {}, fresh, hash});
        s.names |= name_bit(hash);
        at = s.options.first + s.options.count - 1;
    } else if (!pkg.options[at].is_list()) {
        Flat::Option& opt = pkg.options[at];
        opt.items = fresh;
        append(pkg.items, opt.items, opt.value);
        opt.value = {};
    }
    append(pkg.items, pkg.options[at].items, item);
}

void index_put(Flat& pkg, size_t sec)
{
    const Flat::Section& s = pkg.sections[sec];
    pkg.index[index_slot(pkg, s.name, s.hash)] = static_cast<uint32_t>(sec + 1);
}

} // namespace

// Sizes are 32 times a power of 4, so that most packages need one.
void index_grow(Flat& pkg, size_t want)
{
    size_t size = 32;
    while (size < 4 * want)
        size *= 4;
    pkg.index.reset(size);
    for (size_t i = 0; i < pkg.sections.size(); ++i)
        if (!pkg.sections[i].name.empty())
            index_put(pkg, i);
}

namespace {

void index_reserve(Flat& pkg, size_t want)
{
    if (2 * want > pkg.index.size())
        index_grow(pkg, want);
}

// Empties the slot of the named section sec; the entries after it in
// their run move back so that every search still reaches them.
void index_remove(Flat& pkg, size_t sec)
{
    const size_t mask = pkg.index.size() - 1;
    size_t hole = index_slot(pkg, pkg.sections[sec].name, pkg.sections[sec].hash);
    pkg.index[hole] = 0;
    for (size_t at = (hole + 1) & mask; pkg.index[at]; at = (at + 1) & mask) {
        const size_t home = pkg.sections[pkg.index[at] - 1].hash & mask;
        // Moved back when its home does not lie after the hole.
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            pkg.index[hole] = pkg.index[at];
            pkg.index[at] = 0;
            hole = at;
        }
    }
}

} // namespace

size_t find_named(const Flat& pkg, std::string_view name, uint32_t hash)
{
    if (pkg.index.empty())
        return NONE;
    const uint32_t at = pkg.index[index_slot(pkg, name, hash)];
    return at ? at - 1 : NONE;
}

size_t add_hashed(Flat& pkg, std::string_view type, std::string_view name, uint32_t hash)
{
    bool existed = false;
    if (!name.empty())
        return open_section(pkg, type, name, hash, existed);
    const Run options{static_cast<uint32_t>(pkg.options.size()), 0, 0};
    pkg.sections.push_back(Flat::Section{type, name, options, 0, 0});
    return pkg.sections.size() - 1;
}

void set_hashed(Flat& pkg, size_t sec, std::string_view name, uint32_t hash, uint64_t bit,
                std::string_view value)
{
    const Flat::Option fresh{name, value, {}, hash};
    Flat::Section& s = pkg.sections[sec];
    if (s.names & bit) {
        const size_t at = option_in(pkg, s, name, hash);
        if (at != NONE) {
            pkg.options[at] = fresh;
            return;
        }
    }
    append(pkg.options, s.options, fresh);
    s.names |= bit;
}

const Flat::Section* find_section(const Flat& pkg, std::string_view name)
{
    if (name.empty())
        return nullptr;
    const size_t at = find_named(pkg, name, section_hash(name));
    return at == NONE ? nullptr : &pkg.sections[at];
}

const Flat::Option* find_option(const Flat& pkg, const Flat::Section& sec, std::string_view name)
{
    const size_t at = option_in(pkg, sec, name, option_hash(name));
    return at == NONE ? nullptr : &pkg.options[at];
}

void set_option(Flat& pkg, size_t sec, std::string_view name, std::string_view value)
{
    const uint32_t hash = option_hash(name);
    set_hashed(pkg, sec, name, hash, name_bit(hash), value);
}

void add_item(Flat& pkg, size_t sec, std::string_view name, std::string_view item)
{
    add_item_hashed(pkg, sec, name, option_hash(name), item);
}

void del_option(Flat& pkg, size_t sec, std::string_view name)
{
    Flat::Section& s = pkg.sections[sec];
    const size_t at = option_in(pkg, s, name, option_hash(name));
    if (at == NONE)
        return;
    auto first = pkg.options.begin();
    std::copy(first + at + 1, first + s.options.first + s.options.count, first + at);
    --s.options.count;
}

size_t add_section(Flat& pkg, std::string_view type, std::string_view name)
{
    return add_hashed(pkg, type, name, name.empty() ? 0 : section_hash(name));
}

void del_section(Flat& pkg, size_t sec)
{
    if (!pkg.sections[sec].name.empty())
        index_remove(pkg, sec);
    pkg.sections.erase(pkg.sections.begin() + static_cast<std::ptrdiff_t>(sec));
    // The sections after it moved down by one.
    for (uint32_t& at : pkg.index)
        if (at > sec + 1)
            --at;
}

void rename_section(Flat& pkg, size_t sec, std::string_view name)
{
    if (!pkg.sections[sec].name.empty())
        index_remove(pkg, sec);
    pkg.sections[sec].name = {};
    if (name.empty())
        return;
    index_reserve(pkg, pkg.sections.size());
    pkg.sections[sec].name = name;
    pkg.sections[sec].hash = section_hash(name);
    index_put(pkg, sec);
}

// --- The reader ----------------------------------------------------------

namespace {

// What reading an argument met: a word (perhaps empty), the end of the
// statement's line (its LF, the text's end or a comment), or a ';'.
enum class Arg { word, end, semicolon, error };

class Reader {
public:
    Reader(std::string_view text, Flat& pkg, ParseError& err, bool usual)
        : s_(text), pkg_(pkg), err_(err), use_usual_(usual), usual_(text, pkg)
    {}

    bool run();

private:
    struct Place {
        size_t line = 0;
        size_t col = 0;
    };

    std::string_view s_;
    Flat& pkg_;
    ParseError& err_;
    size_t pos_ = 0;
    size_t line_ = 1;
    size_t line_start_ = 0;
    Place arg_;         // where the last argument began
    size_t cur_ = NONE; // the section that options go to
    const bool use_usual_;
    UsualLines usual_;

    bool at_end() const { return pos_ >= s_.size(); }
    // pos_ is just past a LF.
    void newline()
    {
        ++line_;
        line_start_ = pos_;
    }
    bool fail_at(Place at, const char* reason)
    {
        err_.line = at.line;
        err_.byte = at.col + 1;
        err_.reason = reason;
        return false;
    }
    Place here() const { return {line_, pos_ - line_start_}; }
    bool fail_here(const char* reason) { return fail_at(here(), reason); }
    Arg refuse(Place at, const char* reason)
    {
        fail_at(at, reason);
        return Arg::error;
    }

    bool line();
    Arg statement(bool after_separator);
    Arg arguments(std::string* args, size_t max, size_t& got, Place* at);
    Arg end_of_statement();
    Arg next_arg(std::string& out);
    Arg word(std::string& out);
    bool single_quote(std::string& out);
    bool double_quote(std::string& out);
    bool continuation();
    void skip_blanks();
    bool comment();
    bool config(const std::string* args, size_t got, const Place* at);
    bool option(bool list, const std::string* args, size_t got, const Place* at);
    bool package(const std::string* args, size_t got, const Place* at);
};

bool Reader::run()
{
    if (s_.size() > MAX_PACKAGE_SIZE)
        return fail_here("file too large");
    for (;;) {
        if (use_usual_) {
            const size_t from = pos_;
            pos_ = usual_.read(pos_, cur_, line_);
            if (pos_ != from)
                line_start_ = pos_;
        }
        if (at_end())
            return true;
        if (!line())
            return false;
        if (!at_end()) {
            ++pos_; // the LF that ends the line
            newline();
        }
    }
}

// The statements of one line, each ended by a ';' that another one
// follows, the last by the line's end; pos_ is left at the LF.
bool Reader::line()
{
    Arg a = statement(false);
    while (a == Arg::semicolon)
        a = statement(true);
    return a != Arg::error;
}

void Reader::skip_blanks()
{
    while (pos_ < s_.size() && has(s_[pos_], BLANK))
        ++pos_;
}

// The rest of the line, up to its LF.
bool Reader::comment()
{
    while (pos_ < s_.size() && s_[pos_] != '\n') {
        if (s_[pos_] == '\0')
            return fail_here("invalid character");
        ++pos_;
    }
    return true;
}

// A keyword and its arguments. After a separating ';' a statement must
// follow; a line may hold none, or a comment.
Arg Reader::statement(bool after_separator)
{
    skip_blanks();
    const Place start = here();
    if (at_end() || s_[pos_] == '\n')
        return after_separator ? refuse(start, "invalid command") : Arg::end;
    if (s_[pos_] == '#')
        return comment() ? Arg::end : Arg::error;
    const size_t from = pos_;
    while (pos_ < s_.size() && !has(s_[pos_], BLANK) && s_[pos_] != '\n' && s_[pos_] != '\0')
        ++pos_;
    const std::string_view word = s_.substr(from, pos_ - from);
    if (pos_ < s_.size() && s_[pos_] == '\0')
        return refuse(here(), "invalid character");
    if (at_end() || (s_[pos_] != ' ' && s_[pos_] != '\t'))
        return refuse(start, "invalid command");
    std::string args[2];
    Place at[2];
    size_t got = 0;
    Arg a = Arg::error;
    bool ok = false;
    if (word == "config" || word == "c") {
        a = arguments(args, 2, got, at);
        ok = a != Arg::error && config(args, got, at);
    } else if (word == "option" || word == "o" || word == "list" || word == "l") {
        a = arguments(args, 2, got, at);
        ok = a != Arg::error && option(word[0] == 'l', args, got, at);
    } else if (word == "package" || word == "p") {
        a = arguments(args, 1, got, at);
        ok = a != Arg::error && package(args, got, at);
    } else {
        return refuse(start, "invalid command");
    }
    return ok ? a : Arg::error;
}

// Up to max arguments, then the statement's end. A ';' where an argument
// was due ends the statement, and only blanks may follow it on the line.
Arg Reader::arguments(std::string* args, size_t max, size_t& got, Place* at)
{
    for (got = 0; got < max; ++got) {
        const Arg a = next_arg(args[got]);
        at[got] = arg_;
        if (a == Arg::semicolon) {
            std::string more;
            const Arg rest = next_arg(more);
            if (rest == Arg::end)
                return Arg::end;
            return rest == Arg::error ? rest : refuse(arg_, "too many arguments");
        }
        if (a != Arg::word)
            return a;
    }
    return end_of_statement();
}

// After a statement's arguments: the line's end or a separating ';'. One
// empty argument more is ignored.
Arg Reader::end_of_statement()
{
    std::string extra;
    for (bool empty_seen = false;; empty_seen = true) {
        const Arg a = next_arg(extra);
        if (a != Arg::word)
            return a;
        if (!extra.empty() || empty_seen)
            return refuse(arg_, "too many arguments");
    }
}

Arg Reader::next_arg(std::string& out)
{
    out.clear();
    skip_blanks();
    arg_ = here();
    if (at_end() || s_[pos_] == '\n')
        return Arg::end;
    if (s_[pos_] == '#')
        return comment() ? Arg::end : Arg::error;
    if (s_[pos_] == ';') {
        ++pos_;
        return Arg::semicolon;
    }
    return word(out);
}

// Unquoted text and quoted pieces glued together, up to a blank or the
// line's end. A '#' ends it and the line, as a comment. A ';' ends it too:
// after a quote or a backslash the ';' stays, to be read next; after plain
// text alone it drops the rest of the line.
Arg Reader::word(std::string& out)
{
    bool plain = true;
    while (!at_end()) {
        const char c = s_[pos_];
        if (c == '\'' || c == '"') {
            plain = false;
            if (!(c == '\'' ? single_quote(out) : double_quote(out)))
                return Arg::error;
        } else if (c == '\\') {
            if (continuation())
                continue;
            plain = false;
            if (pos_ + 1 < s_.size()) {
                if (s_[pos_ + 1] == '\0') {
                    ++pos_;
                    return refuse(here(), "invalid character");
                }
                out += s_[pos_ + 1];
            }
            pos_ = std::min(pos_ + 2, s_.size());
        } else if (c == '#' || (c == ';' && plain)) {
            return comment() ? Arg::word : Arg::error;
        } else if (c == ';' || c == '\n' || has(c, BLANK)) {
            break;
        } else if (c == '\0') {
            return refuse(here(), "invalid character");
        } else {
            size_t end = pos_ + 1;
            while (end < s_.size() && !has(s_[end], ENDS_RUN))
                ++end;
            out.append(s_.data() + pos_, end - pos_);
            pos_ = end;
        }
    }
    return Arg::word;
}

// Nothing is special inside single quotes.
bool Reader::single_quote(std::string& out)
{
    const Place open = here();
    const char* const base = s_.data();
    const char* const end = base + s_.size();
    for (const char* p = base + pos_ + 1;;) {
        const char* const stop = quoted_run_end(p, end);
        out.append(p, static_cast<size_t>(stop - p));
        pos_ = static_cast<size_t>(stop - base);
        if (stop == end)
            return fail_at(open, "unterminated quote");
        if (*stop == '\0')
            return fail_here("invalid character");
        ++pos_;
        if (*stop == '\'')
            return true;
        out += '\n';
        newline();
        p = stop + 1;
    }
}

// A backslash escapes any byte, or continues the line.
bool Reader::double_quote(std::string& out)
{
    const Place open = here();
    ++pos_;
    for (;;) {
        if (at_end())
            return fail_at(open, "unterminated quote");
        char c = s_[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c == '\\') {
            if (continuation())
                continue;
            if (pos_ + 1 >= s_.size())
                return fail_at(open, "unterminated quote");
            c = s_[++pos_];
        }
        if (c == '\0')
            return fail_here("invalid character");
        out += c;
        ++pos_;
        if (c == '\n')
            newline();
    }
}

// A backslash before LF or CR LF: both go, and the line goes on.
bool Reader::continuation()
{
    const size_t n = s_.size() - pos_;
    const size_t skip = n >= 2 && s_[pos_ + 1] == '\n'                           ? 2
                        : n >= 3 && s_[pos_ + 1] == '\r' && s_[pos_ + 2] == '\n' ? 3
                                                                                 : 0;
    if (!skip)
        return false;
    pos_ += skip;
    newline();
    return true;
}

bool Reader::config(const std::string* args, size_t got, const Place* at)
{
    if (got == 0)
        return fail_here("missing section type");
    const std::string& type = args[0];
    if (!readable_type(type))
        return fail_at(at[0], "invalid section type");
    const std::string empty;
    const std::string& name = got > 1 ? args[1] : empty;
    if (name.empty()) {
        cur_ = add_hashed(pkg_, pkg_.keep(type), {}, 0);
        return true;
    }
    if (!valid_name(name))
        return fail_at(at[1], "invalid section name");
    const uint32_t hash = section_hash(name);
    const size_t sec = find_named(pkg_, name, hash);
    if (sec == NONE) {
        cur_ = add_hashed(pkg_, pkg_.keep(type), pkg_.keep(name), hash);
    } else {
        if (pkg_.sections[sec].type != type)
            return fail_at(at[1], "section type mismatch");
        cur_ = sec;
    }
    return true;
}

// A missing or empty value of an option changes nothing; a list takes it
// as an empty item.
bool Reader::option(bool list, const std::string* args, size_t got, const Place* at)
{
    if (got == 0)
        return fail_here("missing option name");
    if (!valid_name(args[0]))
        return fail_at(at[0], "invalid option name");
    if (cur_ == NONE)
        return fail_at(at[0], list ? "list before any section" : "option before any section");
    const std::string_view value = got > 1 ? std::string_view(args[1]) : std::string_view();
    if (list)
        add_item(pkg_, cur_, pkg_.keep(args[0]), pkg_.keep(value));
    else if (!value.empty())
        set_option(pkg_, cur_, pkg_.keep(args[0]), pkg_.keep(value));
    return true;
}

// The file's name is the package's: the line is checked and ignored.
bool Reader::package(const std::string* args, size_t got, const Place* at)
{
    if (got == 0)
        return fail_here("missing package name");
    if (!valid_type(args[0]))
        return fail_at(at[0], "invalid package name");
    return true;
}

bool read_with(std::string_view text, Flat& out, ParseError& err, bool usual)
{
    // The usual layout takes some 64 bytes a section and 24 an option at
    // least: reserve once instead of growing step by step.
    const size_t size = std::min(text.size(), MAX_PACKAGE_SIZE);
    out.sections.reserve(size / 64 + 1);
    out.options.reserve(size / 24 + 1);
    Reader reader(text, out, err, usual);
    if (reader.run())
        return true;
    out.sections.clear();
    out.options.clear();
    out.items.clear();
    out.index.clear();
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
            Option& opt = sec.options.emplace_back(Option{rebase(fo.name), fo.is_list(), {}, {}});
            if (!fo.is_list())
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
            if (!opt.is_list())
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
            if (!opt.is_list())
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

} // namespace uci_fmt
