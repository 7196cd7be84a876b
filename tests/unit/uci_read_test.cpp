// Reading files as other UCI tools write them, and refusing broken ones.
#include "uci.h"
#include "uci_fixture.h"
#include "uci_format.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

// Reads text and renders the package as show prints it, under the fixed name p. A refusal comes
// back as text too, so a table case that should have been read but was not fails with the reason
// and the line in the message instead of an empty string.
std::string dump(const std::string& text)
{
    uci_fmt::Flat pkg;
    uci_fmt::ParseError err;
    if (!uci_fmt::read(text, pkg, err))
        return std::string("error: ") + err.reason + " at line " + std::to_string(err.line);
    std::string out;
    uci_fmt::show(pkg, "p", out);
    return out;
}

// One text and the dump it must give. The two strings are held by value because the table builds
// most of them by concatenation, and a pointer into such a temporary would dangle as soon as its
// initializer ended.
struct ReadCase {
    const char* what;
    std::string text;
    std::string dump;
};

TEST(UciRead, Rules)
{
    // Opens a named section, so that option and list lines added to it have a place to go. Within
    // a section a later option replaces the value but keeps its position: a x, b y, a z gives
    // a='z' before b='y'. An empty option value leaves the older one standing, while an empty list
    // item is kept as ''.
    const std::string s = "config t 's'\n";
    // The line show prints for that section. An unnamed section is printed by type and index
    // instead, and the index counts named sections of the same type too: for t, t, u, t n, t the
    // last one is @t[3], because n took the place of index 2.
    const std::string head = "p.s=t\n";
    // The semicolon cases depend on what stands before it. Glued to a plain word it drops the rest
    // of the line, so p a;option q b gives only p='a'. After a blank, a closing quote or a word
    // with a quoted or backslashed piece it separates, and q='b' is read as well. Where an
    // argument is still due, a spaced semicolon just ends the statement, so config t ; opens an
    // unnamed section.
    const ReadCase cases[] = {
        {"hash ends a word", s + "option a foo#bar baz\n", head + "p.s.a='foo'\n"},
        {"hash inside quotes", s + "option a 'foo#bar' # note\n", head + "p.s.a='foo#bar'\n"},
        {"glued ; drops the rest", s + "option p a;option q b\n", head + "p.s.p='a'\n"},
        {"glued ; after quotes separates", s + "option p 'a';option q b\n",
         head + "p.s.p='a'\np.s.q='b'\n"},
        {"glued ; after a word with a quoted piece",
         "config t \"s\";option p x'y';list l \"a\"b;list l c\n",
         head + "p.s.p='xy'\np.s.l='ab' 'c'\n"},
        {"glued ; after quotes, then a comment", s + "option r 'x';option t y # z\n",
         head + "p.s.r='x'\np.s.t='y'\n"},
        {"spaced ; separates", s + "option p a ; option q b;\n", head + "p.s.p='a'\np.s.q='b'\n"},
        {"glued ; after a backslash separates", s + "option p \\a;option q b\n",
         head + "p.s.p='a'\np.s.q='b'\n"},
        {"; ends a statement that took fewer arguments",
         "config t ;\nconfig t s\noption x ; \nlist l ;\nlist l b\n",
         "p.@t[0]=t\np.s=t\np.s.l='' 'b'\n"},
        {"one empty argument more is ignored",
         "config t 's' ''\noption a x ''\nlist l y \"\"\noption b '' ''\n",
         head + "p.s.a='x'\np.s.l='y'\n"},
        {"keywords followed by TAB", "config\tt\ts\n\to\ta\t1\nl\tb\t2\n",
         head + "p.s.a='1'\np.s.b='2'\n"},
        {"VT and FF separate arguments", "config t\vs\noption a\f'x'\v\f# c\n",
         head + "p.s.a='x'\n"},
        {"continuation is literal in single quotes", s + "option a 'x\\\ny\\\r\nz'\n",
         head + "p.s.a='x\\\ny\\\r\nz'\n"},
        {"backslash before a lone CR", s + "option a x\\\ry\n", head + "p.s.a='x\ry'\n"},
        {"pieces glue", s + "o a un\"quo\"ted'mix'\n", head + "p.s.a='unquotedmix'\n"},
        {"no C escapes", s + "option a \"a\\nb\\\\c\" \n", head + "p.s.a='anb\\c'\n"},
        {"backslash unquoted", s + "option a \\#x\\'y\\ z\n", head + "p.s.a='#x'\\''y z'\n"},
        {"backslash literal in single quotes", s + "option a 'C:\\dir\\'\n",
         head + "p.s.a='C:\\dir\\'\n"},
        {"escaped double quote", s + "option a \"say \\\"hi\\\"\"\n",
         head + "p.s.a='say \"hi\"'\n"},
        {"continuation unquoted", s + "option a one\\\ntwo\n", head + "p.s.a='onetwo'\n"},
        {"continuation CRLF in double quotes", s + "option a \"one\\\r\ntwo\"\r\n",
         head + "p.s.a='onetwo'\n"},
        {"a continuation where a word starts gives an empty word",
         s + "option a x\noption a \\\n\noption b y \\\n\n", head + "p.s.a='x'\np.s.b='y'\n"},
        {"newline inside quotes", s + "option a 'line1\nline2'\noption b \"x\ny\"\n",
         head + "p.s.a='line1\nline2'\np.s.b='x\ny'\n"},
        {"replaced in place", s + "option a x\noption b y\noption a z\n",
         head + "p.s.a='z'\np.s.b='y'\n"},
        {"an empty value changes nothing",
         s + "option a x\noption a ''\noption a\noption b\noption c \"\"\nlist l y\noption l ''\n",
         head + "p.s.a='x'\np.s.l='y'\n"},
        {"list items", s + "list l a\nlist l ''\nlist l \"b c\"\n", head + "p.s.l='a' '' 'b c'\n"},
        {"option becomes list", s + "option l a\nlist l b\n", head + "p.s.l='a' 'b'\n"},
        {"list becomes option", s + "list l a\nlist l b\noption l c\n", head + "p.s.l='c'\n"},
        {"reopen keeps position",
         "config t 's'\noption a 1\nconfig u\nconfig t s\noption b 2\noption a 3\n",
         "p.s=t\np.s.a='3'\np.s.b='2'\np.@u[0]=u\n"},
        {"anonymous sections",
         "config t\noption a 1\nconfig t ''\nconfig u\nconfig t n\nconfig t\n",
         "p.@t[0]=t\np.@t[0].a='1'\np.@t[1]=t\np.@u[0]=u\np.n=t\np.@t[3]=t\n"},
        {"CRLF and blank lines", "\r\n\r\nconfig t s\r\n\toption a b\r\n\r\n",
         head + "p.s.a='b'\n"},
        {"leading whitespace of every kind", " \t\v\fconfig t s\n\v\f\toption a b\n",
         head + "p.s.a='b'\n"},
        {"package line and comments", "# top\npackage p\n#config x y\nconfig t s # c\n  # o a b\n",
         head},
        {"short keywords", "c t s\no a 1\nl b 2\np p\n", head + "p.s.a='1'\np.s.b='2'\n"},
        {"odd but printable type", "config 'a#b=c' s\n", "p.s=a#b=c\n"},
        {"UTF-8 passes through", s + "option a \xc3\xa9\xe2\x98\x83\n",
         head + "p.s.a='\xc3\xa9\xe2\x98\x83'\n"},
        {"empty file", "", ""},
        {"lists and a reopened section grow after later ones",
         "config t 's'\nlist a 1\nlist b 2\nlist a 3\noption o 0\nconfig u 'v'\noption x y\n"
         "config t 's'\nlist b 4\noption c 5\nlist a 6\noption d 7\noption e 8\noption f 9\n"
         "option g 10\noption o 11\nconfig u v\nlist x z\n",
         "p.s=t\np.s.a='1' '3' '6'\np.s.b='2' '4'\np.s.o='11'\np.s.c='5'\np.s.d='7'\np.s.e='8'\n"
         "p.s.f='9'\np.s.g='10'\np.v=u\np.v.x='y' 'z'\n"},
        {"the usual layout and lines just off it",
         "config t 's'\n\toption a 'x'\n\toption b 'y'z\n\toption c 'p' \t\n\toption d 'q'\r\n"
         "config t s\n\toption a 'w'\nconfig u\n\tlist l 'i'\n\tlist l 'j' # k\n"
         "config v'w'\noption e 'm\nn'\n",
         "p.s=t\np.s.a='w'\np.s.b='yz'\np.s.c='p'\np.s.d='q'\np.@u[0]=u\np.@u[0].l='i' 'j'\n"
         "p.@vw[0]=vw\np.@vw[0].e='m\nn'\n"},
    };
    // EXPECT rather than ASSERT, so that one broken rule does not hide the cases after it; what
    // tells them apart in the output.
    for (const ReadCase& c : cases)
        EXPECT_EQ(dump(c.text), c.dump) << c.what;
}

// What read() or read_general() makes of text: the dump, or the error with
// its place.
std::string outcome(const std::string& text, bool general)
{
    // In a block of its own size, as the store reads a file, so that the
    // sanitizers catch a read past its end (a string has a NUL there).
    const std::unique_ptr<char[]> bytes(new char[text.size()]);
    // Copies by iterator and not as a C string, since texts with NUL bytes come through here and
    // must arrive whole. An empty text copies nothing and is passed on as a valid pointer with
    // length 0.
    std::copy(text.begin(), text.end(), bytes.get());
    uci_fmt::Flat pkg;
    uci_fmt::ParseError err;
    // Both readers are called in the same way, so the flag only picks the function. The error text
    // holds line and byte, so two outcomes compare equal only when both readers stop at the same
    // place for the same reason.
    if (!(general ? uci_fmt::read_general : uci_fmt::read)({bytes.get(), text.size()}, pkg, err))
        return std::string("error: ") + err.reason + " at line " + std::to_string(err.line) +
               ", byte " + std::to_string(err.byte);
    std::string out;
    uci_fmt::show(pkg, "p", out);
    return out;
}

// A JSON string's text at pos, just past its opening quote, as bytes: each
// \u escape below 256 is one byte. pos ends past the closing quote.
std::string json_string(const std::string& line, size_t& pos)
{
    std::string out;
    // An escape is consumed as a pair further down, so a quote seen here is never an escaped one
    // and must be the end of the string.
    while (pos < line.size() && line[pos] != '"') {
        char c = line[pos++];
        if (c == '\\' && pos < line.size()) {
            // Takes the character after the backslash at once. For a\"b the quote is added to the
            // text here, and the loop goes on to b instead of ending at it.
            c = line[pos++];
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case 'r':
                c = '\r';
                break;
            case 'f':
                c = '\f';
                break;
            case 'b':
                c = '\b';
                break;
            case 'u':
                c = static_cast<char>(std::stoi(line.substr(pos, 4), nullptr, 16));
                pos += 4;
                break;
            default:
                break; // \" \\ \/
            }
        }
        out += c;
    }
    // Steps over the closing quote, so that the caller's next search starts outside this string.
    ++pos;
    return out;
}

// One reading, decoded to raw bytes. For a refused file the show text is not compared, only the
// refusal itself.
struct Reading {
    std::string file;
    bool accepted = false;
    std::string show; // as "p"
};

// The reference readings: one JSON object a line, with the file's bytes,
// whether the reference tools accept it, and what their show prints.
std::vector<Reading> reference_readings()
{
    std::vector<Reading> out;
    // If the file cannot be opened, the first getline fails and the result is empty. The caller
    // checks for that, as a loop over no readings would otherwise pass without testing anything.
    std::ifstream in(UCI_READINGS);
    for (std::string line; std::getline(in, line);) {
        Reading r;
        // The 9 is the length of the searched text, from the key's opening quote to the value's,
        // so at lands on the first byte of the value. The match is literal: the readings must have
        // exactly one space after the colon.
        size_t at = line.find("\"file\": \"") + 9;
        r.file = json_string(line, at);
        // Searches on from the end of the file's text, so the keys must come in the order file,
        // accepted, show. Text inside a JSON string cannot match by chance, because its quotes are
        // written with a backslash.
        r.accepted = line.find("\"accepted\": true", at) != std::string::npos;
        at = line.find("\"show\": \"", at) + 9;
        r.show = json_string(line, at);
        out.push_back(r);
    }
    return out;
}

// Every file that the reference accepts reads alike, and every one it
// refuses is refused, by either path through the reader.
TEST(UciRead, AsTheReferenceReads)
{
    const std::vector<Reading> readings = reference_readings();
    ASSERT_FALSE(readings.empty()) << UCI_READINGS;
    for (const Reading& r : readings) {
        for (bool general : {false, true}) {
            const std::string got = outcome(r.file, general);
            // An accepted file must match in full. For a refused one only the start of the outcome
            // is checked, as the readings hold no reason or place for it. A dump cannot pass for
            // an error, since its first line starts with p.
            if (r.accepted)
                EXPECT_EQ(got, r.show) << (general ? "general: " : "") << r.file;
            else
                EXPECT_EQ(got.rfind("error: ", 0), 0u)
                    << (general ? "general: " : "") << r.file << "\nread as:\n"
                    << got;
        }
    }
}

// Texts whose lines the usual lines' path takes, or stops at, or nearly
// takes: the lines the writer writes and lines just off them, with names,
// types and section names met before and just off them, values of every
// length and alignment close to the text's end, NUL wherever it stands,
// and more sections than fit the index's first size.
std::vector<std::string> usual_and_near_texts()
{
    std::vector<std::string> texts;
    // Gives the option lines below an open section, and the config lines a section to meet again:
    // config t 's' reopens it, config u 's' clashes with its type.
    const std::string head = "config t 's'\n\toption z 'w'\n";
    // No expected result is listed here, as the texts are only used to compare the two readers.
    // Each line is tried at the very end of the text, before a final newline, and before one more
    // option, which shows whether reading resumes at the right byte.
    for (const char* line : {"config t 's'",
                             "config t s",
                             "config t",
                             "c t 's'",
                             "config t\t's'",
                             "config t ''",
                             "config t 's'x",
                             "config t 'a-b'",
                             "config 'a-b' s",
                             "config t-u 'v'",
                             "config u 's'",
                             "option a 'x'",
                             "option a 'x y'",
                             "option a ''",
                             "option a 'x'y",
                             "o a 'x'",
                             "option a\t'x'\t",
                             "option 'a' 'x'",
                             "option a 'x;y'",
                             "option a 'x#y'",
                             "option a '\\'",
                             "option a 'x\"y'",
                             "list l 'x'",
                             "list l 'x'\nlist l 'y'",
                             "l l ''",
                             "option a \"x\"",
                             "option a 'x' 'y'",
                             "option a 'x' ''",
                             "option a-b 'x'",
                             "option s 'x'\noption s 'y'",
                             "option a 'x\ny'",
                             "option a 'x' \t",
                             "option a 'x''y'",
                             "option a.b 'x'",
                             "option a 'x'\r",
                             "option a 'x';",
                             "option a 'x' ;",
                             "config t 's' ",
                             "config t 's''",
                             "config t 's';",
                             "config t 'u'\n\toption b 'c'\nconfig t 'u'\n\toption b 'd'",
                             "option a b\n\toption c 'd'",
                             "option a 'b'\n# c\n\toption c 'd'\n\n\toption e 'f'",
                             "\t;",
                             "  option\ta  'b'",
                             "option \\\n a 'b'",
                             "config \\\n t 'u'"})
        for (const char* tail : {"", "\n", "\noption after 'z'\n"})
            texts.push_back(head + line + tail);
    // The pad moves the value's start through eight successive offsets, and the length runs from 0
    // to 20, which makes 21 * 8 * 3 * 3 = 1512 texts. The rest closes the value, carries it over a
    // newline, or adds an escaped quote: with length 3 the last form is 'vvv'\''x', which reads as
    // vvv'x.
    for (size_t length = 0; length <= 20; ++length)
        for (size_t pad = 0; pad < 8; ++pad)
            for (const char* rest : {"'", "\ny'", "'\\''x'"})
                for (const char* tail : {"", "\n", "\noption after 'z'\n"})
                    texts.push_back("config t 's'\n" + std::string(pad, ' ') + "option a '" +
                                    std::string(length, 'v') + rest + tail);
    // Built with a count, because a string made from the literal "\0" would end at the NUL and be
    // empty.
    const std::string nul(1, '\0');
    // Makes two option names known before the lines under test, one of 4 bytes and one of 16. The
    // rests then repeat them, stop a byte short, run on, or differ only in the 16th byte, as
    // longer_name_herf does. A match on a prefix alone would mix up such names.
    const std::string known = "\nconfig t 's'\n\toption name 'x'\n\toption longer_name_here 'y'\n";
    for (const std::string& rest : std::vector<std::string>{
             "\toption name 'a" + nul + "b'\n",
             "\toption na" + nul + "me 'a'\n",
             "\toption name 'a'\n" + nul,
             "\toption name 'a'" + nul + "\n",
             "bogus\n\toption name 'a'\n" + nul + "\n",
             "config t 's" + nul + "'\n",
             "\toption name 'a'\n\toption name 'a" + nul,
             "# a" + nul + "b\n",
             "option a b;c" + nul,
             "\toption name.x 'a'\n",
             "\toption namex 'a'\n\toption nam 'b'\n\toption name 'c'\n",
             "\toption longer_name_here. 'a'\n",
             "\toption longer_name_herf 'a'\n\toption longer_name_here 'b'\n",
             "\toption longer_name_here_too 'a'\n\toption longer_name_here\t'b'\n",
             "\toption longer_name_here\n\toption longer_name_her\n",
             "\toption longer_name_her",
             "\toption name 'a\tb'\n\toption name 'a\rb'\n\toption name 'a\x7f\xff'\n",
             "\toption name 'a'\r\n\toption name ''\n\toption name 'a'x\n",
             "\toption name  'a'\n\toption\tname 'b'\n \toption name 'c'\n",
             "\toption name 'a'",
             "\toption name '" + std::string(40, 'v') + "\n",
             "\toption name 'a'\n\toption",
             "\toption name"})
        texts.push_back(known + rest);
    // Used without any text before them, so the whole input is only a few bytes long or empty, and
    // the one complete option line has no section to go into.
    for (const char* alone : {"\toption", "\to", "\toption name 'a'\n", ""})
        texts.push_back(alone);
    texts.push_back(nul + known);
    // Option names of every length, then one off at any byte up to the
    // quote after it.
    const std::string pad(40, '#');
    // Names of 1 to 26 letters. A comparison that works on blocks of bytes thus meets names that
    // end before, at and after a block's edge.
    for (size_t length = 1; length <= 26; ++length) {
        std::string name;
        for (size_t i = 0; i < length; ++i)
            name += static_cast<char>('a' + i % 26);
        const std::string first = "\toption " + name + " 'v'\n";
        for (size_t at = 0; at < length + 2; ++at)
            for (char c : {'x', '.', ' ', '\''}) {
                // The changed line stands between two good copies: the first makes the name known,
                // the last shows that the near miss did not spoil what was remembered. The closing
                // run of # reads as a comment and keeps the end of the text at least 40 bytes away
                // from these lines.
                std::string other = first;
                // The tab, the keyword and the blank take 8 bytes, so at 0 is the name's first
                // letter. For abc, at 0 to 2 change the name, 3 the blank after it and 4 the
                // opening quote. When c is the byte already there, the line simply stays good.
                other[8 + at] = c;
                texts.push_back("config t 's'\n" + first + other + first + pad);
            }
    }
    // Types and section names off the ones before.
    for (const char* type :
         {"t", "usb_modem", "fifteen_bytes_t", "sixteen_bytes_ty", "twenty_three_bytes_type"}) {
        const std::string t = type;
        // A complete section of the type, placed before and after each variant. The second copy
        // reopens usb_modem1, so it also checks that the section is still found by name once
        // another type or name has come between.
        const std::string same = "config " + t + " 'usb_modem1'\n\toption a 'b'\n";
        // For the one-letter type, substr(1) leaves nothing, and 'u' is then the first argument on
        // its line. Elsewhere it gives a type that lacks its first byte.
        for (const std::string& next :
             {t + " 'usb_modem2'", t + "x 'usb_modem3'", t.substr(1) + " 'u'", t + "  'u'",
              t + " 'usb_modem1'", t + " 'usb_mode'", t + " 'usb_modem.'", t + " 'usb_modex'x",
              t + " 'usb-modem4'", t + " usb_modem5", t + "'u'", "x" + t + " 'usb_modem1'"})
            texts.push_back(same + "config " + next + "\n\toption a 'c'\n" + same + pad);
        for (size_t at = 0; at < t.size(); ++at)
            for (char c : {'Z', ' ', '#'}) {
                // Changes one byte of the type in turn. Z gives another valid type, a blank inside
                // splits it into two words and so makes one argument too many, and # turns the
                // rest of the line into a comment.
                std::string off = t;
                off[at] = c;
                texts.push_back(same + "config " + off + " 'usb_modem2'\n" + same + pad);
            }
    }
    // Past the index's first size, then reopened and mistyped.
    std::string many;
    // Forty sections of two lines each, all with distinct names, so that later lookups have to
    // find early and late entries after the index has grown.
    for (int i = 0; i < 40; ++i)
        many += "config t 's" + std::to_string(i) + "'\n\toption name '" + std::to_string(i) +
                "'\n";
    // Reopens an early section to add an option, and the last one to replace a value.
    texts.push_back(many + "config t 's3'\n\toption more 'm'\nconfig t 's39'\n\toption name 'z'\n");
    texts.push_back(many + "config u 's17'\n");
    texts.push_back(many + "config u 's39'\n");
    return texts;
}

// The usual lines' path reads as the general reader does, error places
// included.
TEST(UciRead, UsualLinesReadAsTheGeneralReader)
{
    // Checks agreement only: a mistake that both readers share would pass here. What is right
    // comes from the tables of rules and errors and from the reference readings.
    for (const std::string& text : usual_and_near_texts())
        EXPECT_EQ(outcome(text, false), outcome(text, true)) << text;
}

using UciReadFile = UciDir;

// Written the way people and other tools write: read through the store,
// then a change elsewhere keeps every other value.
TEST_F(UciReadFile, ForeignStyleReadsAndSurvivesAWrite)
{
    // Mixes line ends, quoting styles, a comment after a value, two statements on one line, a
    // continuation, a value with a newline and sections with and without names, since a write has
    // to carry all of these over.
    const std::string fixture = "# Network settings, edited by hand\r\n"
                                "package 'network'\r\n"
                                "\r\n"
                                "config interface 'lan'\r\n"
                                "\toption ifname \"eth0 eth1\"\r\n"
                                "\toption proto static\t# fixed address\r\n"
                                "\tlist dns 1.1.1.1 ; list dns \"8.8.8.8\"\r\n"
                                "\toption descr 'it'\\''s \"ours\"'\r\n"
                                "\r\n"
                                "config route\r\n"
                                "\toption target '10.0.0.0/8'\r\n"
                                "\toption note long\\\r\n"
                                "line\r\n"
                                "config common_settings common_settings\n"
                                "\toption provider_3G 'Old'\n"
                                "config route\n"
                                "\toption script 'echo \"a\\b\"\n"
                                "exit 0'\n";
    put("network", fixture);
    {
        // The block ends u before the file is read again. No commit is called here, so the check
        // below depends on the change being on disk by the time u is gone.
        Uci u;
        ASSERT_TRUE(u.load("network"));
        EXPECT_EQ(u.get("network", "lan", "ifname"), "eth0 eth1");
        EXPECT_EQ(u.get("network", "lan", "proto"), "static");
        // get joins list items with a blank, so it cannot tell this list from one option holding
        // the same text. The dump further down quotes each item and does show the difference.
        EXPECT_EQ(u.get("network", "lan", "dns"), "1.1.1.1 8.8.8.8");
        EXPECT_EQ(u.get("network", "lan", "descr"), "it's \"ours\"");
        EXPECT_EQ(u.get("network", "common_settings", "provider_3G"), "Old");
        u.set("network", "common_settings", "provider_3G", "New");
    }
    // The written file is parsed again instead of compared byte for byte: values, order and types
    // must survive, not the layout or the comments. The prefix is p because dump always uses that
    // name. The two route sections must still be 0 and 1.
    EXPECT_EQ(dump(bytes("network")), "p.lan=interface\n"
                                      "p.lan.ifname='eth0 eth1'\n"
                                      "p.lan.proto='static'\n"
                                      "p.lan.dns='1.1.1.1' '8.8.8.8'\n"
                                      "p.lan.descr='it'\\''s \"ours\"'\n"
                                      "p.@route[0]=route\n"
                                      "p.@route[0].target='10.0.0.0/8'\n"
                                      "p.@route[0].note='longline'\n"
                                      "p.common_settings=common_settings\n"
                                      "p.common_settings.provider_3G='New'\n"
                                      "p.@route[1]=route\n"
                                      "p.@route[1].script='echo \"a\\b\"\nexit 0'\n");
}

// A broken text with the line and the reason its report must carry.
struct BadCase {
    const char* what;
    std::string text;
    // Counted from 1 over the whole text, with newlines inside quotes and continuations included.
    // An unterminated quote is reported at the line where it opens, not at the end of the text.
    int line;
    const char* reason;
};

// Any syntax error loads nothing, is reported once with file and line, and
// the file is never overwritten.
TEST_F(UciReadFile, SyntaxErrorsLoadNothingAndAreNeverOverwritten)
{
    const std::string ok = "config t 's'\n\toption a 'b'\n";
    const BadCase cases[] = {
        {"byte order mark", "\xef\xbb\xbf" + ok, 1, "invalid command"},
        {"unknown keyword", ok + "optoin a b\n", 3, "invalid command"},
        {"keywords are case-sensitive", ok + "Option a b\n", 3, "invalid command"},
        {"keyword without blank", ok + "option\n", 3, "invalid command"},
        {"option before config", "option a b\n" + ok, 1, "option before any section"},
        {"list before config", "package p\nlist a b\n", 2, "list before any section"},
        {"bad section name", ok + "config t 'a-b'\n", 3, "invalid section name"},
        {"bad option name", ok + "option 'a.b' c\n", 3, "invalid option name"},
        {"space in type", "config 'a b' s\n", 1, "invalid section type"},
        {"empty type", "config '' s\n", 1, "invalid section type"},
        {"missing type", "config \n", 1, "missing section type"},
        {"missing option name", ok + "option \n", 3, "missing option name"},
        {"bad package name", "package 'a.b'\n" + ok, 1, "invalid package name"},
        {"unterminated single quote", ok + "option c 'abc\n\n", 3, "unterminated quote"},
        {"unterminated double quote", ok + "option c \"abc\\", 3, "unterminated quote"},
        {"extra argument to config", "config t s x\n", 1, "too many arguments"},
        {"extra argument to option", ok + "option a b c\n", 3, "too many arguments"},
        {"extra quoted argument", ok + "config t 's' 'x'\n", 3, "too many arguments"},
        {"extra argument after ;", ok + "option a b ; option c d e\n", 3, "too many arguments"},
        {"extra argument after a glued ;", ok + "option a 'b';option c d e\n", 3,
         "too many arguments"},
        {"a second empty argument", ok + "option a b '' ''\n", 3, "too many arguments"},
        {"a word after an empty argument", ok + "config t 's' '' x\n", 3, "too many arguments"},
        {"a statement after a ; where an argument was due", ok + "option x ; option y z\n", 3,
         "too many arguments"},
        {"a statement after a ; where a name was due", ok + "config t ; option a b\n", 3,
         "too many arguments"},
        {"nothing after a separating ;", ok + "option x y ;\n", 3, "invalid command"},
        {"nothing after a glued ; that separates", ok + "option x 'y';\n", 3, "invalid command"},
        {"nothing after a section's ;", "config t 's';\n", 1, "invalid command"},
        {"a lone ;", ok + "\t;\n", 3, "invalid command"},
        {"a line that starts with ;", ok + ";option x y\n", 3, "invalid command"},
        {"an empty statement", ok + "option a b ;; option c d\n", 3, "invalid command"},
        {"an empty statement after quotes", ok + "option a 'b'; ;option c d\n", 3,
         "invalid command"},
        {"a continuation where a name begins", ok + "option \\\n a 'v'\n", 4, "too many arguments"},
        {"a continuation where a value begins", ok + "option a \\\n  b\n", 4, "too many arguments"},
        {"type change on reopen", ok + "config u s\n", 3, "section type mismatch"},
        {"glued keyword", ok + "optionx a b\n", 3, "invalid command"},
        {"keyword followed by VT", ok + "option\va b\n", 3, "invalid command"},
        {"CR alone does not end a line", "config t s\roption a b\r", 1, "too many arguments"},
        {"lines counted across quotes and continuations",
         ok + "option c 'x\ny'\noption d e\\\nf\noption g h i\n", 7, "too many arguments"},
        {"NUL byte", ok + "option c d" + std::string(1, '\0') + "e\n", 3, "invalid character"},
        {"NUL in a usual line", ok + "\toption c 'd" + std::string(1, '\0') + "e'\n", 3,
         "invalid character"},
        {"NUL in a comment", ok + "# a" + std::string(1, '\0') + "\n", 3, "invalid character"},
        {"NUL in a line's dropped rest", ok + "option c d;e" + std::string(1, '\0') + "\n", 3,
         "invalid character"},
        {"the first error wins", ok + "bogus\n\toption c 'd'\n" + std::string(1, '\0'), 3,
         "invalid command"},
    };
    for (const BadCase& c : cases) {
        // Each round overwrites the same file, so the listing below can expect p and nothing else.
        put("p", c.text);
        std::string err;
        {
            // Declared before u and so destroyed after it, which keeps the capture in place for as
            // long as u lives.
            StderrCapture cap;
            Uci u;
            EXPECT_FALSE(u.load("p")) << c.what;
            // Most texts set a to b before the bad line. The empty answer shows that nothing from
            // ahead of the error was kept.
            EXPECT_EQ(u.get("p", "s", "a"), "") << c.what;
            EXPECT_FALSE(u.section_set("p", "n", "t")) << c.what;
            EXPECT_FALSE(u.set("p", "s", "a", "x")) << c.what;
            // No result is checked here; the comparison of the file's bytes after the block shows
            // whether the deletion had an effect.
            u.section_del("p", "s");
            err = cap.text();
        }
        // Checked only after u is gone, so that a write at its destruction would be noticed as
        // well.
        EXPECT_EQ(bytes("p"), c.text) << c.what;
        EXPECT_EQ(listing(true), std::vector<std::string>{"p"}) << c.what;
        std::string want = "uci: " + path("p") + ": Parse error (" + c.reason;
        // rfind with position 0 can match only at the start, so nothing may be printed ahead of
        // this message.
        EXPECT_EQ(err.rfind(want, 0), 0u) << c.what << ": " << err;
        EXPECT_NE(err.find(" at line " + std::to_string(c.line) + ","), std::string::npos)
            << c.what << ": " << err;
        // Six calls touched the broken package, from load to section_del, but only one line may
        // come of them.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    }
}

// A package read on demand with a bad file: reported, reads as empty.
TEST_F(UciReadFile, OnDemandReadOfBrokenFileIsEmpty)
{
    put("tulvo", "config general general\n\toption firmware_name 'x\n");
    StderrCapture cap;
    {
        Uci u;
        EXPECT_EQ(u.get("tulvo", "general", "firmware_name"), "");
        // Asked twice on purpose: the second call must give the same empty answer without a second
        // report, which the newline count at the end proves.
        EXPECT_EQ(u.get("tulvo", "general", "firmware_name"), "");
    }
    // Read after u is gone, unlike in the table test above, so a message printed at its
    // destruction would be counted too.
    std::string err = cap.text();
    EXPECT_NE(err.find(path("tulvo") + ": Parse error (unterminated quote) at line 2"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

} // namespace
