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

// The message for a request whose variables the toolkit refused; empty when
// it asked for no change (a link from another site shows the page).
static std::string refusal_message(Refusal why)
{
    const bool asked = !refused_var("FORM_sbm").empty() || !refused_var("FORM_del").empty();
    switch (why) {
    case Refusal::cross_site:
    case Refusal::not_post:
        return asked ? validate::err("@TR<<Request>>",
                                     "@TR<<did not come from this page and was refused>>")
                     : "";
    // What an unread body asked for is unknown; the page's form always asks.
    case Refusal::too_large:
        return validate::err("@TR<<Request>>", "@TR<<is too large and was not read>>");
    case Refusal::incomplete:
        return validate::err("@TR<<Request>>",
                             "@TR<<is incomplete: it ended before all of its data arrived>>");
    case Refusal::none:
        break;
    }
    return "";
}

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
    const std::string refused = refusal_message(request_refusal());
    const std::string sbm = get_var("FORM_sbm");
    const std::string del = get_var("FORM_del");
    if (!refused.empty()) {
        SAVE = "1";
        ERROR += refused;
    } else if (!del.empty()) {
        // A delete wins: the page's own form always carries sbm too.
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
