// The bytes the store writes, checked against files written by hand in the
// layout that the reference commit produces.
#include "uci.h"
#include "uci_fixture.h"

namespace {

using UciWrite = UciDir;

TEST_F(UciWrite, NewPackageInReferenceLayout)
{
    {
        // No call here asks for a write, so the file has to be complete once the object is
        // destroyed. The inner block ends its life before bytes() reads the package.
        Uci u;
        u.load("usb_modems");
        // The name comes before the type. Both are equal here; the call for usb_modem0 tells them
        // apart, giving config usb_modem 'usb_modem0'.
        u.section_set("usb_modems", "common_settings", "common_settings");
        u.set("usb_modems", "common_settings", "modems_count", "2");
        u.section_set("usb_modems", "usb_modem0", "usb_modem");
        const char* s = "usb_modem0";
        u.set("usb_modems", s, "usb_protocol", "PPPoE");
        // A single quote can't stand inside single quotes, so the expected line closes the
        // quoting, adds an escaped quote and opens it again: 'it'\''s'.
        u.set("usb_modems", s, "squote", "it's");
        u.set("usb_modems", s, "dquote", "say \"hi\"");
        u.set("usb_modems", s, "bslash", "C:\\dir\\");
        u.set("usb_modems", s, "newline", "line1\nline2");
        u.set("usb_modems", s, "hash", "#not a comment");
        u.set("usb_modems", s, "semi", "a;b c");
        u.set("usb_modems", s, "ctl", "a\tb\r");
        u.set("usb_modems", s, "utf8", "\xd0\x9f\xd1\x80\xd0\xb8");
        // Two quotes and nothing else: an opening quote, '\'' twice, and a closing quote make the
        // ten characters ''\'''\'''.
        u.set("usb_modems", s, "quotes", "''");
        u.set("usb_modems", s, "empty", "");
    }
    // The file starts with one line feed and each section ends with an empty line. Line feed, tab
    // and carriage return stand raw in the values, so the newline option spans two lines.
    EXPECT_EQ(bytes("usb_modems"), "\n"
                                   "config common_settings 'common_settings'\n"
                                   "\toption modems_count '2'\n"
                                   "\n"
                                   "config usb_modem 'usb_modem0'\n"
                                   "\toption usb_protocol 'PPPoE'\n"
                                   "\toption squote 'it'\\''s'\n"
                                   "\toption dquote 'say \"hi\"'\n"
                                   "\toption bslash 'C:\\dir\\'\n"
                                   "\toption newline 'line1\n"
                                   "line2'\n"
                                   "\toption hash '#not a comment'\n"
                                   "\toption semi 'a;b c'\n"
                                   "\toption ctl 'a\tb\r'\n"
                                   "\toption utf8 '\xd0\x9f\xd1\x80\xd0\xb8'\n"
                                   "\toption quotes ''\\'''\\'''\n"
                                   "\toption empty ''\n"
                                   "\n");
}

// Anonymous sections keep their place and stay nameless, list items keep
// their order, a list that set() replaces becomes one option in its place.
TEST_F(UciWrite, ExistingPackageKeepsShapeAndOrder)
{
    put("firewall", "\n"
                    "config defaults\n"
                    "\toption input 'ACCEPT'\n"
                    "\n"
                    "config zone 'lan'\n"
                    "\tlist network 'lan'\n"
                    "\tlist network 'wlan'\n"
                    "\tlist network ''\n"
                    "\toption forward 'REJECT'\n"
                    "\n"
                    "config rule\n"
                    "\tlist proto 'tcp'\n"
                    "\tlist proto 'udp'\n"
                    "\toption name 'dns'\n"
                    "\n");
    {
        Uci u;
        ASSERT_TRUE(u.load("firewall"));
        // The option exists already, so only its value changes and it keeps its place after
        // network.
        u.set("firewall", "lan", "forward", "ACCEPT");
        // Three list lines go in and one option line comes out. The new value equals the first old
        // item, so only the keyword and the missing items show that the list was replaced.
        u.set("firewall", "lan", "network", "lan");
        u.set("firewall", "lan", "masq", "1");
        // A new section goes to the end of the file, behind the nameless rule, not next to the
        // other zone.
        u.section_set("firewall", "wan", "zone");
        u.set("firewall", "wan", "input", "DROP");
        // The rename comes last because the calls above address the section as lan. Type, place
        // and options stay as they are.
        u.section_ren("firewall", "lan", "inside");
    }
    EXPECT_EQ(bytes("firewall"), "\n"
                                 "config defaults\n"
                                 "\toption input 'ACCEPT'\n"
                                 "\n"
                                 "config zone 'inside'\n"
                                 "\toption network 'lan'\n"
                                 "\toption forward 'ACCEPT'\n"
                                 "\toption masq '1'\n"
                                 "\n"
                                 "config rule\n"
                                 "\tlist proto 'tcp'\n"
                                 "\tlist proto 'udp'\n"
                                 "\toption name 'dns'\n"
                                 "\n"
                                 "config zone 'wan'\n"
                                 "\toption input 'DROP'\n"
                                 "\n");
}

// Comments, double quotes, short keywords and CRLF do not survive a write:
// the content comes out in the reference layout.
TEST_F(UciWrite, OtherStylesComeOutInReferenceLayout)
{
    // The dns line holds three statements split by semicolons, with a bare, a single-quoted and an
    // empty double-quoted item. Each becomes a list line of its own, the last one with ''.
    put("network", "# written by hand\r\n"
                   "package network\r\n"
                   "c interface lan # the LAN\r\n"
                   "  o ifname \"eth0\"\r\n"
                   "  l dns 1.1.1.1 ; l dns '8.8.8.8' ; l dns \"\"\r\n"
                   "config common_settings common_settings\r\n");
    {
        Uci u;
        ASSERT_TRUE(u.load("network"));
        // Only the second section is changed, yet the interface section is expected in the new
        // layout too, so the write covers the whole package.
        u.set("network", "common_settings", "provider_3G", "Beeline");
    }
    EXPECT_EQ(bytes("network"), "\n"
                                "config interface 'lan'\n"
                                "\toption ifname 'eth0'\n"
                                "\tlist dns '1.1.1.1'\n"
                                "\tlist dns '8.8.8.8'\n"
                                "\tlist dns ''\n"
                                "\n"
                                "config common_settings 'common_settings'\n"
                                "\toption provider_3G 'Beeline'\n"
                                "\n");
}

TEST_F(UciWrite, PackageWithoutSectionsIsOneLineFeed)
{
    put("p", "config a 'x'\n\toption o 'v'\n");
    {
        Uci u;
        u.load("p");
        // Deleting the only section takes its option along. The file stays, holding just the line
        // feed that starts any package.
        u.section_del("p", "x");
    }
    EXPECT_EQ(bytes("p"), "\n");
}

// A type that only a quoted file can hold is quoted again, never cut short.
TEST_F(UciWrite, OddTypeFromFileStaysIntact)
{
    put("p", "config 'we#ird;\"t\\' x\n\toption o 'v'\n");
    {
        Uci u;
        ASSERT_TRUE(u.load("p"));
        u.set("p", "x", "o", "w");
    }
    EXPECT_EQ(bytes("p"), "\nconfig 'we#ird;\"t\\' 'x'\n\toption o 'w'\n\n");
}

} // namespace
