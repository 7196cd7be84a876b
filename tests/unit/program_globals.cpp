// The four globals, which dispatch.cpp defines in the program itself.
#include "globals.h"

#include "uci.h"

Uci* uci;
std::string SAVE;
std::string ERROR;
std::string scripts;
