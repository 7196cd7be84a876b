// The UCI text format: the in-memory form of one package, the strict reader
// and the writer of the reference layout. Pure functions over strings, so the
// store, uci-show and the fuzzer share exactly one reading of a file.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace uci_fmt {

// Texts are views: of the file's bytes as read, or of strings the package
// keeps (Package::keep), so they live as long as their package.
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

// find_section's hash table of the named sections. Derived data: it takes
// in appended sections by itself; after a section is removed or renamed,
// call sections_changed().
struct SectionIndex {
    std::vector<uint32_t> slots; // 1 + index into sections; 0 is a free slot
    size_t indexed = 0;          // sections[0, indexed) are in slots
    size_t last = 0;             // the last section found: lookups come in runs
};

struct Package {
    std::vector<Section> sections;
    SectionIndex index;
    // The bytes every view points into. A deque never moves its elements,
    // and moving the package moves none either; a copy would leave the
    // views on the original, so there is none.
    std::deque<std::string> strings;

    Package() = default;
    Package(Package&&) = default;
    Package& operator=(Package&&) = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Stores s with the package; the view lives as long as the package.
    std::string_view keep(std::string s) { return strings.emplace_back(std::move(s)); }
    bool operator==(const Package& o) const { return sections == o.sections; }
};

struct ParseError {
    int line = 0;
    int byte = 0; // 1-based, within the line
    const char* reason = "";
};

// Section and option names: [A-Za-z0-9_]+.
bool valid_name(std::string_view s);
// Package names and the types that the store creates: [A-Za-z0-9_-]+.
bool valid_type(std::string_view s);

// Reads a whole file. On any syntax error returns false, leaves out empty
// and describes the first error in err.
bool parse(std::string_view text, Package& out, ParseError& err);

// Appends the file that the reference tools write for pkg.
void write_text(const Package& pkg, std::string& out);

// Appends v single-quoted, each ' written as '\''.
void quote(std::string_view v, std::string& out);

// Appends the debugging dump of package name, one line per section and
// option, as the reference show command prints it.
void show(const Package& pkg, std::string_view name, std::string& out);

// Lookups by name; null when absent (anonymous sections never match). A
// malformed name matches nothing, so callers need not check it first.
Section* find_section(Package& pkg, std::string_view name);
Option* find_option(Section& sec, std::string_view name);
// Tells find_section that a section was removed or renamed.
void sections_changed(Package& pkg);

} // namespace uci_fmt
