// The process-wide state that dispatch.cpp defines in the program itself.
#include "dispatch.h"

#include "uci.h"

Uci* uci;
std::string SAVE;
std::string ERROR;
std::string scripts;
