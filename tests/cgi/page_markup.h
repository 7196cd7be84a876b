// The page's markup as a browser's tokenizer reads it, reduced to what only
// the program may write, so that markup which came from a request or a
// stored value stands out.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// One shape per tag, comment and doctype: the tag's name and its
// attributes with their values, but for those that follow the data shown
// (value, aria-label, checked, selected); one per line of a script element,
// its string literals emptied. Digit runs read as 0. Text between tags is left out, and so are
// the translation markers @TR<<...>> that the filter replaces.
std::vector<std::string> markup_shapes(std::string_view page);

// The shapes of the reviewed golden pages.
class FixedMarkup {
public:
    // Every *.html file in dir; aborts when there is none.
    explicit FixedMarkup(const std::string& dir);
    // The shapes of page that no golden page has, one per line; "" when
    // the page's markup is all fixed markup.
    std::string foreign(std::string_view page) const;

private:
    std::set<std::string> known_;
};
