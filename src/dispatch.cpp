#include "dispatch.h"

#include "uci.h"

Uci* uci;
std::string SAVE;
std::string ERROR;
std::string scripts;

int main()
{
    uci = new Uci();
    uci->load("network");
    uci->load("usb_modems");
    delete uci;
    uci = nullptr;
    return 0;
}
