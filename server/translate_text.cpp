// The translation filter's text replacement: the markers of a response's
// body.
#include "translate_text.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// A text that the catalog knows as a whole is that entry, '#' and all;
// otherwise a '#' splits it into key and default.
std::string_view translated(Catalog& catalog, std::string_view text)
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

void put_translated(Catalog& catalog, std::string_view body, Output& out)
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
        put(out, translated(catalog, part(body, start + open.size(), end - start - open.size())));
        body.remove_prefix(end + close.size());
    }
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

}  // namespace

void translate_response(Catalog& catalog, std::string_view response, bool has_header, Output& out)
{
    size_t head = has_header ? header_length(response) : 0;
    if (has_header && head == 0) {
        put(out, response);
        return;
    }
    put(out, part(response, 0, head));
    put_translated(catalog, part(response, head), out);
}
