// Validation of a submitted provider: each check's limits, messages in order,
// and every failure reported at once.
#include <gtest/gtest.h>

#include <set>

#include "form_record.h"
#include "globals.h"
#include "program_support.h"
#include "uci.h"
#include "validation.h"
#include "webform.h"

namespace {

// Expected protocol messages are built from this list, so it has to agree with the one
// validate_provider checks against.
const char* const PROTOCOLS[] = {"PPPoE", "DHCP", ""};

// Expected texts come from the validate:: functions the checks are built on, so these tests pin
// which checks speak and in what order, not the wording. Where an expected text could come out
// empty by mistake, a test also states outright whether the record passes.
class ValidateProvider : public ProgramTest {
protected:
    // Names become sections in the order given, duplicates included, so a name's index is the
    // number a submission uses to edit it. The count is passed apart from the names.
    void store_names(const std::vector<std::string>& names, int count)
    {
        std::vector<StoredProvider> providers;
        for (const std::string& name : names)
            providers.push_back({name, {{"usb_protocol", "DHCP"}}});
        write_package("usb_modems", usb_modems_text(providers, count));
    }

    void store_names(const std::vector<std::string>& names)
    {
        store_names(names, static_cast<int>(names.size()));
    }

    // A submission that passes every check.
    static FORM_s good_pppoe(const std::string& num)
    {
        // An empty number submits a new provider; "0", "1" and so on edit the stored provider at
        // that index.
        FORM_s rec;
        rec.usb_modem_num = num;
        rec.active_provider = "0";
        rec.usb_protocol = "PPPoE";
        // Tests that expect a pass must not store this name, or the clash check would answer as
        // well.
        rec.provider_3G = "Fresh";
        rec.pppoe_user = "user";
        rec.pppoe_psw_encrypted = "secret";
        // Any non-empty mark has the password judged; an empty one means the stored password is
        // kept.
        rec.pppoe_psw_encrypted_changed = "1";
        rec.pppoe_sname = "sname";
        rec.pppoe_mtu = "1492";
        rec.additional_params = "noipdefault usepeerdns";
        rec.called_number = "*99#";
        rec.web_from_usb = rec.telnet_from_usb = rec.ftp_from_usb = rec.ssh_from_usb = "0";
        return rec;
    }

    // ERROR after validating rec against the stored configuration.
    std::string validate(const FORM_s& rec)
    {
        // validate_provider works on the global store, so it is opened here and closed again
        // below. Each call thus sees what the test last wrote.
        open_store();
        ERROR.clear();
        const std::string before = record_fields(rec);
        const bool ok = validate_provider(rec);
        // Holds for every record passed through here: the result is true exactly when no message
        // was added, and the record's fields come out as they went in.
        EXPECT_EQ(ok, ERROR.empty());
        EXPECT_EQ(record_fields(rec), before);
        close_store();
        return ERROR;
    }

    static std::string max_count()
    {
        return validate::err("@TR<<Modem ID>>", "@TR<<Maximum count of providers is reached>>");
    }
    static std::string name_exists()
    {
        return validate::err("@TR<<Provider>>", "@TR<<This name already exists>>");
    }
    static std::string invalid_spaces()
    {
        return validate::err("Service-Name", "@TR<<Invalid spaces>>");
    }
};

} // namespace

TEST_F(ValidateProvider, GoodSubmissionsPass)
{
    store_names({"North", "South", "East"});
    EXPECT_EQ(validate(good_pppoe("")), "");
    EXPECT_EQ(validate(good_pppoe("2")), "");
    // Editing provider 0 under the name it already has is no clash, though the same name on a new
    // provider would be.
    FORM_s rec = good_pppoe("0");
    rec.provider_3G = "North"; // its own name
    EXPECT_EQ(validate(rec), "");
}

TEST_F(ValidateProvider, ProviderCountAndNumber)
{
    // Ten providers are the most: with 9 stored a new one passes, with 10 or 11 it does not. An
    // edit adds none, so number 9 of 10 still passes. A number must lie between 0 and count - 1
    // and be written plainly: with 3 stored "2" passes, while "3", "02" and " 1" fail.
    const struct {
        int count;
        const char* num;
        bool number_fails;
    } cases[] = {
        {9, "", false},  {10, "", true}, {11, "", true},   {0, "", false},   {3, "0", false},
        {3, "2", false}, {3, "3", true}, {3, "-1", true},  {3, "02", true},  {3, " 1", true},
        {3, "1x", true}, {0, "0", true}, {10, "9", false}, {10, "10", true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        // The names P0, P1 and so on differ from each other and from the submitted one, so no
        // clash message mixes in.
        for (int i = 0; i < c.count; ++i)
            names.push_back("P" + std::to_string(i));
        store_names(names);
        SCOPED_TRACE("count " + std::to_string(c.count) + ", number '" + c.num + "'");
        std::string want;
        // A number that was given gets the range message, an empty one the message about the
        // maximum. With nothing stored the range is 0 to -1, which no number meets, so "0" fails.
        if (c.number_fails)
            want = *c.num ? validate::valid_int("@TR<<Modem ID>>", c.num, 0, c.count - 1)
                          : max_count();
        const std::string got = validate(good_pppoe(c.num));
        EXPECT_EQ(got, want);
        // Stated from the table alone, in case valid_int wrongly returned an empty text and both
        // sides of the comparison above agreed.
        EXPECT_EQ(got.empty(), !c.number_fails);
    }
}

TEST_F(ValidateProvider, ProtocolMustBeListedExactly)
{
    store_names({});
    for (const char* protocol : {"PPPoE", "DHCP", "pppoe", "dhcp", "", "PPPoE ", "PPP"}) {
        FORM_s rec = good_pppoe("");
        rec.usb_protocol = protocol;
        // An MTU of 1 is below the minimum of 68, so its message shows whether the PPPoE checks
        // ran. They run for the exact spelling "PPPoE" and for none of the other values, "pppoe"
        // and "PPPoE " included.
        rec.pppoe_mtu = "1"; // judged under PPPoE only
        std::string want = validate::valid_isinlist("@TR<<Connection protocol>>", protocol,
                                                    PROTOCOLS);
        if (std::string(protocol) == "PPPoE")
            want += validate::valid_int("MTU", "1", 68, 1500);
        EXPECT_EQ(validate(rec), want) << "protocol '" << protocol << "'";
    }
}

TEST_F(ValidateProvider, NameLengthAndClash)
{
    // Twin is stored twice, at 2 and 3: editing number 2 skips only that section and still clashes
    // with the other.
    store_names({"North", "South", "Twin", "Twin"});
    // Names are compared exactly, so "north" and "North " do not clash with "North". Number 0 may
    // keep "North", but number 1 may not take it.
    const struct {
        const char* num;
        std::string name;
        bool clash;
    } cases[] = {
        {"", std::string(50, 'n'), false},
        {"", std::string(51, 'n'), false},
        {"", "", false},
        {"", "North", true},
        {"0", "North", false},
        {"1", "North", true},
        {"", "north", false},
        {"", "North ", false},
        {"2", "Twin", true},
        {"", "Twin", true},
    };
    for (const auto& c : cases) {
        FORM_s rec = good_pppoe(c.num);
        rec.provider_3G = c.name;
        std::string want = validate::valid_string("@TR<<Provider>>", c.name, 0, 50,
                                                  validate::ADV_REQUIRED);
        // The clash message follows the length message; one does not replace the other.
        if (c.clash)
            want += name_exists();
        EXPECT_EQ(validate(rec), want) << "number '" << c.num << "', name '" << c.name << "'";
    }
    // Fixes the limit without help from valid_string: 50 characters pass, one more fails.
    FORM_s fifty = good_pppoe("");
    fifty.provider_3G = std::string(50, 'n');
    EXPECT_EQ(validate(fifty), "");
    fifty.provider_3G += "n";
    EXPECT_NE(validate(fifty), "");
}

// A line break counts as a space: it would split the dialler's settings.
TEST_F(ValidateProvider, ServiceNameBlanks)
{
    store_names({});
    // Space, line feed and carriage return are refused wherever they stand; a tab and an empty
    // name are accepted. Several bad characters give a single message, as "a b\nc" shows.
    const struct {
        const char* sname;
        bool refused;
    } cases[] = {
        {"", false},     {"name", false}, {"a\tb", false},  {"\t", false},  {"a b", true},
        {" a", true},    {"a ", true},    {" ", true},      {"a\nb", true}, {"a\rb", true},
        {"a\r\n", true}, {"\n", true},    {"a b\nc", true},
    };
    for (const auto& c : cases) {
        FORM_s rec = good_pppoe("");
        rec.pppoe_sname = c.sname;
        EXPECT_EQ(validate(rec), c.refused ? invalid_spaces() : "")
            << "service name '" << c.sname << "'";
    }
}

// The store cannot hold a NUL byte; a service name with one must be refused
// here, or the save would report success and drop it.
TEST_F(ValidateProvider, ServiceNameNul)
{
    store_names({});
    using namespace std::string_literals;
    const std::string nul = validate::err("Service-Name",
                                          "@TR<<contains a NUL character, which is not allowed>>");
    // The names are std::string with the s suffix because a plain C string would end at the NUL:
    // "a\0b" would shrink to "a" and pass. "a b\0" breaks both rules and gets both messages,
    // spaces first.
    const struct {
        std::string sname;
        std::string want;
    } cases[] = {
        {"a\0b"s, nul},
        {"\0"s, nul},
        {"a b\0"s, invalid_spaces() + nul},
        {"a\tb"s, ""},
    };
    for (const auto& c : cases) {
        FORM_s rec = good_pppoe("");
        rec.pppoe_sname = c.sname;
        // Prints the length, since a NUL does not show in the output.
        EXPECT_EQ(validate(rec), c.want) << "service name of " << c.sname.size() << " bytes";
    }
    FORM_s dhcp = good_pppoe("");
    dhcp.usb_protocol = "DHCP";
    dhcp.pppoe_sname = "a\0b"s;
    EXPECT_EQ(validate(dhcp), ""); // not judged, and not written under DHCP
}

TEST_F(ValidateProvider, PppoeFieldBoundaries)
{
    store_names({});
    const std::string p3001(3001, 'p');
    // Each case starts from a good record and spoils or shifts one field, so any message comes
    // from that field. The edits are plain function pointers, which a lambda converts to only if
    // it captures nothing; that is why the long strings are built again inside them.
    const struct {
        const char* what;
        void (*edit)(FORM_s&);
        std::string want; // the messages, "" when it passes
    } cases[] = {
        {"MTU 67", [](FORM_s& r) { r.pppoe_mtu = "67"; },
         validate::valid_int("MTU", "67", 68, 1500)},
        {"MTU 68", [](FORM_s& r) { r.pppoe_mtu = "68"; }, ""},
        {"MTU 1500", [](FORM_s& r) { r.pppoe_mtu = "1500"; }, ""},
        {"MTU 1501", [](FORM_s& r) { r.pppoe_mtu = "1501"; },
         validate::valid_int("MTU", "1501", 68, 1500)},
        {"MTU empty", [](FORM_s& r) { r.pppoe_mtu = ""; },
         validate::valid_int("MTU", "", 68, 1500)},
        {"params 3000", [](FORM_s& r) { r.additional_params = std::string(3000, 'p'); }, ""},
        {"params 3001", [](FORM_s& r) { r.additional_params = std::string(3001, 'p'); },
         validate::valid_string("@TR<<Additional parameters>>", p3001, 0, 3000)},
        {"user with control byte", [](FORM_s& r) { r.pppoe_user = "a\x01"; },
         validate::valid_string("User Name", "a\x01")},
        {"new password with line break", [](FORM_s& r) { r.pppoe_psw_encrypted = "a\nb"; },
         validate::valid_string("Password", "a\nb")},
        {"mark 0 counts as changed",
         [](FORM_s& r) {
             r.pppoe_psw_encrypted = "a\nb";
             // Only an empty mark means unchanged. "0" is not empty, so the password is judged and
             // its line break refused.
             r.pppoe_psw_encrypted_changed = "0";
         },
         validate::valid_string("Password", "a\nb")},
        {"called number", [](FORM_s& r) { r.called_number = "dial me"; },
         validate::valid_telnumber("@TR<<Called number>>", "dial me")},
    };
    // Only these pass; a want computed empty by mistake would pass others.
    const std::set<std::string> passing = {"MTU 68", "MTU 1500", "params 3000"};
    for (const auto& c : cases) {
        FORM_s rec = good_pppoe("");
        c.edit(rec);
        const std::string got = validate(rec);
        EXPECT_EQ(got, c.want) << c.what;
        // Compares with the list above, so an edit that should fail cannot pass merely because its
        // expected text is empty.
        EXPECT_EQ(got.empty(), passing.count(c.what) == 1) << c.what;
    }
}

TEST_F(ValidateProvider, KeptPasswordIsNotJudged)
{
    store_names({});
    // The first value is refused when the mark is set; here it passes because the mark is empty.
    for (const char* pw : {"a\nb", "", "******"}) {
        FORM_s rec = good_pppoe("");
        rec.pppoe_psw_encrypted = pw;
        rec.pppoe_psw_encrypted_changed = "";
        EXPECT_EQ(validate(rec), "") << pw;
    }
}

TEST_F(ValidateProvider, DhcpSkipsThePppoeChecks)
{
    store_names({});
    // "DHCP" is a listed protocol and leaves no message at all; "pppoe" is not, and leaves the
    // protocol message alone. Neither reaches the PPPoE checks.
    for (const char* protocol : {"DHCP", "pppoe"}) {
        FORM_s rec = good_pppoe("");
        rec.usb_protocol = protocol;
        // From here on each field would fail under PPPoE: control bytes, blanks, an MTU above
        // 1500, 4000 characters where 3000 are allowed.
        rec.pppoe_user = "\x01";
        rec.pppoe_psw_encrypted = "\x01";
        rec.pppoe_sname = "with spaces\n";
        rec.pppoe_mtu = "9000";
        rec.additional_params = std::string(4000, 'p');
        rec.called_number = "";
        EXPECT_EQ(validate(rec),
                  validate::valid_isinlist("@TR<<Connection protocol>>", protocol, PROTOCOLS))
            << protocol;
    }
}

// Every message, in check order, none stopping another.
TEST_F(ValidateProvider, AllFailuresInCheckOrder)
{
    // At 51 characters the name is one too long, and it is stored as well, so a single submission
    // draws both the length and the clash message.
    const std::string long_name(51, 'L');
    store_names({"North", long_name, "South"});

    FORM_s rec;
    // With three stored the highest number is 2, so 7 is out of range. It matches no stored
    // provider either, so the clash check still finds the long name.
    rec.usb_modem_num = "7";
    rec.usb_protocol = "PPPoE";
    rec.provider_3G = long_name;
    rec.pppoe_user = "u\x02";
    rec.pppoe_psw_encrypted = "p\x7f";
    rec.pppoe_psw_encrypted_changed = "1";
    rec.pppoe_sname = "s n";
    rec.pppoe_mtu = "1501";
    rec.additional_params = std::string(3001, 'a');
    rec.called_number = "abc";
    // The order of the terms is the order of the checks; moving a check in validate_provider means
    // moving its term here.
    const std::string want_pppoe = validate::valid_int("@TR<<Modem ID>>", "7", 0, 2) +
                                   validate::valid_string("@TR<<Provider>>", long_name, 0, 50,
                                                          validate::ADV_REQUIRED) +
                                   name_exists() + validate::valid_string("User Name", "u\x02") +
                                   validate::valid_string("Password", "p\x7f") + invalid_spaces() +
                                   validate::valid_int("MTU", "1501", 68, 1500) +
                                   validate::valid_string("@TR<<Additional parameters>>",
                                                          std::string(3001, 'a'), 0, 3000) +
                                   validate::valid_telnumber("@TR<<Called number>>", "abc");
    EXPECT_EQ(validate(rec), want_pppoe);

    // The checks that exclude the above: the count and the protocol.
    std::vector<std::string> ten(10, "X");
    // The long name has to be stored again, as store_names replaces the whole package; without it
    // the clash message would be missing.
    ten[3] = long_name;
    store_names(ten);
    // With no number the count is checked instead of the range, and ten stored providers leave no
    // room.
    rec.usb_modem_num = "";
    // Wrong case, so the protocol message appears and the PPPoE checks are skipped. The bad user,
    // password, MTU and other fields set above therefore add nothing to the four messages
    // expected.
    rec.usb_protocol = "PPPOE";
    const std::string want_new =
        max_count() + validate::valid_isinlist("@TR<<Connection protocol>>", "PPPOE", PROTOCOLS) +
        validate::valid_string("@TR<<Provider>>", long_name, 0, 50, validate::ADV_REQUIRED) +
        name_exists();
    EXPECT_EQ(validate(rec), want_new);
}

TEST_F(ValidateProvider, ResultReflectsEarlierMessages)
{
    store_names({});
    // Calls validate_provider directly because validate() clears ERROR first. A good record still
    // gives false here: the result tells whether ERROR is empty, not whether this call added to
    // it, so a caller that wants a verdict on one record must clear ERROR beforehand. TearDown
    // closes the store.
    open_store();
    ERROR = "earlier";
    EXPECT_FALSE(validate_provider(good_pppoe("")));
    EXPECT_EQ(ERROR, "earlier");
}
