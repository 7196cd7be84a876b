// The HTML builders: the markup of each control, the closing rules of rows,
// selects and help entries, and order with the program's own writes.
#include "webform.h"
#include "webform_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

// Runs f with standard output on a temporary file and returns what reached it.
std::string capture(const std::function<void()>& f)
{
    // Both buffers, that of stdio and that of the response writer, are emptied before descriptor 1
    // moves. Otherwise output pending from earlier would land in the temporary file and in the
    // result.
    std::fflush(stdout);
    flush_out();
    std::FILE* tmp = std::tmpfile();
    // This copy is the only way back to the real standard output once dup2 has replaced descriptor
    // 1.
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    f();
    // This flush has to come while descriptor 1 is still the temporary file. After the switch
    // back, the rest of the output would go to the real standard output and be missing from the
    // result.
    flush_out();
    dup2(saved, 1);
    close(saved);
    std::string out;
    // The writes went through a duplicate that shares its file offset with tmp, so the offset
    // stands at the end and reading has to start over.
    std::rewind(tmp);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;)
        out.append(buf, n);
    std::fclose(tmp);
    return out;
}

// From a fresh builder state, as at process start.
std::string fresh(const std::function<void()>& f)
{
    // The label count and other builder state last for the whole process. Without the reset, an
    // expected label_1 would depend on which tests ran before.
    webform_internal::reset_form_state();
    return capture(f);
}

// Output of f inside the first row "L" of a process, without the row's frame.
std::string in_row(const std::function<void()>& f)
{
    // The row is opened but not closed here, so what follows its frame comes from f alone,
    // including any closing tags that f causes by calling end_form().
    std::string out = fresh([&] {
        form::field("L", "", true);
        f();
    });
    const std::string head =
        "<div class=\"field\"><div class=\"label\" id=\"label_1\">L</div><div class=\"control\">";
    // A failure here does not end the function, and substr() cuts the length to what is there, so
    // output that is too short is reported as a plain mismatch.
    EXPECT_EQ(out.substr(0, head.size()), head);
    // substr() throws when the start lies past the end. With min(), an output shorter than the
    // frame gives an empty string instead.
    return out.substr(std::min(head.size(), out.size()));
}

} // namespace

using form::ACCESS_DEFAULT;
using form::ACCESS_READONLY;

// The id serves twice: on the fieldset, and with _caption added on the legend. An empty id leaves
// out both attributes, and a quote in it is escaped in both places, so a"b gives a&quot;b and
// a&quot;b_caption.
TEST(Builders, FormBlock)
{
    struct Case {
        const char* id;
        bool shown;
        std::string expected;
    } cases[] = {
        {"settings", true,
         "<fieldset class=\"settings\" id=\"settings\">\n<legend id=\"settings_caption\">C</legend>"
         "\n</fieldset>\n"},
        {"b", false,
         "<fieldset class=\"settings\" id=\"b\" style=\"display:none\">\n<legend "
         "id=\"b_caption\">C</legend>\n</fieldset>\n"},
        {"", true, "<fieldset class=\"settings\">\n<legend>C</legend>\n</fieldset>\n"},
        {"a\"b", true,
         "<fieldset class=\"settings\" id=\"a&quot;b\">\n<legend id=\"a&quot;b_caption\">C"
         "</legend>\n</fieldset>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fresh([&] {
                      form::start_form("C", c.id, c.shown);
                      form::end_form();
                  }),
                  c.expected);
    }
}

// The calls contain no explicit end of a row. field() closes the row before it, helpitem() closes
// the open row as well, and end_form() closes whatever is still open.
TEST(Builders, RowsCountLabelsAndCloseInTurn)
{
    std::string out = fresh([] {
        form::field("@TR<<A>>", "row_a", false);
        // The label is written as markup, not escaped, so the b element arrives intact. The empty
        // id leaves the attribute off the row, while the label still gets its numbered id.
        form::field("<b>B</b>", "", true);
        form::text("t", "", "", ACCESS_DEFAULT, 0, 0);
        form::helpitem("H", "", true);
        // This row opens inside the help entry and does not end it. end_form() therefore has to
        // close from the inside out: the row, then the help entry, then the fieldset.
        form::field("C", "", true);
        form::end_form();
    });
    EXPECT_EQ(out, "<div class=\"field\" id=\"row_a\" style=\"display:none\"><div class=\"label\" "
                   "id=\"label_1\">@TR<<A>></div><div class=\"control\"></div></div>\n"
                   "<div class=\"field\"><div class=\"label\" id=\"label_2\"><b>B</b></div>"
                   "<div class=\"control\"><input type=\"text\" name=\"t\" id=\"t\" value=\"\" "
                   "aria-labelledby=\"label_2\"></div></div>\n"
                   "<div class=\"help\"><h3>@TR<<H>></h3>"
                   "<div class=\"field\"><div class=\"label\" id=\"label_3\">C</div>"
                   "<div class=\"control\"></div></div>\n</div>\n</fieldset>\n");
    // The count runs on across blocks for the whole process.
    EXPECT_EQ(fresh([] {
                  form::field("x", "", true);
                  form::end_form();
                  // The end of a block does not restart the count, so this row gets label_2.
                  // Nothing follows to close it, and the expected text stops inside its control
                  // div.
                  form::field("y", "", true);
              }),
              "<div class=\"field\"><div class=\"label\" id=\"label_1\">x</div>"
              "<div class=\"control\"></div></div>\n</fieldset>\n"
              "<div class=\"field\"><div class=\"label\" id=\"label_2\">y</div>"
              "<div class=\"control\">");
}

// The name fills both name and id, and each text that goes into an attribute is escaped, apart
// from the extra text, which is taken as ready attributes. A size or maxlength of zero or less
// adds no attribute.
TEST(Builders, TextInput)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {"plain", [] { form::text("n", "v", "", ACCESS_DEFAULT, 0, 0); },
         "<input type=\"text\" name=\"n\" id=\"n\" value=\"v\" aria-labelledby=\"label_1\">"},
        {"escaped", [] { form::text("a&b", "\"><script>'", "", ACCESS_DEFAULT, 0, 0); },
         "<input type=\"text\" name=\"a&amp;b\" id=\"a&amp;b\" "
         "value=\"&quot;&gt;&lt;script&gt;&#39;\" aria-labelledby=\"label_1\">"},
        {"size, maxlength, readonly, extra",
         [] { form::text("n", "", "class=\"w\"", ACCESS_READONLY, 10, 32); },
         "<input type=\"text\" name=\"n\" id=\"n\" value=\"\" aria-labelledby=\"label_1\" "
         "size=\"10\" maxlength=\"32\" readonly class=\"w\">"},
        {"nonpositive sizes are left out", [] { form::text("n", "", "", ACCESS_DEFAULT, -1, -5); },
         "<input type=\"text\" name=\"n\" id=\"n\" value=\"\" aria-labelledby=\"label_1\">"},
        {"handlers",
         [] {
             // The two handler names are kept as builder state and picked up by controls made
             // later, so they have to be set before text(). The control adds the call itself: ch
             // becomes ch(this).
             form::onchange("ch");
             form::onclick("cl");
             form::text("n", "", "", ACCESS_DEFAULT, 0, 0);
             // An empty name removes the handler; without these two calls it would stay in force
             // for the controls that follow.
             form::onchange("");
             form::onclick("");
         },
         "<input type=\"text\" name=\"n\" id=\"n\" value=\"\" aria-labelledby=\"label_1\" "
         "onchange=\"ch(this)\" onclick=\"cl(this)\">"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_row(c.call), c.expected) << c.what;
}

// The box is checked only when value and on are exactly equal, so "1 " with a trailing space is
// not. The value attribute carries on, not the current value: value 0 with on 1 still writes
// value="1". Read-only access becomes disabled here, where a text input gets readonly.
TEST(Builders, Checkbox)
{
    struct Case {
        std::string value, on;
        form::Accessibility access;
        std::string expected;
    } cases[] = {
        {"1", "1", ACCESS_DEFAULT,
         "<input type=\"checkbox\" name=\"c\" id=\"c\" value=\"1\" checked "
         "aria-labelledby=\"label_1\">"},
        {"0", "1", ACCESS_DEFAULT,
         "<input type=\"checkbox\" name=\"c\" id=\"c\" value=\"1\" aria-labelledby=\"label_1\">"},
        {"", "1", ACCESS_DEFAULT,
         "<input type=\"checkbox\" name=\"c\" id=\"c\" value=\"1\" aria-labelledby=\"label_1\">"},
        {"1 ", "1", ACCESS_DEFAULT,
         "<input type=\"checkbox\" name=\"c\" id=\"c\" value=\"1\" aria-labelledby=\"label_1\">"},
        {"y'es", "y'es", ACCESS_READONLY,
         "<input type=\"checkbox\" name=\"c\" id=\"c\" value=\"y&#39;es\" checked "
         "aria-labelledby=\"label_1\" disabled>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_row([&] { form::checkbox("c", c.value, c.on, "", c.access); }), c.expected)
            << c.value;
}

TEST(Builders, SelectAndOptions)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {"the option equal to the value is selected, closed by the row end",
         [] {
             // select() remembers the current value, and each option() that follows is compared
             // with it. The value therefore has to be known before the options are written.
             form::select("s", "DHCP", ACCESS_DEFAULT);
             form::option("PPPoE");
             form::option("DHCP");
             // There is no call to close a select. end_form() writes its closing tag first, then
             // those of the row and the fieldset.
             form::end_form();
         },
         "<select name=\"s\" id=\"s\" aria-labelledby=\"label_1\"><option value=\"PPPoE\">PPPoE"
         "</option><option value=\"DHCP\" selected>DHCP</option></select></div></div>\n"
         "</fieldset>\n"},
        {"no match, escaped option text, disabled",
         [] {
             // The value matches no option, so none is marked. A select has no readonly attribute
             // in HTML, so read-only access is written as disabled.
             form::select("s", "x", ACCESS_READONLY);
             form::option("a<b");
         },
         "<select name=\"s\" id=\"s\" aria-labelledby=\"label_1\" disabled><option "
         "value=\"a&lt;b\">a&lt;b</option>"},
        {"one selected option at most",
         [] {
             // Both options equal the value, but only the first gets the mark; the second is
             // written without it.
             form::select("s", "a", ACCESS_DEFAULT);
             form::option("a");
             form::option("a");
         },
         "<select name=\"s\" id=\"s\" aria-labelledby=\"label_1\"><option value=\"a\" selected>a"
         "</option><option value=\"a\">a</option>"},
        {"a new control closes the select first",
         [] {
             form::select("s", "", ACCESS_DEFAULT);
             form::option("");
             // This call ends the first select before it opens its own. The second gets no options
             // and is closed by text(), so it comes out empty but well formed.
             form::select("t", "", ACCESS_DEFAULT);
             form::text("n", "", "", ACCESS_DEFAULT, 0, 0);
         },
         "<select name=\"s\" id=\"s\" aria-labelledby=\"label_1\"><option value=\"\" selected>"
         "</option></select><select name=\"t\" id=\"t\" aria-labelledby=\"label_1\"></select>"
         "<input type=\"text\" name=\"n\" id=\"n\" value=\"\" aria-labelledby=\"label_1\">"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_row(c.call), c.expected) << c.what;
}

// The password input is followed at once by a hidden input named p_changed. Its oninput script
// reaches that mark through nextElementSibling, so nothing may come between the two. Read-only
// access and the extra text go to the password input alone, and the changed text is passed on as
// given.
TEST(Builders, PasswordWithChangedMark)
{
    struct Case {
        std::string value, changed, extra;
        form::Accessibility access;
        std::string expected;
    } cases[] = {
        {"******", "", "", ACCESS_DEFAULT,
         "<input type=\"password\" name=\"p\" id=\"p\" value=\"******\" "
         "aria-labelledby=\"label_1\" autocomplete=\"new-password\" "
         "oninput=\"this.nextElementSibling.value='1'\"><input type=\"hidden\" name=\"p_changed\" "
         "id=\"p_changed\" value=\"\">"},
        {"a\"<&'", "true", "size=\"8\"", ACCESS_READONLY,
         "<input type=\"password\" name=\"p\" id=\"p\" value=\"a&quot;&lt;&amp;&#39;\" "
         "aria-labelledby=\"label_1\" autocomplete=\"new-password\" "
         "oninput=\"this.nextElementSibling.value='1'\" readonly size=\"8\"><input "
         "type=\"hidden\" name=\"p_changed\" id=\"p_changed\" value=\"true\">"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_row([&] { form::coolpassword("p", c.value, c.changed, c.extra, c.access); }),
                  c.expected);
}

// Captions are written raw, while the value is escaped: a&b becomes a&amp;b. An empty name or
// value leaves its attribute out. Although the buttons stand in a row, they don't refer to its
// label.
TEST(Builders, Buttons)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {"submit with value only", [] { form::submit("@TR<<Save>>", "", "true"); },
         "<button type=\"submit\" value=\"true\">@TR<<Save>></button>"},
        {"submit with name and value", [] { form::submit("S", "go", "a&b"); },
         "<button type=\"submit\" name=\"go\" value=\"a&amp;b\">S</button>"},
        {"bare submit", [] { form::submit("S", "", ""); }, "<button type=\"submit\">S</button>"},
        {"button takes the click handler, not the change handler",
         [] {
             form::onchange("ch");
             // This handler holds for the button and for the submit after it, until the empty name
             // clears it; button B therefore has none.
             form::onclick("cancel");
             form::button("@TR<<Close>>", "close");
             form::submit("S", "", "");
             form::onclick("");
             form::button("B", "");
             form::onchange("");
         },
         "<button type=\"button\" name=\"close\" onclick=\"cancel(this)\">@TR<<Close>></button>"
         "<button type=\"submit\" onclick=\"cancel(this)\">S</button>"
         "<button type=\"button\">B</button>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_row(c.call), c.expected) << c.what;
}

// helpitem() opens an entry, helptext() adds paragraphs to it, and the next helpitem() or
// end_form() closes it. Key and default text stay together within one @TR<<...>> mark. Hiding is
// set by each call for its own element.
TEST(Builders, HelpEntries)
{
    EXPECT_EQ(fresh([] {
                  form::helpitem("T1", "", true);
                  form::helptext("key#Default text", "", true);
                  form::helptext("k2#More", "", true);
                  form::helpitem("T2", "", false);
                  form::helptext("k3", "", false);
                  form::end_form();
              }),
              "<div class=\"help\"><h3>@TR<<T1>></h3><p>@TR<<key#Default text>></p>"
              "<p>@TR<<k2#More>></p></div>\n"
              "<div class=\"help\" style=\"display:none\"><h3>@TR<<T2>></h3>"
              "<p style=\"display:none\">@TR<<k3>></p></div>\n</fieldset>\n");
}

// A control refers to a label only while a row is open. After end_form() the checkbox has no
// reference, although label_1 is already in the page.
TEST(Builders, ControlsOutsideARowNameNoLabel)
{
    EXPECT_EQ(fresh([] {
                  form::text("n", "", "", ACCESS_DEFAULT, 0, 0);
                  form::field("L", "", true);
                  form::end_form();
                  form::checkbox("c", "", "1", "", ACCESS_DEFAULT);
              }),
              "<input type=\"text\" name=\"n\" id=\"n\" value=\"\">"
              "<div class=\"field\"><div class=\"label\" id=\"label_1\">L</div>"
              "<div class=\"control\"></div></div>\n</fieldset>\n"
              "<input type=\"checkbox\" name=\"c\" id=\"c\" value=\"1\">");
}

// echo() and the builders are mixed here. The expected order holds only if their output goes
// through the same buffer, with none of them writing ahead of the others.
TEST(Builders, StringIsWrittenUnchangedInOrder)
{
    EXPECT_EQ(fresh([] {
                  echo("1<");
                  form::string("<b>&amp;</b>");
                  echo("2");
                  form::string("");
                  form::helptext("k", "", true);
                  echo("3");
              }),
              "1<<b>&amp;</b>2<p>@TR<<k>></p>3");
}

TEST(Builders, SameMarkupAtAnyFillAndBeyondTheBuffer)
{
    // Every builder with every text it takes; a marker shows where a text
    // lands raw and where escaped.
    auto calls = [](const std::string& v) {
        form::start_form(v, v, true);
        form::onchange(v);
        form::field(v, v, true);
        form::text(v, v, v, ACCESS_READONLY, 10, 20);
        form::checkbox(v, v, v, v, ACCESS_READONLY);
        form::select(v, v, ACCESS_READONLY);
        form::option(v);
        form::coolpassword(v, v, v, v, ACCESS_READONLY);
        form::onclick(v);
        form::submit(v, v, v);
        form::button(v, v);
        form::helpitem(v, v, false);
        form::helptext(v, v, false);
        form::end_form();
        form::onchange("");
        form::onclick("");
    };
    const std::string marker = "<M>";
    const std::string escaped_marker = safe_html(marker);
    const std::string pattern = fresh([&] { calls(marker); });
    auto expected_for = [&](const std::string& v) {
        std::string out;
        for (std::size_t i = 0; i < pattern.size();) {
            if (pattern.compare(i, marker.size(), marker) == 0) {
                out += v;
                i += marker.size();
            } else if (pattern.compare(i, escaped_marker.size(), escaped_marker) == 0) {
                out += safe_html(v);
                i += escaped_marker.size();
            } else {
                out += pattern[i++];
            }
        }
        return out;
    };
    // Escaped, the long text is several times the response buffer.
    const std::string long_text = "<" + std::string(70000, '"') + "'>";
    for (const std::string* v : {&marker, &long_text}) {
        for (std::size_t fill : {0, 100, 65536 - 600, 65536 - 1}) {
            const std::string filler(fill, '.');
            EXPECT_EQ(fresh([&] {
                          echo(filler);
                          calls(*v);
                      }),
                      filler + expected_for(*v))
                << v->size() << " at " << fill;
        }
    }
}
