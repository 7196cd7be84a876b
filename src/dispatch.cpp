// Dispatch: the four globals, the one action a request asks for, main.
#include "dispatch.h"

#include "form_record.h"
#include "globals.h"
#include "page.h"
#include "providers.h"
#include "uci.h"
#include "validation.h"
#include "webform.h"

Uci* uci;
std::string SAVE;
std::string ERROR;
std::string scripts;

static void save_action(FORM_s& rec)
{
    rec.read_vars();
    SAVE = "1";
    if (validate_provider(rec)) {
        allocate_provider(rec);
        save_provider(rec);
    }
}

int handle_request()
{
    uci = new Uci();
    uci->load("network");
    uci->load("usb_modems");

    FORM_s rec;
    const std::string sbm = get_var("FORM_sbm");
    const std::string del = get_var("FORM_del");
    // A delete wins: the page's own form always carries sbm too.
    if (!del.empty()) {
        SAVE = "1";
        delete_provider();
    } else if (!sbm.empty()) {
        save_action(rec);
    } else {
        load_provider(rec);
    }

    print_page(rec);
    delete uci;
    uci = nullptr;
    return 0;
}

// The fuzz target links this file and brings a main of its own.
#ifndef DISPATCH_NO_MAIN
int main()
{
    return handle_request();
}
#endif
