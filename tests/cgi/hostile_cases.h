// The hostile-input table: requests no browser of the page would send, each
// with the fixture it runs on and what the program must make of it. Run by
// the whole-program test; seeds of the whole-request fuzz target.
#pragma once

#include <string>
#include <vector>

#include "cgi_runner.h"

// A request: its CGI variables ("NAME=value") and its standard input.
struct Req {
    std::vector<std::string> vars;
    std::string input;
};

// A urlencoded POST of fields.
Req post(const Fields& fields, const std::string& query = "");
// A GET with query.
Req get(const std::string& query);

enum class Outcome {
    View,     // no status, nothing written
    Saved,    // "Settings saved" after a save; `stored` reads back
    Deleted,  // "Settings saved" after a delete: one provider fewer
    NotSaved, // "Settings not saved", `message` shown, nothing written
};

struct Case {
    std::string name;
    std::string fixture;
    Req req;
    Outcome outcome;
    std::string message;  // NotSaved: text the warning block holds
    Fields stored;        // Saved: options of the saved provider; "" means absent
    std::string log = {}; // when not empty: the one line standard error holds
};

std::vector<Case> hostile_cases();
