// Conversions and escaping; esc_quotes is checked by a real JavaScript engine.
#include "text_bytes.h"
#include "webform.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Zero stands for both a parsed zero and a refused text, so the refusals are told apart only by
// inputs whose digits are not zero. Spaces and tabs around the number are dropped, but a newline
// or carriage return makes the text invalid. A value one past either end of int gives 0 and is not
// clamped to the nearest limit.
TEST(StrToInt, AcceptsPlainDecimalOnly)
{
    struct Case {
        // A std::string rather than a char pointer, so the last case can carry its NUL: "5\0" with
        // length 2 must be refused, not read as "5".
        std::string text;
        int value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {" 7 ", 7},
        {"\t 7\t", 7},
        {"007", 7},
        {"-0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"+5", 0},
        {"5x", 0},
        {"1e3", 0},
        {"- 5", 0},
        {"-", 0},
        {"  ", 0},
        {"1 2", 0},
        {"\n5", 0},
        {"5\r", 0},
        {"0x10", 0},
        {"--5", 0},
        {"\xD9\xA3", 0}, // a non-ASCII digit
        {std::string("5\0", 2), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str_to_int(c.text), c.value) << '"' << c.text << '"';
}

// INT_MIN is the delicate case: its magnitude, 2147483648, does not fit in int, so a conversion
// that simply negates the number would overflow.
TEST(IntToStr, PlainDecimalThatReadsBack)
{
    struct Case {
        int n;
        const char* text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {-7, "-7"},
                 {1500, "1500"},
                 {INT_MAX, "2147483647"},
                 {INT_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        EXPECT_EQ(int_to_str(c.n), c.text);
        EXPECT_EQ(str_to_int(int_to_str(c.n)), c.n);
    }
}

// Text that already looks escaped gets no special treatment: "&amp;" becomes "&amp;amp;", so
// calling the function twice escapes twice. Bytes outside ASCII and NUL pass through unchanged.
TEST(SafeHtml, EscapesTheFiveSpecialCharacters)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"a&b", "a&amp;b"},
        {"&amp;", "&amp;amp;"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
        {"' onfocus='x", "&#39; onfocus=&#39;x"},
        {"caf\xC3\xA9 \xE2\x80\xA8", "caf\xC3\xA9 \xE2\x80\xA8"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        // Long values go eight bytes at a time: specials at either end of
        // such a piece, plain # % = ; ? next to them, and a short rest.
        {"abcdefg&hijklmn<", "abcdefg&amp;hijklmn&lt;"},
        {">bcdefgh'ijklmno\"pq", "&gt;bcdefgh&#39;ijklmno&quot;pq"},
        {"#%=;?#%=;?#%=;?#%", "#%=;?#%=;?#%=;?#%"},
        {"x#y%z=&'\"<>#%=;?:@!", "x#y%z=&amp;&#39;&quot;&lt;&gt;#%=;?:@!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_html(c.in), c.out) << c.in;

    // Every byte at every place, against a byte-wise reading of the rule.
    auto one = [](unsigned char c) -> std::string {
        switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return "&#39;";
        default:
            // The count-and-character constructor keeps a NUL byte as a string of length one.
            return std::string(1, static_cast<char>(c));
        }
    };
    for (int b = 0; b < 256; ++b)
        for (std::size_t at = 0; at < 19; ++at) {
            // With the '<' put in front, the tested text is 20 bytes: two pieces of eight and a
            // rest of four. The byte under test moves through indexes 1 to 18 and 19, so it meets
            // both edges of the second piece and every place in the rest.
            std::string in(19, 'a');
            in[at] = static_cast<char>(b);
            // At the last place, at is 18 and substr(19) starts exactly at the end, which is
            // allowed and yields an empty string.
            const std::string want = in.substr(0, at) + one(static_cast<unsigned char>(b)) +
                                     in.substr(at + 1);
            // The leading '<' means every input needs some escaping, so plain bytes are also
            // checked within a text that changes. ASSERT stops at the first mismatch instead of
            // reporting up to 4864 of them.
            ASSERT_EQ(safe_html(std::string("<") + in), "&lt;" + want) << b << " at " << at;
        }
}

namespace {

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: 0xE2 gives the indexes 14 and 2, "e2", while a negative char
    // would index before the table. Lower case matches what Node's toString('hex') prints.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Runs node on a script and returns its standard output and exit status.
std::pair<std::string, int> run_node(const std::string& script)
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/webform-js-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return {"mkdtemp failed", -1};
    std::string path = std::string(dir) + "/literals.js";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return {"cannot write " + path, -1};
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
    const char* node = access("/usr/bin/node", X_OK) == 0 ? "/usr/bin/node" : "node";
    // Error output is merged into the pipe so that a failing script's message reaches the test
    // report. It also means that a warning from node would end up in the compared text.
    std::FILE* p = popen((std::string(node) + " " + path + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    // Closing waits for the command, so the output is read to its end first.
    int status = p ? pclose(p) : -1;
    // The file has to go before the directory, as rmdir removes only empty ones.
    std::remove(path.c_str());
    rmdir(dir);
    // A wait status is not the exit code itself: exit code 1 arrives as 256 on Linux. Without a
    // normal exit the result is -1, which the caller's check for 0 rejects.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

} // namespace

// All literals go into one script, so node starts only once. It evaluates them and prints each
// value's UTF-8 bytes as one line of hex, which keeps values containing newlines or NUL comparable
// line by line.
TEST(EscQuotes, NodeReadsBackEveryValueExactly)
{
    struct Case {
        std::string value;
        std::string expected; // what the literal must evaluate to, as UTF-8
    };
    std::vector<Case> cases;
    for (std::string v : {
             std::string(""),
             std::string("plain"),
             std::string("a\"b'c"),
             std::string("back\\slash\\"),
             std::string("\\\"\\'"),
             std::string("line\nfeed\r\ncr\r"),
             std::string("</script><script>alert(1)</script>"),
             std::string("</SCRIPT >"),
             std::string("<!--<script>"),
             std::string("-->"),
             std::string("\xE2\x80\xA8 and \xE2\x80\xA9"),
             std::string("tab\there\x01\x1f\x7f\x0b\x0c\x08"),
             std::string("\0nul", 4),
             std::string("${x}`tpl`"),
             std::string("\\x3C \\u2028 \\"),
             std::string("caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"),
             std::string("\xC2\x85 next line"),
             std::string("\")+alert(1)+(\""),
         }) {
        cases.push_back({v, v});
    }
    // Malformed UTF-8 cannot be kept; each stray byte reads as U+FFFD.
    cases.push_back({"a\xC3\"b", "a\xEF\xBF\xBD\"b"});
    cases.push_back({"\xE2\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"});
    cases.push_back({"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}); // a surrogate
    // Decoded without an overlong check, C0 BC would give 0x3C: the low five bits of C0 are 0 and
    // the low six of BC are 3C.
    cases.push_back({"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"});                 // overlong '<'

    std::string script = "const v = [\n";
    for (const auto& c : cases) {
        std::string lit = esc_quotes(c.value);
        // Nothing in the literal may end or alter the script element or the
        // line, whatever the engine.
        EXPECT_EQ(lit.find('<'), std::string::npos) << lit;
        // A raw line break inside a quoted JavaScript literal is a syntax error, and here one bad
        // literal would stop the whole script.
        EXPECT_EQ(lit.find_first_of("\r\n"), std::string::npos) << lit;
        // U+2028 and U+2029 were line terminators inside string literals before ES2019. A newer
        // node reads them without complaint, so running the script alone would not reveal a raw
        // one.
        EXPECT_EQ(lit.find("\xE2\x80\xA8"), std::string::npos) << lit;
        EXPECT_EQ(lit.find("\xE2\x80\xA9"), std::string::npos) << lit;
        script += "\"" + lit + "\",\n";
    }
    script +=
        "];\nfor (const s of v) process.stdout.write(Buffer.from(s, 'utf8').toString('hex') + "
        "'\\n');\n";
    auto [out, status] = run_node(script);
    // Checked before the comparison, since after a failure the output holds error text rather than
    // hex lines.
    ASSERT_EQ(status, 0) << "node failed:\n" << out;
    std::string expected;
    for (const auto& c : cases)
        expected += hex(c.expected) + "\n";
    EXPECT_EQ(out, expected);
}

// Node accepts any spelling that evaluates correctly, so the exact escapes are pinned here: short
// backslash forms for quotes and newlines, \x3C for '<', while '>' and accented letters stay as
// they are.
TEST(EscQuotes, ReadableForCommonText)
{
    EXPECT_EQ(esc_quotes("it's \"x\" <b>"), "it\\'s \\\"x\\\" \\x3Cb>");
    EXPECT_EQ(esc_quotes("a\nb\\"), "a\\nb\\\\");
    EXPECT_EQ(esc_quotes("\xE2\x80\xA8"), "\\u2028");
    EXPECT_EQ(esc_quotes("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(SameText, EveryByteOfEveryLengthCounts)
{
    // Compared in machine words that overlap at the end, and in 4-byte words
    // below a 64-bit CPU's word: one byte differing anywhere, or one more
    // byte, must tell the texts apart.
    for (std::size_t n = 0; n <= 20; ++n) {
        std::string a;
        for (std::size_t i = 0; i < n; ++i)
            a += static_cast<char>('a' + i);
        // The copy has its own buffer, so equality must come from the contents and not from
        // matching pointers.
        EXPECT_TRUE(same_text(a, std::string(a))) << n;
        EXPECT_FALSE(same_text(a, a + "x")) << n;
        EXPECT_FALSE(same_text(a + "x", a)) << n;
        for (std::size_t i = 0; i < n; ++i) {
            std::string b = a;
            // Flipping only the top bit turns 'a', 0x61, into 0xE1, a difference that a comparison
            // limited to seven bits would miss.
            b[i] = static_cast<char>(b[i] ^ 0x80);
            EXPECT_FALSE(same_text(a, b)) << n << " at " << i;
        }
    }
    EXPECT_TRUE(same_text(std::string("a\0b", 3), std::string("a\0b", 3)));
    EXPECT_FALSE(same_text("Provider 1", "provider 1"));
}
