// The page's markup as a browser's tokenizer reads it, reduced to shapes.
#include "page_markup.h"

#include "cgi_runner.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// A run of digits becomes a single 0, so "usb_modem12" gives "usb_modem0" and "1.5em" gives
// "0.0em". Pages that differ only in numbers therefore share their shapes.
void add_normalised(std::string& out, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            // Stops on the run's last digit; the for loop's own increment then steps past it.
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                ++i;
            out += '0';
        } else {
            out += text[i];
        }
    }
}

// A line of script with each string literal emptied; one that runs to the
// line's end keeps what follows its quote, so it matches no fixed line.
std::string script_line_shape(std::string_view line)
{
    // The prefix keeps a script line from ever equaling the shape of a tag, which starts with '<'.
    // Indentation is dropped, so set_value('usb_modem_num', '3'); becomes script: set_value('',
    // '');
    std::string out = "script: ";
    size_t i = 0;
    while (i < line.size() && is_space(line[i]))
        ++i;
    std::string code;
    while (i < line.size()) {
        const char q = line[i];
        if (q != '"' && q != '\'') {
            code += q;
            ++i;
            continue;
        }
        size_t j = i + 1;
        // A backslash takes the next character with it, so an escaped quote does not close the
        // literal. The jump of two can carry j past the end, hence the >= below.
        while (j < line.size() && line[j] != q)
            j += line[j] == '\\' ? 2 : 1;
        if (j >= line.size()) {
            code += line.substr(i);
            code += " (unterminated)";
            break;
        }
        code += q;
        code += q;
        i = j + 1;
    }
    add_normalised(out, code);
    return out;
}

void add_script(std::string_view content, std::vector<std::string>& shapes)
{
    size_t start = 0;
    // With start equal to the size, substr still yields an empty line, which is skipped; the last
    // line needs no newline, as start then becomes size + 1 and ends the loop.
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos)
            shapes.push_back(script_line_shape(line));
        start = end + 1;
    }
}

// Attributes whose value or presence follows the data shown.
bool data_attribute(const std::string& name)
{
    return name == "value" || name == "aria-label" || name == "checked" || name == "selected";
}

// Reads the tag that starts at page[i] ('<' then a letter or '/'); returns
// the index after it and the lower-case name (with '/' for an end tag).
size_t read_tag(std::string_view page, size_t i, std::string& name, std::string& shape)
{
    ++i;
    name.clear();
    if (page[i] == '/') {
        name += '/';
        ++i;
    }
    while (i < page.size() && !is_space(page[i]) && page[i] != '/' && page[i] != '>')
        name += lower(page[i++]);
    shape = "<" + name;
    for (;;) {
        // A slash only separates attributes, but one directly before '>' is kept, so <br/> and
        // <br> are different shapes.
        while (i < page.size() && (is_space(page[i]) || page[i] == '/')) {
            if (page[i] == '/' && i + 1 < page.size() && page[i + 1] == '>')
                shape += '/';
            ++i;
        }
        if (i >= page.size()) {
            shape += " (cut off)";
            return i;
        }
        if (page[i] == '>') {
            shape += '>';
            return i + 1;
        }
        std::string attr;
        // The first character is taken whatever it is, even '=', so each pass consumes something
        // and the loop cannot stall.
        do
            attr += lower(page[i++]);
        while (i < page.size() && !is_space(page[i]) && page[i] != '/' && page[i] != '>' &&
               page[i] != '=');
        while (i < page.size() && is_space(page[i]))
            ++i;
        // A data attribute is dropped name and all, since its mere presence can follow the data.
        // Its value is still parsed below: in <input value="a" onfocus="b"> the quote ends the
        // value after a, and the shape is <input onfocus="b">.
        const bool data = data_attribute(attr);
        if (!data)
            shape += ' ' + attr;
        if (i >= page.size() || page[i] != '=')
            continue;
        ++i;
        while (i < page.size() && is_space(page[i]))
            ++i;
        std::string_view value;
        if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
            // Without a closing quote the value swallows the rest of the page, so the tag is
            // marked cut off and scanning ends.
            const size_t close = page.find(page[i], i + 1);
            if (close == std::string_view::npos) {
                shape += " (cut off)";
                return page.size();
            }
            value = page.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const size_t start = i;
            // Unlike in a name, a slash belongs to an unquoted value.
            while (i < page.size() && !is_space(page[i]) && page[i] != '>')
                ++i;
            value = page.substr(start, i - start);
        }
        if (!data) {
            shape += "=\"";
            add_normalised(shape, value);
            shape += '"';
        }
    }
}

// Where the raw text of a script, style, title or textarea element ends.
size_t raw_text_end(std::string_view page, size_t from, const std::string& name)
{
    // Expects name in lower case, as read_tag leaves it. The result is the index of the '<' of the
    // end tag, or the page's size when there is none.
    for (size_t at = page.find("</", from); at != std::string_view::npos;
         at = page.find("</", at + 1)) {
        size_t k = 0;
        while (k < name.size() && at + 2 + k < page.size() && lower(page[at + 2 + k]) == name[k])
            ++k;
        if (k == name.size())
            return at;
    }
    return page.size();
}

} // namespace

std::vector<std::string> markup_shapes(std::string_view page)
{
    std::vector<std::string> shapes;
    size_t i = 0;
    while ((i = page.find('<', i)) != std::string_view::npos) {
        // This test has to come first: otherwise the second '<' of a marker followed by a letter
        // would be read as a tag. The i >= 3 check keeps the unsigned subtraction from wrapping.
        if (i >= 3 && page.compare(i - 3, 5, "@TR<<") == 0) {
            const size_t end = page.find(">>", i);
            i = end == std::string_view::npos ? page.size() : end + 2;
            continue;
        }
        // A comment's whole text goes into its shape, with digits normalised; an unclosed one runs
        // to the page's end.
        if (page.compare(i, 4, "<!--") == 0) {
            const size_t end = page.find("-->", i + 4);
            std::string shape;
            add_normalised(shape,
                           page.substr(i, end == std::string_view::npos ? end : end + 3 - i));
            shapes.push_back(shape);
            i = end == std::string_view::npos ? page.size() : end + 3;
            continue;
        }
        const char next = i + 1 < page.size() ? page[i + 1] : '\0';
        if (next == '!' || next == '?') {
            const size_t end = page.find('>', i);
            shapes.push_back(
                std::string(page.substr(i, end == std::string_view::npos ? end : end + 1 - i)));
            i = end == std::string_view::npos ? page.size() : end + 1;
            continue;
        }
        // A '<' that opens no tag, as in "a < b", is plain text; step over it alone.
        if (!is_letter(next) && !(next == '/' && i + 2 < page.size() && is_letter(page[i + 2]))) {
            ++i;
            continue;
        }
        std::string name, shape;
        i = read_tag(page, i, name, shape);
        shapes.push_back(shape);
        // An end tag's name starts with '/', so only start tags get here. Markup inside these
        // elements is text and gives no tag shapes.
        if (name == "script" || name == "style" || name == "title" || name == "textarea") {
            const size_t end = raw_text_end(page, i, name);
            if (name == "script")
                add_script(page.substr(i, end - i), shapes);
            // Resumes on the end tag itself, which the next pass records as a shape of its own.
            i = end;
        }
    }
    return shapes;
}

// Pools the shapes of all pages in one set, so a shape found in any golden page is accepted
// everywhere; order and number of occurrences are not compared.
FixedMarkup::FixedMarkup(const std::string& dir)
{
    size_t pages = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".html") != 0)
                continue;
            for (std::string& shape : markup_shapes(read_file(dir + "/" + name)))
                known_.insert(std::move(shape));
            ++pages;
        }
        closedir(d);
    }
    // Also reached when the directory cannot be opened. With an empty set, every shape would count
    // as foreign.
    if (pages == 0) {
        std::fprintf(stderr, "no golden pages in %s\n", dir.c_str());
        std::abort();
    }
}

// Lists unknown shapes in page order, repeating one that occurs more than once.
std::string FixedMarkup::foreign(std::string_view page) const
{
    std::string out;
    for (const std::string& shape : markup_shapes(page))
        if (!known_.count(shape))
            out += shape + "\n";
    return out;
}
