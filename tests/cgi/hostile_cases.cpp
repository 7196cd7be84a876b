// The hostile-input table and the request builders it is written with.
#include "hostile_cases.h"

#include <algorithm>
#include <utility>

namespace {

using namespace std::string_literals;

// Works on its own copy and keeps the order of the remaining fields. All fields of that name go,
// and a name that is not there changes nothing. Setting a field to "" is not the same: an empty
// field in the body still hides one of the same name in the query.
Fields without(Fields f, const std::string& name)
{
    f.erase(std::remove_if(f.begin(), f.end(), [&](const auto& p) { return p.first == name; }),
            f.end());
    return f;
}

// Shared by the builders of urlencoded requests. Rows that test another type or none write their
// variables out themselves.
const char* const URLENCODED = "CONTENT_TYPE=application/x-www-form-urlencoded";

// The body is text that is already encoded, so a row can append to it by hand, as
// repeated_name_first_wins does with "&provider_3G=Second". The length is counted from the final
// text and therefore fits. REQUEST_METHOD must stay first in the list, because the
// no_request_method row removes the first entry.
Req post_text(const std::string& body, const std::string& query = "")
{
    return {{"REQUEST_METHOD=POST", URLENCODED, "CONTENT_LENGTH=" + std::to_string(body.size()),
             "QUERY_STRING=" + query},
            body};
}

} // namespace

// Takes raw values and leaves the encoding to form_body, so rows can write NUL bytes and broken
// UTF-8 directly into a field.
Req post(const Fields& fields, const std::string& query)
{
    return post_text(form_body(fields), query);
}

// The query is passed on as it stands, so callers encode it themselves. There is no body, and
// neither a content type nor a length is set.
Req get(const std::string& query)
{
    return {{"REQUEST_METHOD=GET", "QUERY_STRING=" + query}, ""};
}

namespace {

// A POST whose CONTENT_LENGTH says `length`, whatever the body holds.
Req post_length(const std::string& body, const std::string& length)
{
    // The length is text, not a number, so that rows can send "-1", "12abc" or twenty digits.
    // Unlike post_text it sets no QUERY_STRING.
    return {{"REQUEST_METHOD=POST", URLENCODED, "CONTENT_LENGTH=" + length}, body};
}

// multipart/form-data as browsers and curl -F write it.
std::string multipart_text(const Fields& fields, const std::string& boundary)
{
    // Values go in unescaped, as multipart has no encoding of its own: line breaks and NUL bytes
    // reach the program as raw bytes. The boundary must therefore not occur inside a value.
    std::string body;
    // The line break after the value belongs to the next delimiter, not to the value, so "a\r\nb"
    // must arrive as exactly those four characters.
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                "\"\r\n\r\n" + value + "\r\n";
    // The two dashes after the boundary end the body. With no fields at all, this line is the
    // whole text.
    return body + "--" + boundary + "--\r\n";
}

// The dashes are part of the boundary itself. The delimiter lines add two more in front, so they
// begin with six.
const char* const BOUNDARY = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

// The parameters are appended to the type as they are, so they must bring their own "; ". An empty
// string gives a multipart type without a boundary.
Req multipart_body(const std::string& body, const std::string& type_params)
{
    return {{"REQUEST_METHOD=POST", "CONTENT_TYPE=multipart/form-data" + type_params,
             "CONTENT_LENGTH=" + std::to_string(body.size())},
            body};
}

// The same boundary has to be used in the body and in the header, or no part would be found.
Req multipart(const Fields& fields)
{
    return multipart_body(multipart_text(fields, BOUNDARY), "; boundary="s + BOUNDARY);
}

} // namespace

std::vector<Case> hostile_cases()
{
    std::vector<Case> v;
    auto refused = [&](std::string name, std::string fixture, Req req, std::string message) {
        v.push_back({std::move(name),
                     std::move(fixture),
                     std::move(req),
                     Outcome::NotSaved,
                     std::move(message),
                     {}});
    };
    auto saved = [&](std::string name, std::string fixture, Req req, Fields stored) {
        v.push_back({std::move(name), std::move(fixture), std::move(req), Outcome::Saved, "",
                     std::move(stored)});
    };
    auto other = [&](std::string name, std::string fixture, Req req, Outcome outcome) {
        v.push_back({std::move(name), std::move(fixture), std::move(req), outcome, "", {}});
    };
    // Refused before any check, with one line on standard error.
    auto refused_request = [&](std::string name, std::string fixture, Req req, std::string message,
                               std::string log) {
        v.push_back({std::move(name),
                     std::move(fixture),
                     std::move(req),
                     Outcome::NotSaved,
                     std::move(message),
                     {},
                     std::move(log)});
    };
    const std::string NOT_FROM_PAGE =
        "@TR<<Request>>: @TR<<did not come from this page and was refused>>";
    const std::string MODEM_ID = "@TR<<Modem ID>>: ";
    const std::string BAD_UTF8 = "@TR<<Provider>>: @TR<<contains bytes that are not valid UTF-8";
    const std::string CONTROL = "@TR<<contains a control character";

    // A NUL byte in each field of a PPPoE edit.
    refused("nul_usb_modem_num", "one", post(northwind_edited({{"usb_modem_num", "0\0"s}})),
            MODEM_ID);
    refused("nul_usb_protocol", "one", post(northwind_edited({{"usb_protocol", "PPPoE\0"s}})),
            "@TR<<Connection protocol>>: ");
    refused("nul_provider", "one", post(northwind_edited({{"provider_3G", "North\0wind"s}})),
            "@TR<<Provider>>: " + CONTROL);
    refused("nul_user", "one", post(northwind_edited({{"pppoe_user", "nw\0"s}})),
            "User Name: " + CONTROL);
    refused("nul_new_password", "one",
            post(northwind_edited(
                {{"pppoe_psw_encrypted", "a\0b"s}, {"pppoe_psw_encrypted_changed", "1"}})),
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
          post(northwind_edited(
              {{"pppoe_psw_encrypted", "n3w"}, {"pppoe_psw_encrypted_changed", "\0"s}})),
          {{"pppoe_psw_encrypted", "n3w"}});
    saved("nul_service_name_under_dhcp", "one",
          post(northwind_edited({{"usb_protocol", "DHCP"}, {"pppoe_sname", "N\0W"s}})),
          {{"usb_protocol", "DHCP"}, {"pppoe_sname", "NW"}});

    // UTF-8 and control characters.
    refused("utf8_stray_byte", "one", post(northwind_edited({{"provider_3G", "North\xFF"}})),
            BAD_UTF8);
    refused("utf8_overlong", "one", post(northwind_edited({{"provider_3G", "\xC0\xAF"}})),
            BAD_UTF8);
    refused("utf8_surrogate", "one", post(northwind_edited({{"provider_3G", "\xED\xA0\x80"}})),
            BAD_UTF8);
    refused("utf8_cut_sequence", "one",
            post(northwind_edited({{"additional_params", "x\xE2\x82"}})),
            "@TR<<Additional parameters>>: @TR<<contains bytes that are not valid UTF-8");
    const auto repeat = [](const std::string& unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += unit;
        return s;
    };
    // Lengths count characters, not bytes.
    saved("utf8_fifty_characters", "one",
          post(northwind_edited({{"provider_3G", repeat("\xD0\xB6", 50)}})),
          {{"provider_3G", repeat("\xD0\xB6", 50)}});
    refused("utf8_fifty_one_characters", "one",
            post(northwind_edited({{"provider_3G", repeat("\xE2\x9C\x93", 51)}})),
            "@TR<<Provider>>: @TR<<must be at most>> 50");
    refused("control_escape_in_user", "one", post(northwind_edited({{"pppoe_user", "\x1B[2J"}})),
            "User Name: " + CONTROL);
    refused("control_tab_in_name", "one", post(northwind_edited({{"provider_3G", "North\twind"}})),
            "@TR<<Provider>>: " + CONTROL);
    refused("control_delete_in_params", "one",
            post(northwind_edited({{"additional_params", "\x7F"}})),
            "@TR<<Additional parameters>>: " + CONTROL);
    refused("line_break_in_service_name", "one",
            post(northwind_edited({{"pppoe_sname", "a\r\nb"}})),
            "Service-Name: @TR<<Invalid spaces>>");
    saved("tab_in_service_name", "one", post(northwind_edited({{"pppoe_sname", "a\tb"}})),
          {{"pppoe_sname", "a\tb"}});
    // The service name had no text check: bytes stored raw, then changed by
    // the editor on the next save.
    refused("utf8_stray_byte_in_service_name", "one",
            post(northwind_edited({{"pppoe_sname", "NW\xFF"}})),
            "Service-Name: @TR<<contains bytes that are not valid UTF-8");
    for (const auto& [label, text] :
         std::vector<std::pair<std::string, std::string>>{{"vt", "a\vb"},
                                                          {"ff", "a\fb"},
                                                          {"escape", "\x1B[0m"},
                                                          {"delete", "a\x7F"},
                                                          {"c1_first", "a\xC2\x80"},
                                                          {"c1_next_line", "a\xC2\x85"},
                                                          {"c1_csi", "\xC2\x9B"},
                                                          {"c1_last", "\xC2\x9F"}})
        refused("control_" + label + "_in_service_name", "one",
                post(northwind_edited({{"pppoe_sname", text}})),
                "Service-Name: @TR<<contains a control character, which is not allowed>>");
    saved("non_ascii_service_name", "one",
          post(northwind_edited({{"pppoe_sname", "N\xC2\xA0\xC3\xA9W"}})),
          {{"pppoe_sname", "N\xC2\xA0\xC3\xA9W"}});
    saved("quotes_and_markup_stored_as_sent", "one",
          post(northwind_edited({{"provider_3G", "It's <b>\"x\"</b> & \\"},
                                 {"additional_params", "a 'b' \"c\" \\d"}})),
          {{"provider_3G", "It's <b>\"x\"</b> & \\"}, {"additional_params", "a 'b' \"c\" \\d"}});

    // Huge values and bodies.
    refused("huge_params", "one",
            post(northwind_edited({{"additional_params", std::string(100000, 'y')}})),
            "@TR<<Additional parameters>>: @TR<<must be at most>> 3000");
    refused("huge_name", "one", post(northwind_edited({{"provider_3G", std::string(100000, 'n')}})),
            "@TR<<Provider>>: @TR<<must be at most>> 50");
    refused_request(
        "body_over_limit_not_read", "one",
        post(northwind_edited({{"provider_3G", "Big"}, {"pad", std::string(1024 * 1024, 'p')}})),
        "@TR<<Request>>: @TR<<is too large and was not read>>", "over the limit");

    // Repeated names: the first occurrence wins, the body before the query.
    saved(
        "repeated_name_first_wins", "one",
        post_text(form_body(northwind_edited({{"provider_3G", "First"}})) + "&provider_3G=Second"),
        {{"provider_3G", "First"}});
    saved("body_before_query", "one",
          post(northwind_edited({{"provider_3G", "From body"}}),
               "provider_3G=Query&del=0&usb_modem_num=x"),
          {{"provider_3G", "From body"}});
    other("del_from_query_when_body_lacks_it", "one",
          post(without(northwind_edited(), "del"), "del=0"), Outcome::Deleted);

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
            multipart(northwind_edited({{"pppoe_sname", "a\r\nb"}})),
            "Service-Name: @TR<<Invalid spaces>>");
    refused("multipart_nul_in_service_name", "one",
            multipart(northwind_edited({{"pppoe_sname", "a\0b"s}})),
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
          {{"REQUEST_METHOD=POST", URLENCODED},
           form_body(northwind_edited({{"provider_3G", "No length"}}))},
          Outcome::View);
    other("empty_environment", "one", {{}, form_body(northwind_edited())}, Outcome::View);
    other("unsupported_content_type", "one",
          {{"REQUEST_METHOD=POST", "CONTENT_TYPE=text/plain", "CONTENT_LENGTH=10"}, "sbm=1&del=0"},
          Outcome::View);
    {
        const std::string body = form_body(northwind_edited({{"provider_3G", "Long length"}}));
        // Cut short: what came is not saved, although it would pass.
        refused_request(
            "content_length_beyond_body", "one",
            post_length(body, std::to_string(body.size() + 100)),
            "@TR<<Request>>: @TR<<is incomplete: it ended before all of its data arrived>>",
            "request body ended after");
        // Bytes after the declared length are not the request's.
        saved("content_length_short_of_body", "one",
              post_length(body + "&provider_3G=Trailing&del=0", std::to_string(body.size())),
              {{"provider_3G", "Long length"}});
        for (const auto& [label, length] : std::vector<std::pair<std::string, std::string>>{
                 {"negative", "-1"}, {"text", "12abc"}, {"blank", " 100"}, {"empty", ""}})
            other("content_length_" + label, "one", post_length(body, length), Outcome::View);
        refused_request("content_length_twenty_digits", "one",
                        post_length(body, "99999999999999999999"),
                        "@TR<<Request>>: @TR<<is too large and was not read>>", "over the limit");
    }

    // Only a POST changes anything: an <img> or a link can send a GET.
    const std::string NOT_POST = "variables sent by another method, not POST";
    refused_request("get_delete", "one", get("del=0"), NOT_FROM_PAGE, NOT_POST);
    refused_request("get_delete_and_save", "four", get("sbm=1&del=3&provider_3G=Ignored"),
                    NOT_FROM_PAGE, NOT_POST);
    refused_request("get_save", "one", get("sbm=1&provider_3G=x"), NOT_FROM_PAGE, NOT_POST);
    refused_request("get_whole_edit", "one",
                    get(form_body(northwind_edited({{"pppoe_mtu", "1000"}}))), NOT_FROM_PAGE,
                    NOT_POST);
    refused_request("head_delete", "one", {{"REQUEST_METHOD=HEAD", "QUERY_STRING=del=0"}, ""},
                    NOT_FROM_PAGE, NOT_POST);

    // Another site's page: by Sec-Fetch-Site or by Origin.
    const auto from = [](Req r, std::vector<std::string> headers) {
        r.vars.insert(r.vars.end(), headers.begin(), headers.end());
        return r;
    };
    const std::string HOST = "HTTP_HOST=192.168.1.1";
    const std::string FOREIGN = "request refused: its Origin is not this page's";
    refused_request(
        "cross_site_post", "one",
        from(post(northwind_edited({{"provider_3G", "Evil"}})),
             {HOST, "HTTP_SEC_FETCH_SITE=cross-site", "HTTP_ORIGIN=http://evil.example"}),
        NOT_FROM_PAGE, "Sec-Fetch-Site is cross-site");
    refused_request("same_site_delete", "four",
                    from(post({{"sbm", "1"}, {"del", "0"}}),
                         {HOST, "HTTP_SEC_FETCH_SITE=same-site", "HTTP_ORIGIN=http://192.168.1.2"}),
                    NOT_FROM_PAGE, "Sec-Fetch-Site is same-site");
    // A doubled header, as lighttpd joins it: no promise of this page.
    refused_request("doubled_sec_fetch_site_delete", "four",
                    from(post({{"sbm", "1"}, {"del", "0"}}),
                         {HOST, "HTTP_SEC_FETCH_SITE=same-origin, cross-site"}),
                    NOT_FROM_PAGE, "Sec-Fetch-Site is neither same-origin nor none");
    refused_request("foreign_origin_post", "one",
                    from(post(northwind_edited({{"provider_3G", "Evil"}})),
                         {HOST, "HTTP_ORIGIN=http://evil.example"}),
                    NOT_FROM_PAGE, FOREIGN);
    refused_request("null_origin_delete", "one",
                    from(post({{"sbm", "1"}, {"del", "0"}}), {HOST, "HTTP_ORIGIN=null"}),
                    NOT_FROM_PAGE, FOREIGN);
    refused_request("other_port_origin_delete", "one",
                    from(post({{"sbm", "1"}, {"del", "0"}}),
                         {"HTTP_HOST=192.168.1.1:8080", "HTTP_ORIGIN=http://192.168.1.1:8081"}),
                    NOT_FROM_PAGE, FOREIGN);
    refused_request("origin_without_host", "one",
                    from(post({{"sbm", "1"}, {"del", "0"}}), {"HTTP_ORIGIN=http://192.168.1.1"}),
                    NOT_FROM_PAGE, "(no Host to compare)");
    refused_request("cross_site_image", "one",
                    from(get("del=0"), {HOST, "HTTP_SEC_FETCH_SITE=cross-site"}), NOT_FROM_PAGE,
                    "Sec-Fetch-Site is cross-site");
    // Following a link from another site asks for nothing: the page.
    other("cross_site_link", "one", from(get(""), {HOST, "HTTP_SEC_FETCH_SITE=cross-site"}),
          Outcome::View);
    // The page's own requests, as a browser sends them, still work.
    saved("same_origin_save", "one",
          from(post(northwind_edited({{"pppoe_mtu", "1000"}})),
               {"HTTP_HOST=Router.LAN:80", "HTTP_SEC_FETCH_SITE=same-origin",
                "HTTP_ORIGIN=http://router.lan"}),
          {{"pppoe_mtu", "1000"}});
    other("same_origin_delete", "one",
          from(post({{"sbm", "1"}, {"del", "0"}}),
               {"HTTP_HOST=[::1]:8080", "HTTP_SEC_FETCH_SITE=same-origin",
                "HTTP_ORIGIN=http://[::1]:8080"}),
          Outcome::Deleted);
    other("https_origin_delete", "one",
          from(post({{"sbm", "1"}, {"del", "0"}}),
               {HOST, "HTTPS=on", "HTTP_ORIGIN=https://192.168.1.1"}),
          Outcome::Deleted);
    other("typed_address_delete", "one",
          from(post({{"sbm", "1"}, {"del", "0"}}), {HOST, "HTTP_SEC_FETCH_SITE=none"}),
          Outcome::Deleted);

    // Number texts that only look like a stored number.
    for (const auto& [label, num] :
         std::vector<std::pair<std::string, std::string>>{{"trailing_blank", "1 "},
                                                          {"leading_blank", " 1"},
                                                          {"plus", "+1"},
                                                          {"leading_zero", "01"},
                                                          {"minus_zero", "-0"},
                                                          {"minus_one", "-1"},
                                                          {"count", "4"},
                                                          {"past_int", "2147483648"},
                                                          {"below_int", "-2147483649"},
                                                          {"twenty_digits", "18446744073709551617"},
                                                          {"exponent", "1e0"},
                                                          {"hex", "0x1"},
                                                          {"blank", " "}}) {
        refused("modem_num_" + label, "four",
                post(northwind_edited({{"usb_modem_num", num}, {"provider_3G", "Fresh"}})),
                MODEM_ID);
        refused("del_" + label, "four", post(northwind_edited({{"del", num}})), MODEM_ID);
    }
    return v;
}
