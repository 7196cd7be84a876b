// The UCI text format: the in-memory form of one package, the strict reader
// and the writer of the reference layout. Pure functions over strings, so the
// store, uci-show and the fuzzer share exactly one reading of a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace uci_fmt {

struct Option {
    std::string name;
    bool is_list = false;
    std::string value;               // a plain option's value; empty for a list
    std::vector<std::string> values; // a list's items; empty for a plain option
    bool operator==(const Option&) const = default;
};

struct Section {
    std::string type;
    std::string name; // empty: anonymous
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
    bool operator==(const SectionIndex&) const { return true; }
};

struct Package {
    std::vector<Section> sections;
    SectionIndex index;
    bool operator==(const Package&) const = default;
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
