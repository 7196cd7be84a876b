// The input of the whole-request fuzz target: a request and the
// configuration it meets, as readable text so that a crash file can be read
// and turned into a whole-program test case.
//
//   NAME=value          CGI variables, one a line (CONTENT_LENGTH defaults
//   ...                 to the body's size); FAIL_SYNC=N makes the Nth
//                       fsync of a file fail, as on a full disk
//   @@body              the request body, up to the next @@ line
//   @@network           the packages: a file for each one present, with
//   @@usb_modems        the lines that do not parse left out, so that
//   @@tulvo             mutated packages mostly still load; "@@tulvo!"
//                       writes the text as it is, damaged or not
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ProgramInput {
    std::vector<std::pair<std::string, std::string>> vars;
    std::optional<std::string> body;
    std::map<std::string, std::string> packages;
    std::set<std::string> raw; // packages written as they are
    int fail_sync = 0;
};

// The CGI variables a request may set; other lines are ignored.
inline const char* const REQUEST_VARIABLES[] = {
    "REQUEST_METHOD", "QUERY_STRING",        "CONTENT_TYPE",   "CONTENT_LENGTH", "HTTP_HOST",
    "HTTP_ORIGIN",    "HTTP_SEC_FETCH_SITE", "REQUEST_SCHEME", "HTTPS",
};
// The packages, in the order of the @@ lines.
inline const char* const PACKAGES[] = {"network", "usb_modems", "tulvo"};

ProgramInput decode_input(std::string_view data);
std::string encode_input(const ProgramInput& in);
