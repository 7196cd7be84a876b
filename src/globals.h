// The four globals: the process-wide state of one request.
#pragma once

#include <string>

class Uci;

// C linkage keeps the names plain ("SAVE", not a mangled std::string
// name), so the executable exports them under exactly these names.
extern "C" {

// The configuration store of this request. Set once by dispatch before the
// first package is loaded; every configuration access goes through it.
extern Uci* uci;
// "1" once the request asked for a delete or a save (or was refused for it),
// whatever the outcome. Written by dispatch only; read by the page heading.
extern std::string SAVE;
// Every failure message of the request, concatenated; only ever appended
// to (dispatch's refusals, validation, delete). Read by the page.
extern std::string ERROR;
// Unused by the program; exported for the libraries.
extern std::string scripts;

} // extern "C"
