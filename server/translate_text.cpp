// The translation filter's text replacement: the markers of a response's
// body and the lang of its <html> element.
#include "translate_text.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// A text that the catalog knows as a whole is that entry, '#' and all;
// otherwise a '#' splits it into key and default.
std::string_view looked_up(Catalog& catalog, std::string_view text)
{
    if (long whole = find_entry(catalog, text); whole >= 0)
        return translation_or(catalog, whole, text);
    size_t hash = text.find('#');
    if (hash == npos)
        return text;
    std::string_view fallback = part(text, hash + 1);
    long key = find_entry(catalog, part(text, 0, hash));
    return key >= 0 ? translation_or(catalog, key, fallback) : fallback;
}

// The texts translated last. A page repeats a few on every row ("edit",
// "delete"), which are then hashed and checked once, not once a row.
struct Recent {
    std::string_view text[4], result[4];
    unsigned next = 0;
};

std::string_view translated(Catalog& catalog, std::string_view text, Recent& recent)
{
    for (unsigned i = 0; i < 4; ++i)
        if (recent.text[i].size() == text.size() && recent.text[i].data() && recent.text[i] == text)
            return recent.result[i];
    const unsigned i = recent.next++ % 4;
    recent.text[i] = text;
    recent.result[i] = looked_up(catalog, text);
    return recent.result[i];
}

void put_translated(Catalog& catalog, std::string_view body, Output& out, Recent& recent)
{
    static constexpr std::string_view open = "@TR<<", close = ">>";
    for (;;) {
        size_t start = body.find(open);
        size_t end = start == npos ? npos : body.find(close, start + open.size());
        if (end == npos) {
            put(out, body);
            return;
        }
        put(out, part(body, 0, start));
        put(out, translated(catalog, part(body, start + open.size(), end - start - open.size()),
                            recent));
        body.remove_prefix(end + close.size());
    }
}

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Whether s at pos starts with word, ASCII case ignored (word in lower case).
bool starts_with_word(std::string_view s, size_t pos, std::string_view word)
{
    if (s.size() - pos < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if ((s[pos + i] | (s[pos + i] >= 'A' && s[pos + i] <= 'Z' ? 0x20 : 0)) != word[i])
            return false;
    return true;
}

// Where the document's first element starts: after a byte order mark, a
// doctype, comments and white space. npos when one of them is not closed.
size_t first_element(std::string_view body)
{
    size_t at = part(body, 0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (;;) {
        while (at < body.size() && space(body[at]))
            ++at;
        std::string_view close;
        if (starts_with_word(body, at, "<!--"))
            close = "-->";
        else if (starts_with_word(body, at, "<!doctype"))
            close = ">";
        else
            return at;
        at = body.find(close, at + 2);
        if (at == npos)
            return npos;
        at += close.size();
    }
}

// The next attribute of a start tag from at, which moves past it: false at
// the tag's end. value is empty, its data null, for one without a value.
bool next_attribute(std::string_view tag, size_t& at, std::string_view& name,
                    std::string_view& value)
{
    auto skip_space = [&] {
        while (at < tag.size() && space(tag[at]))
            ++at;
    };
    while (at < tag.size() && (space(tag[at]) || tag[at] == '/'))
        ++at;
    if (at == tag.size() || tag[at] == '>')
        return false;
    size_t start = at++; // a name may begin with '='
    while (at < tag.size() && !space(tag[at]) && std::string_view("/>=").find(tag[at]) == npos)
        ++at;
    name = part(tag, start, at - start);
    value = {};
    skip_space();
    if (at == tag.size() || tag[at] != '=')
        return true;
    ++at;
    skip_space();
    if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        size_t close = tag.find(tag[at], at + 1);
        if (close == npos)
            return false;
        value = part(tag, at + 1, close - at - 1);
        at = close + 1;
    } else {
        start = at;
        while (at < tag.size() && !space(tag[at]) && tag[at] != '>')
            ++at;
        value = part(tag, start, at - start);
    }
    return true;
}

// Where the value of the lang attribute of the document's <html> start tag
// lies in body: only a doctype, comments and white space may come before
// that tag. False when there is no such attribute.
bool html_lang(std::string_view body, size_t& start, size_t& end)
{
    size_t at = first_element(body);
    if (at == npos || !starts_with_word(body, at, "<html") || at + 5 == body.size() ||
        !(space(body[at + 5]) || body[at + 5] == '>' || body[at + 5] == '/'))
        return false;
    at += 5;
    std::string_view name, value;
    while (next_attribute(body, at, name, value)) {
        if (value.data() && name.size() == 4 && starts_with_word(name, 0, "lang")) {
            start = static_cast<size_t>(value.data() - body.data());
            end = start + value.size();
            return true;
        }
    }
    return false;
}

// Length of the header including its empty line; 0 when there is none.
size_t header_length(std::string_view response)
{
    for (size_t i = response.find('\n'); i != npos; i = response.find('\n', i + 1)) {
        if (i + 1 < response.size() && response[i + 1] == '\n')
            return i + 2;
        if (i + 2 < response.size() && response[i + 1] == '\r' && response[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

} // namespace

void translate_response(Catalog& catalog, std::string_view response, bool has_header, Output& out)
{
    size_t head = has_header ? header_length(response) : 0;
    if (has_header && head == 0) {
        put(out, response);
        return;
    }
    put(out, part(response, 0, head));
    std::string_view body = part(response, head);
    size_t start, end;
    Recent recent;
    if (html_lang(body, start, end)) {
        put_translated(catalog, part(body, 0, start), out, recent);
        put(out, {catalog.language, catalog.language_size});
        body.remove_prefix(end);
    }
    put_translated(catalog, body, out, recent);
}
