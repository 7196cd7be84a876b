// The whole-request fuzz target's input format.
#include "program_input.h"

#include <cstdlib>

namespace {

// Turns fuzz text into a request with its packages, and such a request back into text. Decoding
// moves one position through the data: first over the NAME=value lines, then from one @@ line to
// the next. Unknown names and lines without "=" are dropped rather than refused, so arbitrary
// bytes still decode to something. Encoding leaves out a content length that decoding would fill
// in itself.
bool known_variable(std::string_view name)
{
    for (const char* v : REQUEST_VARIABLES)
        if (name == v)
            return true;
    return false;
}

void add_header_line(std::string_view line, ProgramInput& in)
{
    // The first "=" divides the line, so a value may hold more of them, as a query string does.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string name(line.substr(0, eq));
    const std::string value(line.substr(eq + 1));
    if (name == "FAIL_SYNC")
        in.fail_sync = std::atoi(value.c_str());
    else if (known_variable(name))
        in.vars.emplace_back(name, value);
}

void add_piece(std::string name, std::string_view content, ProgramInput& in)
{
    if (name == "body") {
        // The first body counts; later ones are ignored.
        if (!in.body)
            in.body = std::string(content);
        return;
    }
    const bool raw = !name.empty() && name.back() == '!';
    if (raw)
        name.pop_back();
    // The mark is set only if this piece was stored. After "@@tulvo", a later "@@tulvo!" changes
    // neither the text nor how it is written.
    for (const char* p : PACKAGES)
        if (name == p && in.packages.try_emplace(name, content).second && raw)
            in.raw.insert(name);
}

} // namespace

ProgramInput decode_input(std::string_view data)
{
    ProgramInput in;
    size_t pos = 0;
    // The CGI variables, up to the first @@ line.
    while (pos < data.size() && data.compare(pos, 2, "@@") != 0) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = data.size();
        add_header_line(data.substr(pos, eol - pos), in);
        pos = eol + 1;
    }
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = data.size();
        const std::string name(data.substr(pos + 2, eol - pos - 2));
        const size_t start = eol < data.size() ? eol + 1 : eol;
        // The line end before the next @@ line belongs to that line.
        size_t next = data.find("\n@@", start == 0 ? 0 : start - 1);
        const size_t end = next == std::string_view::npos ? data.size() : next;
        // The search for the next piece starts at the name line's own line end, so end can lie
        // before start. In "@@network\n@@tulvo" start is 10 and end is 9, which gives an empty
        // package.
        add_piece(name, data.substr(start, end > start ? end - start : 0), in);
        pos = next == std::string_view::npos ? data.size() : next + 1;
    }
    if (in.body) {
        bool has_length = false;
        for (const auto& v : in.vars)
            has_length = has_length || v.first == "CONTENT_LENGTH";
        // A length given in the input stays, even one that does not fit the body.
        if (!has_length)
            in.vars.emplace_back("CONTENT_LENGTH", std::to_string(in.body->size()));
    }
    return in;
}

std::string encode_input(const ProgramInput& in)
{
    std::string out;
    for (const auto& [name, value] : in.vars)
        if (!(name == "CONTENT_LENGTH" && in.body && value == std::to_string(in.body->size())))
            out += name + "=" + value + "\n";
    if (in.fail_sync > 0)
        out += "FAIL_SYNC=" + std::to_string(in.fail_sync) + "\n";
    std::vector<std::pair<std::string, std::string>> pieces;
    if (in.body)
        pieces.emplace_back("body", *in.body);
    for (const char* p : PACKAGES)
        if (auto it = in.packages.find(p); it != in.packages.end())
            pieces.emplace_back(p + std::string(in.raw.count(p) ? "!" : ""), it->second);
    // The last piece gets no line end, because decoding would take it as part of the content.
    for (size_t i = 0; i < pieces.size(); ++i)
        out += "@@" + pieces[i].first + "\n" + pieces[i].second +
               (i + 1 < pieces.size() ? "\n" : "");
    return out;
}
