// The reader never crashes, reads as it does without its path for the usual
// lines, and whatever it accepts comes back unchanged through the writer;
// arbitrary bytes survive as values and list items; the section index finds
// every named section after removals and renames.
#include "uci_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

// What the writer writes reads back to a package that writes the same bytes.
void round_trip(const uci_fmt::Flat& pkg)
{
    std::string out;
    uci_fmt::write_text(pkg, out);
    uci_fmt::Flat again;
    uci_fmt::ParseError err;
    check(uci_fmt::read(out, again, err));
    std::string out2;
    uci_fmt::write_text(again, out2);
    check(out2 == out);
}

// Every named section is found at its place, and a removed or renamed name
// is not, while sections are removed and renamed as the input's bytes say.
void index_holds(uci_fmt::Flat& pkg, std::string_view steps)
{
    const auto check_all = [&] {
        for (size_t i = 0; i < pkg.sections.size(); ++i) {
            const uci_fmt::Flat::Section& sec = pkg.sections[i];
            if (!sec.name.empty())
                check(uci_fmt::find_section(pkg, sec.name) == &sec);
        }
    };
    check_all();
    for (size_t k = 0; k < steps.size() && !pkg.sections.empty(); ++k) {
        const size_t at = static_cast<unsigned char>(steps[k]) % pkg.sections.size();
        const std::string_view old = pkg.sections[at].name;
        if (k % 2) {
            uci_fmt::del_section(pkg, at);
        } else {
            const std::string_view name = pkg.keep("r" + std::to_string(k));
            if (uci_fmt::find_section(pkg, name))
                continue;
            uci_fmt::rename_section(pkg, at, name);
        }
        if (!old.empty())
            check(uci_fmt::find_section(pkg, old) == nullptr);
        check_all();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    uci_fmt::Flat pkg;
    uci_fmt::ParseError err;
    const bool ok = uci_fmt::read(text, pkg, err);
    if (ok) {
        round_trip(pkg);
        std::string dump;
        uci_fmt::show(pkg, "p", dump);
    } else {
        check(pkg.sections.empty() && err.line >= 1 && err.byte >= 1 && *err.reason);
    }
    // The same package, or the same error at the same place.
    uci_fmt::Flat general;
    uci_fmt::ParseError general_err;
    check(uci_fmt::read_general(text, general, general_err) == ok);
    if (ok) {
        std::string a, b;
        uci_fmt::write_text(pkg, a);
        uci_fmt::write_text(general, b);
        check(a == b);
    } else {
        check(err.line == general_err.line && err.byte == general_err.byte &&
              std::string_view(err.reason) == general_err.reason);
    }
    uci_fmt::Package tree;
    check(uci_fmt::parse(text, tree, err) == ok && tree.sections.size() == pkg.sections.size());
    if (ok)
        index_holds(pkg, text.substr(0, 64));

    std::string value;
    for (char c : text)
        if (c)
            value += c;
    uci_fmt::Flat made;
    const size_t sec = uci_fmt::add_section(made, "t", "s");
    if (!value.empty())
        uci_fmt::set_option(made, sec, "o", made.keep(value));
    for (size_t i = 0, step = value.size() / 3 + 1; i < 4; ++i)
        uci_fmt::add_item(made, sec, "l",
                          made.keep(value.substr(std::min(value.size(), i * step), step)));
    uci_fmt::add_section(made, "t", "");
    round_trip(made);
    return 0;
}
