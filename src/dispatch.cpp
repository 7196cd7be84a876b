// The program's entry: the four globals, the store opened on both packages,
// then one action per request (refuse, delete, save or view) and the page.
#include "dispatch.h"

#include "form_record.h"
#include "globals.h"
#include "page.h"
#include "providers.h"
#include "uci.h"
#include "validation.h"
#include "webform.h"

#include <string>
#include <vector>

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

// Loads the package; the message of a damaged one, or of one whose lock the
// file system refused, on which no change may build; or empty.
static std::string load_package(const std::string& package)
{
    if (uci->load(package))
        return "";
    if (uci->lock_failed(package))
        return validate::err("@TR<<Configuration file>> " + package,
                             "@TR<<could not be locked, so nothing was changed>>");
    return validate::err("@TR<<Configuration file>> " + package,
                         "@TR<<is damaged and cannot be read, so nothing was changed>>");
}

// The two packages are renamed into place one after the other; a crash in
// between must not leave the active name naming a provider that is not
// stored. So network goes first exactly when the request cleared the active
// name (the active provider deleted or unticked), usb_modems first
// otherwise (a new provider is stored before it becomes active).
static void commit_change(FORM_s& rec, const std::string& submitted_num,
                          const std::string& active_before)
{
    const bool cleared = !active_before.empty() && get_active_provider().empty();
    std::vector<std::string> changed;
    if (uci->commit(cleared ? "network" : "usb_modems", &changed))
        return;
    if (changed.empty())
        ERROR += write_failed_message();
    bool provider_stored = false;
    for (const std::string& package : changed) {
        ERROR += validate::err(
            "@TR<<Configuration file>> " + package,
            "@TR<<was changed, but the rest of the change could not be written>>");
        provider_stored = provider_stored || package == "usb_modems";
    }
    // Offered again as submitted, an add as an add, unless the provider
    // went to disk: then under the number it has there.
    if (!provider_stored)
        rec.usb_modem_num = submitted_num;
}

// A delete (del, the number) or a save of the submitted record; on disk
// before the page is written, so that the page says what the files hold.
// True when the editor is to stay closed: a delete refused because the list
// changed under the page.
static bool change_action(FORM_s& rec, const std::string& del, const std::string& damaged)
{
    if (del.empty())
        rec.read_vars();
    SAVE = "1";
    ERROR += damaged.empty() ? check_provider_list(del.empty() && rec.usb_modem_num.empty())
                             : damaged;
    if (!ERROR.empty())
        return false;
    // The provider the page meant, by the name it listed: numbers move when
    // another request deletes. An add names no provider.
    const std::string num = del.empty() ? rec.usb_modem_num : del;
    if (!num.empty()) {
        const std::string shown = get_var("FORM_shown_provider");
        ERROR += check_shown_provider(num, shown);
        if (!ERROR.empty()) {
            if (del.empty())
                aim_at_shown_provider(rec, shown);
            return !del.empty();
        }
    }
    const std::string submitted_num = rec.usb_modem_num;
    const std::string active_before = get_active_provider();
    if (!del.empty()) {
        delete_provider();
    } else if (validate_provider(rec)) {
        allocate_provider(rec);
        if (ERROR.empty())
            save_provider(rec);
    }
    if (ERROR.empty())
        commit_change(rec, submitted_num, active_before);
    else
        rec.usb_modem_num = submitted_num; // a refused add is offered as an add again
    return false;
}

int handle_request()
{
    uci = new Uci();
    // The whole request, body included, is read before the packages are
    // locked, so that a client sending its body slowly holds up nobody.
    const std::string refused = refusal_message(request_refusal());
    const std::string sbm = get_var("FORM_sbm");
    const std::string del = get_var("FORM_del");
    const std::string damaged = load_package("network") + load_package("usb_modems");

    FORM_s rec;
    bool editor_closed = false;
    if (!refused.empty()) {
        SAVE = "1";
        ERROR += refused;
    } else if (!del.empty() || !sbm.empty()) {
        // A delete wins: the page's own form always carries sbm too.
        editor_closed = change_action(rec, del, damaged);
    } else {
        load_provider(rec);
    }

    print_page(rec, editor_closed);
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
