// The whole program under requests no browser of the page would send: NUL
// bytes, broken UTF-8, control characters, huge values, repeated names,
// multipart bodies, odd CGI variables, number texts that only look right,
// and requests that race each other. Whatever comes, the program exits 0,
// writes a complete page of the golden pages' markup only, leaves files
// that parse, and never writes what the page does not report as saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "cgi_runner.h"
#include "page_markup.h"

namespace {

using namespace std::string_literals;

const std::string DATA = CGI_DATA_DIR;
const char* const HEADING = "<h2 style=\"margin-bottom:0.5em;\">@TR<<USB Modem Configuration>>";

Fields without(Fields f, const std::string& name)
{
    f.erase(std::remove_if(f.begin(), f.end(), [&](const auto& p) { return p.first == name; }),
            f.end());
    return f;
}

struct Req {
    std::vector<std::string> vars;
    std::string input;
};

const char* const URLENCODED = "CONTENT_TYPE=application/x-www-form-urlencoded";

Req post_text(const std::string& body, const std::string& query = "")
{
    return {{"REQUEST_METHOD=POST", URLENCODED, "CONTENT_LENGTH=" + std::to_string(body.size()),
             "QUERY_STRING=" + query},
            body};
}

Req post(const Fields& fields, const std::string& query = "")
{
    return post_text(form_body(fields), query);
}

Req get(const std::string& query)
{
    return {{"REQUEST_METHOD=GET", "QUERY_STRING=" + query}, ""};
}

// A POST whose CONTENT_LENGTH says `length`, whatever the body holds.
Req post_length(const std::string& body, const std::string& length)
{
    return {{"REQUEST_METHOD=POST", URLENCODED, "CONTENT_LENGTH=" + length}, body};
}

// multipart/form-data as browsers and curl -F write it.
std::string multipart_text(const Fields& fields, const std::string& boundary)
{
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                "\"\r\n\r\n" + value + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

const char* const BOUNDARY = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

Req multipart_body(const std::string& body, const std::string& type_params)
{
    return {{"REQUEST_METHOD=POST", "CONTENT_TYPE=multipart/form-data" + type_params,
             "CONTENT_LENGTH=" + std::to_string(body.size())},
            body};
}

Req multipart(const Fields& fields)
{
    return multipart_body(multipart_text(fields, BOUNDARY), "; boundary="s + BOUNDARY);
}

enum class Outcome {
    View,      // no status, nothing written
    Saved,     // "Settings saved" after a save; `stored` reads back
    Deleted,   // "Settings saved" after a delete: one provider fewer
    NotSaved,  // "Settings not saved", `message` shown, nothing written
};

struct Case {
    std::string name;
    std::string fixture;
    Req req;
    Outcome outcome;
    std::string message;  // NotSaved: text the warning block holds
    Fields stored;        // Saved: options of the saved provider; "" means absent
};

// The store's show format, as other UCI tools print it.
std::string show_line(const std::string& num, const std::string& option, const std::string& value)
{
    std::string quoted = "'";
    for (char c : value)
        quoted += c == '\'' ? "'\\''"s : std::string(1, c);
    return "usb_modems.usb_modem" + num + "." + option + "=" + quoted + "'\n";
}

std::vector<Case> cases()
{
    std::vector<Case> v;
    auto refused = [&](std::string name, std::string fixture, Req req, std::string message) {
        v.push_back({std::move(name), std::move(fixture), std::move(req), Outcome::NotSaved,
                     std::move(message), {}});
    };
    auto saved = [&](std::string name, std::string fixture, Req req, Fields stored) {
        v.push_back({std::move(name), std::move(fixture), std::move(req), Outcome::Saved, "",
                     std::move(stored)});
    };
    auto other = [&](std::string name, std::string fixture, Req req, Outcome outcome) {
        v.push_back({std::move(name), std::move(fixture), std::move(req), outcome, "", {}});
    };
    const std::string MODEM_ID = "@TR<<Modem ID>>: ";
    const std::string BAD_UTF8 = "@TR<<Provider>>: @TR<<contains bytes that are not valid UTF-8";
    const std::string CONTROL = "@TR<<contains a control character";

    // A NUL byte in each field of a PPPoE edit.
    refused("nul_usb_modem_num", "one", post(northwind_edited({{"usb_modem_num", "0\0"s}})), MODEM_ID);
    refused("nul_usb_protocol", "one", post(northwind_edited({{"usb_protocol", "PPPoE\0"s}})),
            "@TR<<Connection protocol>>: ");
    refused("nul_provider", "one", post(northwind_edited({{"provider_3G", "North\0wind"s}})),
            "@TR<<Provider>>: " + CONTROL);
    refused("nul_user", "one", post(northwind_edited({{"pppoe_user", "nw\0"s}})), "User Name: " + CONTROL);
    refused("nul_new_password", "one",
            post(northwind_edited({{"pppoe_psw_encrypted", "a\0b"s}, {"pppoe_psw_encrypted_changed", "1"}})),
            "Password: " + CONTROL);
    refused("nul_service_name", "one", post(northwind_edited({{"pppoe_sname", "N\0W"s}})),
            "Service-Name: @TR<<contains a NUL character");
    refused("nul_mtu", "one", post(northwind_edited({{"pppoe_mtu", "1492\0"s}})), "MTU: ");
    refused("nul_params", "one", post(northwind_edited({{"additional_params", "\0"s}})),
            "@TR<<Additional parameters>>: " + CONTROL);
    refused("nul_called_number", "one", post(northwind_edited({{"called_number", "*99#\0"s}})),
            "@TR<<Called number>>: ");
    refused("nul_del", "four", post(northwind_edited({{"del", "1\0"s}})), MODEM_ID);
    // A kept password is neither judged nor written; flags and the mark are
    // only asked whether they are empty.
    saved("nul_kept_password", "one", post(northwind_edited({{"pppoe_psw_encrypted", "\0"s}})),
          {{"pppoe_psw_encrypted", "p@ss w0rd"}, {"pppoe_sname", "NW"}});
    saved("nul_flag", "one", post(northwind_edited({{"telnet_from_usb", "\0"s}})),
          {{"telnet_from_usb", "1"}, {"web_from_usb", "1"}, {"ftp_from_usb", "0"}});
    saved("nul_password_mark", "one",
          post(northwind_edited({{"pppoe_psw_encrypted", "n3w"}, {"pppoe_psw_encrypted_changed", "\0"s}})),
          {{"pppoe_psw_encrypted", "n3w"}});
    saved("nul_service_name_under_dhcp", "one",
          post(northwind_edited({{"usb_protocol", "DHCP"}, {"pppoe_sname", "N\0W"s}})),
          {{"usb_protocol", "DHCP"}, {"pppoe_sname", "NW"}});

    // UTF-8 and control characters.
    refused("utf8_stray_byte", "one", post(northwind_edited({{"provider_3G", "North\xFF"}})), BAD_UTF8);
    refused("utf8_overlong", "one", post(northwind_edited({{"provider_3G", "\xC0\xAF"}})), BAD_UTF8);
    refused("utf8_surrogate", "one", post(northwind_edited({{"provider_3G", "\xED\xA0\x80"}})), BAD_UTF8);
    refused("utf8_cut_sequence", "one", post(northwind_edited({{"additional_params", "x\xE2\x82"}})),
            "@TR<<Additional parameters>>: @TR<<contains bytes that are not valid UTF-8");
    const auto repeat = [](const std::string& unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += unit;
        return s;
    };
    // Lengths count characters, not bytes.
    saved("utf8_fifty_characters", "one", post(northwind_edited({{"provider_3G", repeat("\xD0\xB6", 50)}})),
          {{"provider_3G", repeat("\xD0\xB6", 50)}});
    refused("utf8_fifty_one_characters", "one",
            post(northwind_edited({{"provider_3G", repeat("\xE2\x9C\x93", 51)}})),
            "@TR<<Provider>>: @TR<<must be at most>> 50");
    refused("control_escape_in_user", "one", post(northwind_edited({{"pppoe_user", "\x1B[2J"}})),
            "User Name: " + CONTROL);
    refused("control_tab_in_name", "one", post(northwind_edited({{"provider_3G", "North\twind"}})),
            "@TR<<Provider>>: " + CONTROL);
    refused("control_delete_in_params", "one", post(northwind_edited({{"additional_params", "\x7F"}})),
            "@TR<<Additional parameters>>: " + CONTROL);
    refused("line_break_in_service_name", "one", post(northwind_edited({{"pppoe_sname", "a\r\nb"}})),
            "Service-Name: @TR<<Invalid spaces>>");
    saved("tab_in_service_name", "one", post(northwind_edited({{"pppoe_sname", "a\tb"}})),
          {{"pppoe_sname", "a\tb"}});
    saved("quotes_and_markup_stored_as_sent", "one",
          post(northwind_edited({{"provider_3G", "It's <b>\"x\"</b> & \\"},
                      {"additional_params", "a 'b' \"c\" \\d"}})),
          {{"provider_3G", "It's <b>\"x\"</b> & \\"}, {"additional_params", "a 'b' \"c\" \\d"}});

    // Huge values and bodies.
    refused("huge_params", "one", post(northwind_edited({{"additional_params", std::string(100000, 'y')}})),
            "@TR<<Additional parameters>>: @TR<<must be at most>> 3000");
    refused("huge_name", "one", post(northwind_edited({{"provider_3G", std::string(100000, 'n')}})),
            "@TR<<Provider>>: @TR<<must be at most>> 50");
    other("body_over_limit_not_read", "one",
          post(northwind_edited({{"provider_3G", "Big"}, {"pad", std::string(1024 * 1024, 'p')}})),
          Outcome::View);

    // Repeated names: the first occurrence wins, the body before the query.
    saved("repeated_name_first_wins", "one",
          post_text(form_body(northwind_edited({{"provider_3G", "First"}})) + "&provider_3G=Second"),
          {{"provider_3G", "First"}});
    saved("body_before_query", "one",
          post(northwind_edited({{"provider_3G", "From body"}}), "provider_3G=Query&del=0&usb_modem_num=x"),
          {{"provider_3G", "From body"}});
    other("del_from_query_when_body_lacks_it", "one", post(without(northwind_edited(), "del"), "del=0"),
          Outcome::Deleted);

    // multipart/form-data.
    saved("multipart_edit", "one",
          multipart(northwind_edited({{"pppoe_sname", "MP"}, {"pppoe_mtu", "1400"}})),
          {{"pppoe_sname", "MP"}, {"pppoe_mtu", "1400"}, {"provider_3G", "Northwind"}});
    saved("multipart_quoted_boundary", "one",
          multipart_body(multipart_text(northwind_edited({{"pppoe_mtu", "1300"}}), "a b=c"),
                         "; boundary=\"a b=c\""),
          {{"pppoe_mtu", "1300"}});
    saved("multipart_file_part_ignored", "one",
          multipart_body("--B\r\nContent-Disposition: form-data; name=\"provider_3G\"; "
                         "filename=\"x.txt\"\r\nContent-Type: text/plain\r\n\r\nFrom file\r\n" +
                             multipart_text(northwind_edited({{"provider_3G", "From field"}}), "B"),
                         "; boundary=B"),
          {{"provider_3G", "From field"}});
    refused("multipart_line_break_in_service_name", "one",
            multipart(northwind_edited({{"pppoe_sname", "a\r\nb"}})), "Service-Name: @TR<<Invalid spaces>>");
    refused("multipart_nul_in_service_name", "one", multipart(northwind_edited({{"pppoe_sname", "a\0b"s}})),
            "Service-Name: @TR<<contains a NUL character");
    other("multipart_without_boundary", "one",
          multipart_body(multipart_text(northwind_edited(), BOUNDARY), ""), Outcome::View);
    {
        // A part cut off before its closing delimiter is left out, not used
        // half-way: here the MTU goes missing.
        Fields fields = without(northwind_edited(), "pppoe_mtu");
        fields.push_back({"pppoe_mtu", "1300"});
        std::string body = multipart_text(fields, BOUNDARY);
        body.resize(body.size() - 10);
        refused("multipart_cut_short", "one", multipart_body(body, "; boundary="s + BOUNDARY),
                "MTU: ");
    }

    // The CGI variables themselves.
    {
        Req r = post(northwind_edited({{"provider_3G", "No method"}}));
        r.vars.erase(r.vars.begin());
        other("no_request_method", "one", r, Outcome::View);
    }
    other("no_content_length", "one",
          {{"REQUEST_METHOD=POST", URLENCODED}, form_body(northwind_edited({{"provider_3G", "No length"}}))},
          Outcome::View);
    other("empty_environment", "one", {{}, form_body(northwind_edited())}, Outcome::View);
    other("unsupported_content_type", "one",
          {{"REQUEST_METHOD=POST", "CONTENT_TYPE=text/plain", "CONTENT_LENGTH=10"}, "sbm=1&del=0"},
          Outcome::View);
    {
        const std::string body = form_body(northwind_edited({{"provider_3G", "Long length"}}));
        saved("content_length_beyond_body", "one",
              post_length(body, std::to_string(body.size() + 100)),
              {{"provider_3G", "Long length"}});
        // Bytes after the declared length are not the request's.
        saved("content_length_short_of_body", "one",
              post_length(body + "&provider_3G=Trailing&del=0", std::to_string(body.size())),
              {{"provider_3G", "Long length"}});
        for (const auto& [label, length] :
             std::vector<std::pair<std::string, std::string>>{{"negative", "-1"},
                                                              {"text", "12abc"},
                                                              {"blank", " 100"},
                                                              {"twenty_digits", "99999999999999999999"},
                                                              {"empty", ""}})
            other("content_length_" + label, "one", post_length(body, length), Outcome::View);
    }

    // A GET carries the switches as well as a POST.
    other("get_delete", "one", get("del=0"), Outcome::Deleted);
    other("get_delete_and_save", "four", get("sbm=1&del=3&provider_3G=Ignored"), Outcome::Deleted);
    saved("get_save", "one", get(form_body(northwind_edited({{"pppoe_mtu", "1000"}}))), {{"pppoe_mtu", "1000"}});

    // Number texts that only look like a stored number.
    for (const auto& [label, num] : std::vector<std::pair<std::string, std::string>>{
             {"trailing_blank", "1 "}, {"leading_blank", " 1"}, {"plus", "+1"},
             {"leading_zero", "01"}, {"minus_zero", "-0"}, {"minus_one", "-1"},
             {"count", "4"}, {"past_int", "2147483648"}, {"below_int", "-2147483649"},
             {"twenty_digits", "18446744073709551617"}, {"exponent", "1e0"},
             {"hex", "0x1"}, {"blank", " "}}) {
        refused("modem_num_" + label, "four",
                post(northwind_edited({{"usb_modem_num", num}, {"provider_3G", "Fresh"}})), MODEM_ID);
        refused("del_" + label, "four", post(northwind_edited({{"del", num}})), MODEM_ID);
    }
    return v;
}

// "" when every visible package file reads back with the store's own tool.
std::string unparsable_files(const std::string& dir)
{
    std::string bad;
    for (const std::string& name : visible_files(dir)) {
        const std::string cmd = "UCI_CONFIG_DIR='" + dir + "' '" UCI_SHOW "' '" + name +
                                "' >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            bad += name + " ";
    }
    return bad;
}

std::string show(const std::string& dir, const std::string& package)
{
    std::string out;
    const std::string cmd = "UCI_CONFIG_DIR='" + dir + "' '" UCI_SHOW "' '" + package + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string stored_count(const std::string& dir)
{
    const std::string text = show(dir, "usb_modems");
    const std::string key = "usb_modems.common_settings.modems_count='";
    const size_t at = text.find(key);
    return at == std::string::npos ? "" : text.substr(at + key.size(), text.find('\'', at + key.size()) - at - key.size());
}

// Every visible file of `dir` equals its namesake in the fixture.
void expect_unchanged(const std::string& dir, const std::string& fixture)
{
    EXPECT_EQ(visible_files(dir), visible_files(fixture));
    for (const std::string& name : visible_files(fixture))
        EXPECT_EQ(first_difference(read_file(fixture + "/" + name), read_file(dir + "/" + name)), "")
            << "package " << name << " changed";
}

// What holds for every request, whatever it carried.
void expect_sound_response(const Response& r)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.rfind("Content-Type: text/html; charset=UTF-8\nPragma: no-cache\n\n<!DOCTYPE html>\n", 0), 0u);
    const std::string end = "</body></html>";
    EXPECT_TRUE(r.out.size() >= end.size() && r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
        << "response cut short";
    static const FixedMarkup fixed(DATA + "/golden");
    EXPECT_EQ(fixed.foreign(r.out), "") << "markup that no golden page has";
}

// The number the closing script hands the editor: the saved provider's.
std::string saved_number(const std::string& out)
{
    const std::string key = "set_value('usb_modem_num', '";
    const size_t at = out.find(key);
    return at == std::string::npos ? "?" : out.substr(at + key.size(), out.find('\'', at + key.size()) - at - key.size());
}

// Keeps the test names readable in CTest's listing.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

struct Hostile : ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Hostile, SoundPageAndConfiguration)
{
    const Case& c = GetParam();
    const std::string fixture = DATA + "/fixtures/" + c.fixture;
    const std::string dir = copy_config(fixture);
    const Response r = run_cgi_env(dir, c.req.vars, c.req.input);
    expect_sound_response(r);
    EXPECT_EQ(unparsable_files(dir), "");

    const std::string h2_end = "</h2>\n";
    switch (c.outcome) {
    case Outcome::View:
        EXPECT_NE(r.out.find(HEADING + h2_end), std::string::npos) << "not a plain view";
        expect_unchanged(dir, fixture);
        break;
    case Outcome::NotSaved: {
        const std::string head = HEADING + ": @TR<<Settings not saved>>"s + h2_end +
                                 "<h3 class=\"warning\">";
        const size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << "not refused";
        const std::string warning = r.out.substr(at + head.size(), r.out.find("</h3>\n", at) - at - head.size());
        EXPECT_NE(warning.find(c.message), std::string::npos) << warning;
        expect_unchanged(dir, fixture);
        break;
    }
    case Outcome::Saved: {
        ASSERT_NE(r.out.find(HEADING + ": @TR<<Settings saved>>"s + h2_end), std::string::npos)
            << "not saved";
        const std::string num = saved_number(r.out);
        const std::string text = show(dir, "usb_modems");
        for (const auto& [option, value] : c.stored) {
            if (value.empty())
                EXPECT_EQ(text.find("usb_modems.usb_modem" + num + "." + option + "="), std::string::npos)
                    << option << " stored";
            else
                EXPECT_NE(text.find(show_line(num, option, value)), std::string::npos)
                    << option << " not stored as sent:\n" << text;
        }
        break;
    }
    case Outcome::Deleted: {
        ASSERT_NE(r.out.find(HEADING + ": @TR<<Settings saved>>"s + h2_end), std::string::npos)
            << "not deleted";
        const std::string before = stored_count(fixture);
        EXPECT_EQ(stored_count(dir), std::to_string(std::stoi(before) - 1));
        break;
    }
    }
    remove_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(Cgi, Hostile, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

namespace {

// Runs the requests at the same moment, one process each.
std::vector<Response> run_together(const std::string& dir, const std::vector<Req>& reqs)
{
    std::vector<Response> out(reqs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < reqs.size(); ++i)
        threads.emplace_back([&, i] { out[i] = run_cgi_env(dir, reqs[i].vars, reqs[i].input); });
    for (std::thread& t : threads)
        t.join();
    return out;
}

Req add(const std::string& name)
{
    return post({{"sbm", "1"}, {"del", ""}, {"usb_modem_num", ""}, {"provider_3G", name},
                 {"usb_protocol", "DHCP"}});
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

// Each request reads the count and the names after the one before it has
// written: no add is lost, no name doubled, no limit passed.
TEST(CgiConcurrent, AddsAtOnce)
{
    const struct {
        const char* what;
        const char* fixture;
        std::vector<std::string> names;
        size_t saved;
        const char* refusal;
    } cases[] = {
        {"distinct names", "empty", {"P0", "P1", "P2", "P3", "P4", "P5"}, 6, nullptr},
        {"one name", "one", {"Twin", "Twin", "Twin", "Twin"}, 1, "@TR<<This name already exists>>"},
        {"at the limit", "nine", {"L0", "L1", "L2", "L3"}, 1,
         "@TR<<Maximum count of providers is reached>>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = copy_config(DATA + "/fixtures/" + c.fixture);
        const std::string before = stored_count(dir);
        std::vector<Req> reqs;
        for (const std::string& name : c.names)
            reqs.push_back(add(name));
        size_t saved = 0;
        for (const Response& r : run_together(dir, reqs)) {
            expect_sound_response(r);
            if (r.out.find("@TR<<Settings saved>>") != std::string::npos)
                ++saved;
            else
                EXPECT_NE(r.out.find(c.refusal ? c.refusal : "<never>"), std::string::npos);
        }
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(unparsable_files(dir), "");
        EXPECT_EQ(stored_count(dir), std::to_string((before.empty() ? 0 : std::stoi(before)) + c.saved));
        // Each saved add under a name of its own, and nothing besides.
        const std::string text = show(dir, "usb_modems");
        size_t stored = 0;
        for (const std::string& name : std::set<std::string>(c.names.begin(), c.names.end())) {
            const size_t n = count_of(text, ".provider_3G='" + name + "'\n");
            EXPECT_LE(n, 1u) << name;
            stored += n;
        }
        EXPECT_EQ(stored, c.saved);
        remove_dir(dir);
    }
}
