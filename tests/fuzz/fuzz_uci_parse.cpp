// The reader never crashes, and whatever it accepts comes back unchanged
// through the writer; arbitrary bytes survive as values and list items.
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

void round_trip(const uci_fmt::Package& pkg)
{
    std::string out;
    uci_fmt::write_text(pkg, out);
    uci_fmt::Package again;
    uci_fmt::ParseError err;
    check(uci_fmt::parse(out, again, err));
    check(again == pkg);
    std::string out2;
    uci_fmt::write_text(again, out2);
    check(out2 == out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    uci_fmt::Package pkg;
    uci_fmt::ParseError err;
    if (uci_fmt::parse(text, pkg, err)) {
        round_trip(pkg);
        std::string dump;
        uci_fmt::show(pkg, "p", dump);
    } else {
        check(pkg.sections.empty() && err.line >= 1 && err.byte >= 1 && *err.reason);
    }

    std::string value;
    for (char c : text)
        if (c)
            value += c;
    uci_fmt::Package made;
    uci_fmt::Section sec{"t", "s", {}};
    if (!value.empty())
        sec.options.push_back({"o", false, value, {}});
    uci_fmt::Option list{"l", true, {}, {}};
    for (size_t i = 0, step = value.size() / 3 + 1; i < 4; ++i)
        list.values.push_back(made.keep(value.substr(std::min(value.size(), i * step), step)));
    sec.options.push_back(list);
    made.sections.push_back(sec);
    made.sections.push_back({"t", "", {}});
    round_trip(made);
    return 0;
}
