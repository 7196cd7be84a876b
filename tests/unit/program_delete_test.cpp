// Deleting a provider: renumbering, the active name, refused numbers.
#include <gtest/gtest.h>

#include "form_record.h"
#include "globals.h"
#include "program_support.h"
#include "providers.h"
#include "uci.h"
#include "url_encode.h"
#include "webform.h"

namespace {

// Stores a few providers and an active name, deletes one through a request and compares what the
// packages then hold. The helpers close the store after use and open it again to read, so a result
// comes from a fresh opening and not from the state the deletion left in memory. Refusals are
// checked by the error text and by files that stay the same byte for byte.
class DeleteProvider : public ProgramTest {
protected:
    // One delete request, run as dispatch runs it; returns ERROR.
    std::string run_delete(const std::string& num)
    {
        // A test may have left its own store open; the request has to start with none.
        close_store();
        return in_request("del=" + url_encode(num), [this] {
            open_store();
            delete_provider();
            close_store();
            return ERROR;
        });
    }

    // The user option repeats the name, so a record whose name moved to a new number without its
    // other options shows up as a mismatch.
    void store_providers(const std::vector<std::string>& names, const std::string& active)
    {
        std::vector<StoredProvider> providers;
        for (const std::string& name : names)
            providers.push_back({name, {{"usb_protocol", "DHCP"}, {"pppoe_user", "of " + name}}});
        write_package("usb_modems", usb_modems_text(providers));
        write_package("network", network_text(active));
    }

    // The names at numbers 0 to count - 1, with their user option, and the count.
    std::string providers_now()
    {
        open_store();
        const int count = stored_provider_count();
        std::string out = "count " + uci->get("usb_modems", "common_settings", "modems_count") +
                          ":";
        // Reads one number past the last record on purpose. Nothing may be left there, which gives
        // the lone "/" at the end of the expected texts; with no providers the result is "count 0:
        // /".
        for (int n = 0; n <= count; ++n) {
            const std::string sec = "usb_modem" + std::to_string(n);
            out += " " + uci->get("usb_modems", sec, "provider_3G") + "/" +
                   uci->get("usb_modems", sec, "pppoe_user");
        }
        close_store();
        return out;
    }

    // An empty result also stands for an option that is gone.
    std::string active_name() { return stored("network", "common_settings", "provider_3G"); }
};

} // namespace

// Deleting number 1 moves P2 from 2 to 1 and P3 from 3 to 2. The active provider is stored by
// name, so the option stays "P3" while the number found for it becomes 2.
TEST_F(DeleteProvider, WorkedExampleRenumbersAndKeepsActiveByName)
{
    store_providers({"P0", "P1", "P2", "P3"}, "P3");
    EXPECT_EQ(run_delete("1"), "");
    EXPECT_EQ(providers_now(), "count 3: P0/of P0 P2/of P2 P3/of P3 /");
    EXPECT_EQ(active_name(), "P3");
    open_store();
    EXPECT_EQ(find_active_provider_num(), "2");
}

// The active name goes only with the record that counts as active. It stays when another record is
// deleted, and also when it names no record at all, as "Gone" does.
TEST_F(DeleteProvider, PositionsAndTheActiveName)
{
    const struct {
        std::vector<std::string> names;
        const char* active;
        const char* num;
        const char* after;
        const char* active_after; // "" : option gone
    } cases[] = {
        {{"P0", "P1", "P2", "P3"}, "P1", "1", "count 3: P0/of P0 P2/of P2 P3/of P3 /", ""},
        {{"P0", "P1", "P2"}, "P1", "2", "count 2: P0/of P0 P1/of P1 /", "P1"},
        {{"P0", "P1", "P2"}, "P2", "0", "count 2: P1/of P1 P2/of P2 /", "P2"},
        {{"P0"}, "P0", "0", "count 0: /", ""},
        {{"P0", "P1"}, "Gone", "0", "count 1: P1/of P1 /", "Gone"},
        // Only the lowest record carrying the active name counts as active.
        {{"Twin", "Twin"}, "Twin", "1", "count 1: Twin/of Twin /", "Twin"},
        {{"Twin", "Twin"}, "Twin", "0", "count 1: Twin/of Twin /", ""},
    };
    for (const auto& c : cases) {
        // Both packages are written anew, so no case builds on the deletion before it.
        store_providers(c.names, c.active);
        SCOPED_TRACE(std::string("delete ") + c.num + " of " + std::to_string(c.names.size()) +
                     ", active " + c.active);
        EXPECT_EQ(run_delete(c.num), "");
        EXPECT_EQ(providers_now(), c.after);
        EXPECT_EQ(active_name(), c.active_after);
    }
}

// With four providers the valid numbers are 0 to 3. The list has numbers outside that range and
// spellings such as "01" and "+1" that a lenient reader would take for 1.
TEST_F(DeleteProvider, RefusedNumbersChangeNothing)
{
    store_providers({"P0", "P1", "P2", "P3"}, "P1");
    const std::string usb_before = read_package("usb_modems");
    const std::string net_before = read_package("network");
    // The listing shows whether a refused request left an extra file behind.
    const std::vector<std::string> files_before = listing();
    for (const char* num :
         {"", "-1", "4", "5", "1x", "01", " 1", "1 ", "+1", "0x1", "1.0", "99999999999", "<b>"}) {
        SCOPED_TRACE(std::string("number '") + num + "'");
        const std::string want = validate::valid_int("@TR<<Modem ID>>", num, 0, 3);
        // Makes sure the validator itself refuses the number; with two empty texts the next
        // comparison would pass for a deletion that went through.
        EXPECT_NE(want, "");
        EXPECT_EQ(run_delete(num), want);
        EXPECT_EQ(read_package("usb_modems"), usb_before);
        EXPECT_EQ(read_package("network"), net_before);
        EXPECT_EQ(listing(), files_before);
    }
}

// With a stored count of 0 or -1 the valid range is 0 to -1, which holds no number, so even "0" is
// refused.
TEST_F(DeleteProvider, NothingStoredRefusesEveryNumber)
{
    for (int count : {-1, 0}) {
        write_package("usb_modems", usb_modems_text({}, count));
        const std::string before = read_package("usb_modems");
        for (const char* num : {"0", "-1"}) {
            const std::string err = run_delete(num);
            EXPECT_NE(err, "") << num;
            EXPECT_EQ(err, validate::valid_int("@TR<<Modem ID>>", num, 0, -1)) << num;
            EXPECT_EQ(read_package("usb_modems"), before) << num;
        }
    }
}

// Names are compared exactly, case and trailing spaces included, and the lowest match wins: "B" in
// A, B, B gives 1. A missing active name counts as empty and so finds a provider whose name is
// empty.
TEST_F(DeleteProvider, FindActiveProviderNum)
{
    const struct {
        std::vector<std::string> names;
        const char* active; // nullptr: no network package
        const char* want;
    } cases[] = {
        {{"A", "B", "C"}, "C", "2"}, {{"A", "B", "C"}, "c", ""},     {{"A", "B"}, "B ", ""},
        {{"A", "B", "B"}, "B", "1"}, {{"A", "", "C"}, nullptr, "1"}, {{"A", "", "C"}, "", "1"},
        {{"A"}, nullptr, ""},
    };
    for (const auto& c : cases) {
        store_providers(c.names, c.active ? c.active : "");
        // An empty package differs from the one just written, which has the active name option
        // with an empty value.
        if (!c.active)
            write_package("network", "");
        open_store();
        EXPECT_EQ(find_active_provider_num(), c.want) << (c.active ? c.active : "<none>");
    }
}
