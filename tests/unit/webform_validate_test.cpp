// Validators: accepted and refused values, and the messages' form.
#include "webform.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace validate;

namespace {

// Repeats a UTF-8 character n times.
std::string times(const std::string& ch, int n)
{
    // The count is in characters, not bytes: 45 times "\xD0\x96" is 90 bytes long.
    std::string out;
    for (int i = 0; i < n; ++i)
        out += ch;
    return out;
}

// The empty string ends the list and is not itself a choice, so an empty value is refused against
// it.
const char* const protocols[] = {"PPPoE", "DHCP", ""};

} // namespace

// Stricter than str_to_int, which reads " 5", "007" and "-0" as 5, 7 and 0: here they are refused,
// so an accepted text is the one form int_to_str gives for its number. Both bounds are inclusive,
// and bounds of 0 and -1 leave no number to accept.
TEST(ValidInt, OnlyTheTextIntToStrWritesWithinBounds)
{
    struct Case {
        std::string value;
        int lo, hi;
        bool ok;
    } cases[] = {
        {"0", 0, 2, true},
        {"2", 0, 2, true},
        {"3", 0, 2, false},
        {"-1", 0, 2, false},
        {"68", 68, 1500, true},
        {"1500", 68, 1500, true},
        {"67", 68, 1500, false},
        {"1501", 68, 1500, false},
        {"-5", -10, 10, true},
        {"-2147483648", INT_MIN, INT_MAX, true},
        {"2147483647", INT_MIN, INT_MAX, true},
        {"2147483648", INT_MIN, INT_MAX, false},
        {"-2147483649", INT_MIN, INT_MAX, false},
        {"99999999999999999999", INT_MIN, INT_MAX, false},
        {"-99999999999999999999", INT_MIN, INT_MAX, false},
        {"007", 0, 10, false},
        {"00", 0, 10, false},
        {"-0", -1, 1, false},
        {"+5", 0, 10, false},
        {" 5", 0, 10, false},
        {"5 ", 0, 10, false},
        {"5\n", 0, 10, false},
        {"", 0, 10, false},
        {"-", 0, 10, false},
        {"1e3", 0, 2000, false},
        {"1.0", 0, 10, false},
        {"0x1", 0, 10, false},
        {"1,000", 0, 2000, false},
        {std::string("1\0", 2), 0, 10, false},
        {"0", 0, -1, false}, // no provider stored: no number exists
    };
    for (const auto& c : cases) {
        // An empty message means the value was accepted; this holds for the other validators as
        // well.
        std::string m = valid_int("L", c.value, c.lo, c.hi);
        EXPECT_EQ(m.empty(), c.ok)
            << '"' << c.value << "\" in " << c.lo << ".." << c.hi << ": " << m;
    }
}

// The label goes in as given, because it may hold a translation marker, while the value is escaped
// and put in &quot; marks. An empty value drops the whole parenthesis. Cutting goes by character:
// 45 two-byte letters become 40 and an ellipsis, with no letter split.
TEST(ValidInt, MessageNamesTheBoundsAndTheValue)
{
    EXPECT_EQ(valid_int("MTU", "1501", 68, 1500),
              "MTU: @TR<<must be a whole number from>> 68 @TR<<to>> 1500 (&quot;1501&quot;)<br/>");
    EXPECT_EQ(valid_int("@TR<<Modem ID>>", "", 0, 2),
              "@TR<<Modem ID>>: @TR<<must be a whole number from>> 0 @TR<<to>> 2<br/>");
    EXPECT_EQ(valid_int("@TR<<Modem ID>>", "1'<b>", -3, -1),
              "@TR<<Modem ID>>: @TR<<must be a whole number from>> -3 @TR<<to>> -1 "
              "(&quot;1&#39;&lt;b&gt;&quot;)<br/>");
    // A lower bound above the upper one gets its own wording, as "from 0 to -1" would tell the
    // user nothing.
    EXPECT_EQ(valid_int("@TR<<Modem ID>>", "0", 0, -1),
              "@TR<<Modem ID>>: @TR<<is not accepted: no number is allowed here>> "
              "(&quot;0&quot;)<br/>");
    // Long values are cut after 40 characters, unprintable ones left out.
    EXPECT_EQ(valid_int("MTU", times("\xD0\x96", 45), 68, 1500),
              "MTU: @TR<<must be a whole number from>> 68 @TR<<to>> 1500 (&quot;" +
                  times("\xD0\x96", 40) + "\xE2\x80\xA6&quot;)<br/>");
    // One tab drops the value altogether. Showing it without the tab would print 1500, which lies
    // within the bounds the message names.
    EXPECT_EQ(valid_int("MTU", "15\t00", 68, 1500),
              "MTU: @TR<<must be a whole number from>> 68 @TR<<to>> 1500<br/>");
    EXPECT_EQ(valid_int("MTU", "\xFF", 68, 1500),
              "MTU: @TR<<must be a whole number from>> 68 @TR<<to>> 1500<br/>");
}

TEST(ValidString, RefusesControlBytesAndMalformedUtf8)
{
    // The rows sit on the edges of UTF-8: F4 8F BF BF is U+10FFFF, the last code point, and F4 90
    // 80 80 would be the one after it. C0 AF spells '/' in two bytes where one is enough, and ED
    // A0 80 is the surrogate U+D800.
    struct Case {
        std::string value;
        bool ok;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"with blanks  ", true},
        {"~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", true},
        {"\xD0\x9C\xD0\xB5\xD0\xB3\xD0\xB0\xD1\x84\xD0\xBE\xD0\xBD", true},
        {"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"\xC2\x85", true}, // U+0085 is a code point, not a control byte
        {"a\tb", false},
        {"a\nb", false},
        {"a\r", false},
        {"\x01", false},
        {"\x1F", false},
        {"\x7F", false},
        {std::string("a\0b", 3), false},
        {"\xC3", false},             // cut short
        {"\xC3(", false},            // bad continuation
        {"\x80", false},             // lone continuation
        {"\xC0\xAF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        std::string m = valid_string("L", c.value);
        EXPECT_EQ(m.empty(), c.ok) << '"' << c.value << "\": " << m;
    }
    // The two kinds of refusal have separate messages, so a stray tab is not reported as broken
    // encoding.
    EXPECT_EQ(valid_string("User Name", "a\tb"),
              "User Name: @TR<<contains a control character (such as a tab or line break), which "
              "is not allowed>><br/>");
    EXPECT_EQ(valid_string("User Name", "\xC3("),
              "User Name: @TR<<contains bytes that are not valid UTF-8 text>><br/>");
}

TEST(ValidString, LengthCountsCharactersNotBytes)
{
    // With a limit of 50, fifty of these pass at 100 bytes and fifty-one fail at 102; fifty
    // four-byte characters pass at 200 bytes. Storage sized from the limit must allow for that.
    const std::string zhe = "\xD0\x96"; // two bytes, one character
    struct Case {
        std::string value;
        int lo, hi;
        bool ok;
    } cases[] = {
        {"", 0, 50, true},
        {times("a", 50), 0, 50, true},
        {times("a", 51), 0, 50, false},
        {times(zhe, 50), 0, 50, true},
        {times(zhe, 51), 0, 50, false},
        {times("\xF0\x9F\x98\x80", 50), 0, 50, true},
        {"a", 2, 5, false},
        {"ab", 2, 5, true},
        {times("a", 3000), 0, 3000, true},
        {times("a", 3001), 0, 3000, false},
        {times("a", 10) + "\t", 0, 50, false}, // the text check still applies
    };
    for (const auto& c : cases) {
        std::string m = valid_string("L", c.value, c.lo, c.hi);
        EXPECT_EQ(m.empty(), c.ok)
            << c.value.size() << " bytes in " << c.lo << ".." << c.hi << ": " << m;
    }
    EXPECT_EQ(valid_string("@TR<<Provider>>", times("a", 51), 0, 50, ADV_REQUIRED),
              "@TR<<Provider>>: @TR<<must be at most>> 50 @TR<<characters long>><br/>");
    EXPECT_EQ(valid_string("L", "a", 2, 5),
              "L: @TR<<must be at least>> 2 @TR<<characters long>><br/>");
    // A bound of 1 switches to the singular "character", a separate text to translate from the
    // plural used for 2.
    EXPECT_EQ(valid_string("L", "", 1, 5),
              "L: @TR<<must be at least>> 1 @TR<<character long>><br/>");
}

TEST(ValidString, RequiredOption)
{
    // A lower bound of 0 lets an empty value through by itself; ADV_REQUIRED refuses it and words
    // the message as a missing value instead of a length.
    EXPECT_EQ(valid_string("@TR<<Provider>>", "", 0, 50, ADV_REQUIRED),
              "@TR<<Provider>>: @TR<<is required>><br/>");
    EXPECT_EQ(valid_string("@TR<<Provider>>", "", 0, 50, ADV_NONE), "");
    EXPECT_EQ(valid_string("@TR<<Provider>>", "x", 0, 50, ADV_REQUIRED), "");
    // The option adds to the other checks and replaces none: a lone control byte is not empty, yet
    // it is still refused.
    EXPECT_EQ(valid_string("@TR<<Provider>>", "\x01", 0, 50, ADV_REQUIRED).empty(), false);
}

TEST(ValidString, NeverEchoesTheValue)
{
    // The same check guards the password.
    const std::string values[] = {"hunter2\t", "hunter2\xFF", times("hunter2", 10)};
    // The values fail for three different reasons, a control byte, malformed UTF-8 and 70
    // characters against a limit of 50, so three kinds of message are searched for the text.
    for (const std::string& v : values) {
        std::string m = valid_string("Password", v, 0, 50);
        // Without this, an accepted value would give an empty message, in which "hunter" is not
        // found either, and the test would pass for nothing.
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.find("hunter"), std::string::npos) << m;
    }
}

TEST(ValidIsinlist, ExactMatchBeforeTheEmptyEntry)
{
    // Case, surrounding blanks and length all count: "PPP" is refused although "PPPoE" begins with
    // it, and so is "DHCPX", which begins with an allowed entry.
    struct Case {
        std::string value;
        bool ok;
    } cases[] = {
        {"PPPoE", true},  {"DHCP", true}, {"pppoe", false}, {"PPPoE ", false},
        {" DHCP", false}, {"", false},    {"DHCPX", false}, {"PPP", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_isinlist("L", c.value, protocols).empty(), c.ok) << c.value;

    // The first empty entry ends the list, so "A" is found and "B" behind it is not.
    const char* const cut[] = {"A", "", "B", ""};
    EXPECT_EQ(valid_isinlist("L", "A", cut), "");
    EXPECT_NE(valid_isinlist("L", "B", cut), "");
    // A list that ends at once has its own message, since "must be one of" would have nothing to
    // name.
    const char* const none[] = {""};
    EXPECT_EQ(valid_isinlist("L", "", none), "L: @TR<<has no allowed values>><br/>");

    EXPECT_EQ(valid_isinlist("@TR<<Connection protocol>>", "pppoe", protocols),
              "@TR<<Connection protocol>>: @TR<<must be one of>> PPPoE, DHCP "
              "(&quot;pppoe&quot;)<br/>");
}

TEST(ValidTelnumber, DialStrings)
{
    // The limit of 32 leaves out the leading plus: "+" with 32 digits is 33 characters and passes,
    // while 33 digits fail. A plus may stand once, in front, with something after it. The last row
    // is an Arabic-Indic digit, refused because ASCII digits alone count.
    struct Case {
        std::string value;
        bool ok;
    } cases[] = {
        {"*99#", true},   {"*99***1#", true}, {"#777", true},         {"+79001234567", true},
        {"0", true},      {"1,,2", true},     {times("9", 32), true}, {"+" + times("9", 32), true},
        {"", false},      {"*99# ", false},   {" *99#", false},       {"12a", false},
        {"++1", false},   {"+", false},       {"1+2", false},         {times("9", 33), false},
        {"8-800", false}, {"(495)1", false},  {"*99#\n", false},      {"\xD9\xA1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_telnumber("L", c.value).empty(), c.ok) << '"' << c.value << '"';
    // The signs * # , stand outside the translation markers, so a translation can't alter them.
    EXPECT_EQ(valid_telnumber("@TR<<Called number>>", "12a"),
              "@TR<<Called number>>: @TR<<must be a number to dial: 1 to 32 digits or the signs>> "
              "* # , @TR<<with an optional leading +>> (&quot;12a&quot;)<br/>");
}

TEST(Err, HoldsTheMessageUnchanged)
{
    // err adds ": " after the label and "<br/>" at the end but escapes nothing, as the markers'
    // own angle brackets show. Text from a request must therefore be escaped before it is passed
    // in.
    EXPECT_EQ(err("@TR<<Provider>>", "@TR<<This name already exists>>"),
              "@TR<<Provider>>: @TR<<This name already exists>><br/>");
    EXPECT_EQ(err("Service-Name", "@TR<<Invalid spaces>>"),
              "Service-Name: @TR<<Invalid spaces>><br/>");
}

TEST(Messages, RequestTextNeverBecomesMarkup)
{
    const std::string hostile = "<script>alert('x')</script>\"&";
    // These calls cover both ways of handling the value: the number, list and dial checks quote it
    // back escaped, while the string checks, here for a tab and for a length over 3, leave it out.
    std::string messages[] = {
        valid_int("L", hostile, 0, 2),    valid_string("L", hostile + "\t"),
        valid_string("L", hostile, 0, 3), valid_isinlist("L", hostile, protocols),
        valid_telnumber("L", hostile),
    };
    // Taken by value because the loop cuts the message down as it checks it.
    for (std::string m : messages) {
        ASSERT_EQ(m.rfind("L: ", 0), 0u) << m;
        // Guards the next line: with fewer than 5 characters, size() - 5 would wrap round and
        // substr would throw.
        ASSERT_GE(m.size(), 5u);
        ASSERT_EQ(m.substr(m.size() - 5), "<br/>") << m;
        // Take out the markers and the line break: no markup may remain.
        m.erase(m.size() - 5);
        // The markers hold angle brackets themselves, so they have to go before the search for
        // markup. In "@TR<<to>>" the marker starts at 0 and ">>" is at 7, so 9 characters are
        // erased.
        for (std::size_t p; (p = m.find("@TR<<")) != std::string::npos;) {
            std::size_t end = m.find(">>", p);
            // An unclosed marker ends the test here, before npos + 2 could wrap into a wrong
            // length for the erase.
            ASSERT_NE(end, std::string::npos) << m;
            m.erase(p, end + 2 - p);
        }
        // '&' is not searched for, since the escaped value legitimately holds entities such as
        // &lt;.
        EXPECT_EQ(m.find_first_of("<>\"'"), std::string::npos) << m;
    }
}
