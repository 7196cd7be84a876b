// The form record: flags normalised, every field read from its variable.
#include <gtest/gtest.h>

#include "form_record.h"
#include "program_support.h"

namespace {

// Checks how a form record takes its values from a request and turns its flags into "0" or "1".
// The expected record is filled in by hand, and both records are compared as one text from
// record_fields, so a wrong value in a field the test did not aim at shows up too. Requests run
// through in_request, which calls the given function while the query is in place.
void set_flags(FORM_s& rec, const std::string& value)
{
    rec.active_provider = rec.web_from_usb = rec.telnet_from_usb = rec.ftp_from_usb =
        rec.ssh_from_usb = value;
}

std::string read_request(const std::string& query)
{
    return in_request(query, [] {
        FORM_s rec;
        rec.read_vars();
        return record_fields(rec);
    });
}

} // namespace

// The text is not trimmed or read as a number or a word: " 0", "00" and "false" all count as true.
TEST(FormRecordFlags, OnlyEmptyAndZeroAreFalse)
{
    const struct {
        const char* value;
        const char* normalized;
    } cases[] = {
        {"", "0"},   {"0", "0"},     {"1", "1"},  {"on", "1"},  {"00", "1"},   {" 0", "1"},
        {"0 ", "1"}, {"false", "1"}, {"no", "1"}, {"yes", "1"}, {"true", "1"}, {"\t", "1"},
    };
    for (const auto& c : cases) {
        FORM_s rec;
        set_flags(rec, c.value);
        // These two fields get the same value but are expected back unchanged, which shows that
        // only the five flags are rewritten.
        rec.pppoe_psw_encrypted_changed = c.value;
        rec.provider_3G = c.value;
        rec.normalize_flags();
        FORM_s want;
        set_flags(want, c.normalized);
        want.pppoe_psw_encrypted_changed = c.value;
        want.provider_3G = c.value;
        EXPECT_EQ(record_fields(rec), record_fields(want)) << "flag value '" << c.value << "'";
    }
}

// Distinct values everywhere catch a field read from the wrong variable.
TEST(FormRecordReadVars, EveryFieldFromItsOwnVariable)
{
    // The escapes show that values arrive decoded: "A%26B+%3Cx%3E" becomes "A&B <x>", with the
    // plus sign read as a space.
    const std::string got = read_request(
        "usb_modem_num=3&active_provider=on&usb_protocol=PPPoE"
        "&provider_3G=A%26B+%3Cx%3E&pppoe_user=user"
        "&pppoe_psw_encrypted=p%27w%22d&pppoe_psw_encrypted_changed=0"
        "&pppoe_sname=sn&pppoe_mtu=1492&additional_params=noipdefault"
        "&called_number=*99%23&web_from_usb=0&telnet_from_usb=%200"
        "&ftp_from_usb=false&ssh_from_usb=");
    FORM_s want;
    want.usb_modem_num = "3";
    want.active_provider = "1";
    want.usb_protocol = "PPPoE";
    want.provider_3G = "A&B <x>";
    want.pppoe_user = "user";
    want.pppoe_psw_encrypted = "p'w\"d";
    want.pppoe_psw_encrypted_changed = "0"; // not a flag: kept as sent
    want.pppoe_sname = "sn";
    want.pppoe_mtu = "1492";
    want.additional_params = "noipdefault";
    want.called_number = "*99#";
    want.web_from_usb = "0";
    // "%200" is a space and a zero, which is not the plain "0" and so counts as true.
    want.telnet_from_usb = "1";
    want.ftp_from_usb = "1";
    // Sent but empty, which gives the same as not sent.
    want.ssh_from_usb = "0";
    EXPECT_EQ(got, record_fields(want));
}

// Reading must replace old values rather than keep them where the request is silent, or a reused
// record would mix two requests.
TEST(FormRecordReadVars, OverwritesEveryFieldWithWhatTheRequestLacks)
{
    const std::string got = in_request("provider_3G=North", [] {
        FORM_s rec;
        set_flags(rec, "1");
        // provider_3G is left out of the stale fields because it is the one the request sends.
        rec.usb_modem_num = rec.usb_protocol = rec.pppoe_user = rec.pppoe_psw_encrypted =
            rec.pppoe_psw_encrypted_changed = rec.pppoe_sname = rec.pppoe_mtu =
                rec.additional_params = rec.called_number = "old";
        rec.read_vars();
        return record_fields(rec);
    });
    FORM_s want;
    set_flags(want, "0");
    want.provider_3G = "North";
    EXPECT_EQ(got, record_fields(want));
}

TEST(FormRecordReadVars, EmptyRequestGivesEmptyTextsAndFalseFlags)
{
    FORM_s want;
    // A missing flag reads as "0" and not as an empty text, so the expected record has to set the
    // flags.
    set_flags(want, "0");
    EXPECT_EQ(read_request(""), record_fields(want));
}
