// The request parser: urlencoded and multipart bodies, the query string, and
// the ways a body can be missing, short, oversized or mislabelled.
#include "webform.h"
#include "webform_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <unistd.h>

using webform_internal::CgiEnv;
using webform_internal::Vars;

namespace {

// A file holding bytes, positioned at its start, usable as a request's stdin.
int file_with(const std::string& bytes)
{
    std::FILE* f = std::tmpfile();
    if (f == nullptr)
        return -1;
    // tmpfile has no name left on disk, so the duplicate descriptor is what keeps the data alive
    // once fclose has closed the stream's own. The caller owns the returned descriptor and has to
    // close it.
    int fd = dup(fileno(f));
    std::fclose(f);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The write leaves the offset at the end, where a reader would meet end of file at once.
    // Starting from 0 also lets a test read the offset later as the number of bytes taken.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Reads from the start whatever the current offset is, so repeated calls give the same text. The
// loop ends on end of file and on a read error alike, keeping what it has so far.
std::string read_file(int fd)
{
    std::string out;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// Collects what is written to fd 2 while it lives.
class StderrCapture {
public:
    // The redirection is made on the descriptor, so it catches raw writes to fd 2 as well as stdio
    // output. The initialisers run first, so saved_ holds the real stderr before dup2 replaces it.
    StderrCapture() : file_(file_with("")), saved_(dup(2)) { dup2(file_, 2); }
    ~StderrCapture()
    {
        // Puts stderr back even when a test never asked for the text. After text() this does
        // nothing, because restore() acts once.
        restore();
        close(file_);
    }
    // Ends the capture as well as returning it: what is written to stderr after the first call
    // goes to the real stderr. A second call returns the same text again, since read_file rewinds.
    std::string text()
    {
        restore();
        return read_file(file_);
    }

private:
    void restore()
    {
        // A negative saved_ marks the work as done, so text() followed by the destructor does not
        // close the same descriptor number twice, which by then could belong to another file.
        if (saved_ < 0)
            return;
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    int file_;
    // The real stderr while the capture runs, -1 once it has been put back.
    int saved_;
};

// Counts newlines, so a last line without one does not count: "x\ny" gives 1. Tests use it to
// check how many messages the parser logged, which relies on each message ending in a newline.
int count_lines(const std::string& s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

using Expected = std::map<std::string, std::optional<std::string>>;

// Every name in expected: its value, or nullopt for "must be absent".
void expect_vars(const Vars& vars, const Expected& expected, const std::string& context)
{
    // Names found in vars but not listed in expected go unnoticed. A test that wants to prove a
    // name absent has to list it with nullopt.
    for (const auto& [name, value] : expected) {
        auto it = vars.find(name);
        if (!value) {
            EXPECT_EQ(it, vars.end()) << context << ": " << name << " should be absent";
        } else if (it == vars.end()) {
            // This branch also keeps the comparison below from dereferencing the end iterator.
            ADD_FAILURE() << context << ": " << name << " missing";
        } else {
            EXPECT_EQ(it->second, *value) << context << ": " << name;
        }
    }
}

// What one parse left behind, copied out so that it can be checked after the descriptor and the
// stderr capture are gone.
struct PostResult {
    Vars vars;
    Refusal refusal;
    std::string log;
    off_t consumed; // bytes taken from stdin
};

// Runs one POST through parse_request with body as its standard input. type, length and query may
// be null, which stands for an environment variable that is not set; length is passed as given and
// need not match the body's size.
PostResult post(const char* type, const char* length, const std::string& body,
                const char* query = nullptr)
{
    int fd = file_with(body);
    CgiEnv env;
    env.request_method = "POST";
    env.content_type = type;
    env.content_length = length;
    env.query_string = query;
    PostResult r;
    {
        // The capture covers the parse alone, and its scope ends before the caller's checks run,
        // so failure messages are not mixed into the log.
        StderrCapture err;
        webform_internal::Request req = webform_internal::parse_request(env, fd, 1000);
        r.vars = req.vars;
        r.refusal = req.refusal;
        r.log = err.text();
    }
    // file_with starts the file at offset 0 and the parser reads through this same descriptor, so
    // the current offset is the number of bytes it took. It has to be asked before the close.
    r.consumed = lseek(fd, 0, SEEK_CUR);
    close(fd);
    return r;
}

const char* const urlencoded = "application/x-www-form-urlencoded";

} // namespace

TEST(UrlDecode, PlusEscapesAndMalformedPercent)
{
    // A percent sign counts as an escape only with two hex digits after it; otherwise it stays and
    // decoding goes on with the next character. In "%%41" the first percent is followed by "%4"
    // and is kept, then "%41" becomes A, giving "%A". out is a std::string with an explicit length
    // in the "%00x" row, because a C string would end at the decoded zero byte.
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"a+b", "a b"},
        {"%41%42", "AB"},
        {"%4a%4A", "JJ"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"%2B+%26", "+ &"},
        {"%00x", std::string("\0x", 2)},
        {"%zz", "%zz"},
        {"%4", "%4"},
        {"%", "%"},
        {"100%", "100%"},
        {"%%41", "%A"},
        {"%g1%1g", "%g1%1g"},
        {"", ""},
        {"plain_text", "plain_text"},
        {"long plain text ending+", "long plain text ending "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webform_internal::url_decode(c.in), c.out) << c.in;
}

TEST(ParseUrlencoded, PairsNamesAndFirstOccurrence)
{
    // Pairs are split at & and at the first = before decoding, so an encoded separator ends up as
    // plain data: "a%3D1=2" is the name "a=1" with the value "2", and "x=%26y%3D1" makes no
    // variable y. Pairs with an empty name are dropped, while a name without = gets an empty
    // value.
    struct Case {
        const char* text;
        Expected expected;
    } cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&a=2&a=3", {{"a", "1"}}},
        {"&&a=1&&", {{"a", "1"}, {"", std::nullopt}}},
        {"flag&x=", {{"flag", ""}, {"x", ""}}},
        {"=orphan&b=1", {{"", std::nullopt}, {"b", "1"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"n%61me=v%61lue&first+name=J+R", {{"name", "value"}, {"first name", "J R"}}},
        {"a=%zz%&b=%2", {{"a", "%zz%"}, {"b", "%2"}}},
        {"a%3D1=2", {{"a=1", "2"}, {"a", std::nullopt}}},
        {"x=%26y%3D1", {{"x", "&y=1"}, {"y", std::nullopt}}},
    };
    for (const auto& c : cases) {
        // A new map per row is needed because the first occurrence of a name wins: an "a" left
        // from an earlier row would hide the one under test.
        Vars vars;
        webform_internal::parse_urlencoded(c.text, vars);
        expect_vars(vars, c.expected, c.text);
    }
}

TEST(ParseRequest, BodyComesBeforeQueryString)
{
    // The body is 13 bytes long, the length announced. Both sources set a and c, and the body's
    // values win because it is parsed first; b exists only in the query string and comes from
    // there.
    PostResult r = post(urlencoded, "13", "a=body&c=%41+", "a=query&b=q&c=x");
    expect_vars(r.vars, {{"a", "body"}, {"b", "q"}, {"c", "A "}}, "post");
    EXPECT_EQ(r.log, "");
}

TEST(ParseRequest, OnlyPostReadsABody)
{
    // The method is compared with its case, so "post" is turned away like GET. The query string is
    // still parsed in these refused requests, which is how b is there to be checked.
    for (const char* method : {"GET", "post", "HEAD", ""}) {
        int fd = file_with("a=body");
        CgiEnv env;
        env.request_method = method;
        env.content_type = urlencoded;
        env.content_length = "6";
        env.query_string = "b=q";
        StderrCapture err;
        webform_internal::Request r = webform_internal::parse_request(env, fd, 1000);
        expect_vars(r.vars, {{"a", std::nullopt}, {"b", "q"}}, method);
        EXPECT_EQ(r.refusal, Refusal::not_post) << method;
        EXPECT_EQ(count_lines(err.text()), 1) << method;
        // An offset still at 0 shows that the body was not touched, rather than read and then
        // thrown away.
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << method;
        close(fd);
    }
}

TEST(ParseRequest, ContentTypes)
{
    // A missing or empty type is taken as urlencoded. Other types, and multipart without a
    // boundary to split at, leave the body's variables out and log one line.
    struct Case {
        const char* type;
        bool read;
    } cases[] = {
        {"application/x-www-form-urlencoded", true},
        {"application/x-www-form-urlencoded; charset=UTF-8", true},
        {"Application/X-WWW-Form-URLEncoded", true},
        {nullptr, true},
        {"", true},
        {"text/plain", false},
        {"application/json", false},
        {"multipart/form-data", false}, // no boundary
    };
    for (const auto& c : cases) {
        // Building a std::string from a null pointer is undefined, so the row with no type needs a
        // printable label before it is handed to expect_vars.
        const char* label = c.type ? c.type : "(unset)";
        PostResult r = post(c.type, "3", "a=1");
        expect_vars(r.vars, {{"a", c.read ? std::optional<std::string>("1") : std::nullopt}},
                    label);
        EXPECT_EQ(count_lines(r.log), c.read ? 0 : 1) << label << ": " << r.log;
    }
}

TEST(ParseRequest, BodyLengthLimit)
{
    const std::size_t limit = webform_internal::max_body;
    // "a=" takes 2 bytes and "&b=" takes 3, so limit - 5 fillers make the body exactly limit
    // bytes. The empty b at the very end shows that the tail was read: if it were cut off, b would
    // be "q" from the query string.
    std::string at_limit = "a=" + std::string(limit - 5, 'x') + "&b=";
    ASSERT_EQ(at_limit.size(), limit);
    PostResult ok = post(urlencoded, std::to_string(limit).c_str(), at_limit, "b=q");
    expect_vars(ok.vars, {{"a", std::string(limit - 5, 'x')}, {"b", ""}}, "at limit");
    EXPECT_EQ(ok.refusal, Refusal::none);
    EXPECT_EQ(ok.log, "");

    // One byte more: stdin is left alone, the query string still counts.
    for (std::string length : {std::to_string(limit + 1), std::string("99999999999999999999999")}) {
        // The extra "c" makes the body really limit + 1 bytes long, matching the first length. The
        // second length has 23 digits, more than 64 bits can hold, and has to come out as too
        // large and not as a malformed or wrapped number.
        PostResult over = post(urlencoded, length.c_str(), at_limit + "c", "b=q");
        expect_vars(over.vars, {{"a", std::nullopt}, {"b", "q"}}, length);
        EXPECT_EQ(over.refusal, Refusal::too_large) << length;
        EXPECT_EQ(over.consumed, 0) << length;
        EXPECT_EQ(count_lines(over.log), 1) << over.log;
        EXPECT_NE(over.log.find("limit"), std::string::npos) << over.log;
    }
}

TEST(ParseRequest, ContentLengthIsHonouredAndChecked)
{
    // The body sent is "a=1&b=2&c=3", 11 bytes. Length "3" yields just a, and "007" is read as
    // decimal 7, which yields a and b. Zero, unset and empty mean no body and log nothing. Signs,
    // blanks, letters and a hex prefix are malformed: the body is ignored with one logged line.
    struct Case {
        const char* length;
        Expected expected;
        int log_lines;
    } cases[] = {
        {"3", {{"a", "1"}, {"b", std::nullopt}}, 0}, // not a byte past the body
        {"007", {{"a", "1"}, {"b", "2"}, {"c", std::nullopt}}, 0},
        {"0", {{"a", std::nullopt}}, 0},
        {nullptr, {{"a", std::nullopt}}, 0},
        {"", {{"a", std::nullopt}}, 0},
        {"abc", {{"a", std::nullopt}}, 1},
        {"-5", {{"a", std::nullopt}}, 1},
        {" 7", {{"a", std::nullopt}}, 1},
        {"7 ", {{"a", std::nullopt}}, 1},
        {"0x7", {{"a", std::nullopt}}, 1},
    };
    for (const auto& c : cases) {
        const char* label = c.length ? c.length : "(unset)";
        PostResult r = post(urlencoded, c.length, "a=1&b=2&c=3", "q=1");
        expect_vars(r.vars, c.expected, label);
        expect_vars(r.vars, {{"q", "1"}}, label);
        // A malformed length does not refuse the request; it goes on with the query string's
        // variables, here q.
        EXPECT_EQ(r.refusal, Refusal::none) << label;
        EXPECT_EQ(count_lines(r.log), c.log_lines) << label << ": " << r.log;
    }
}

// What arrived is kept to tell what the request asked for, but refused.
TEST(ParseRequest, ShortBodyIsRefused)
{
    // The file ends after 7 of the announced 100 bytes, so the parser meets end of file here
    // instead of a timeout.
    PostResult r = post(urlencoded, "100", "a=1&b=2");
    expect_vars(r.vars, {{"a", "1"}, {"b", "2"}}, "short file");
    EXPECT_EQ(r.refusal, Refusal::incomplete);
    EXPECT_EQ(count_lines(r.log), 1);
    EXPECT_NE(r.log.find("7 of 100"), std::string::npos) << r.log;
}

TEST(ParseRequest, StalledPipeDoesNotHang)
{
    // The writer stays open but sends no more: the idle timeout ends the wait.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Seven bytes fit in the pipe's buffer, so this write returns although nobody is reading yet.
    ASSERT_EQ(write(p[1], "a=1&b=2", 7), 7);
    CgiEnv env;
    env.request_method = "POST";
    env.content_type = urlencoded;
    env.content_length = "50";
    StderrCapture err;
    // The last argument is the idle timeout. It is smaller here than in the other tests because
    // this one has to wait it out.
    webform_internal::Request r = webform_internal::parse_request(env, p[0], 100);
    std::string log = err.text();
    expect_vars(r.vars, {{"a", "1"}, {"b", "2"}}, "stalled pipe");
    EXPECT_EQ(r.refusal, Refusal::incomplete);
    EXPECT_NE(log.find("timed out"), std::string::npos) << log;
    close(p[0]);
    // Closing the write end before the parse would give the reader an end of file, and the timeout
    // would no longer be what is tested.
    close(p[1]);
}

TEST(ParseRequest, ClosedOrInvalidStdin)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[1]); // end of file at once
    const int closed_fd = 900;
    // fcntl fails with -1 on a descriptor that is not open. Without this check, a file that
    // happened to sit at that number would be read as the body.
    ASSERT_EQ(fcntl(closed_fd, F_GETFD), -1);
    for (int fd : {p[0], closed_fd, -1}) {
        CgiEnv env;
        env.request_method = "POST";
        env.content_type = urlencoded;
        env.content_length = "10";
        env.query_string = "q=1";
        StderrCapture err;
        webform_internal::Request r = webform_internal::parse_request(env, fd, 1000);
        std::string log = err.text();
        expect_vars(r.vars, {{"q", "1"}}, "fd " + std::to_string(fd));
        // Just q from the query string: a body of zero bytes must not leave an entry with an empty
        // name or value.
        EXPECT_EQ(r.vars.size(), 1u);
        EXPECT_EQ(r.refusal, Refusal::incomplete);
        EXPECT_NE(log.find("0 of 10"), std::string::npos) << log;
    }
    close(p[0]);
}

// Which requests keep their variables: every method against every
// Sec-Fetch-Site and Origin a browser or a script may send.
TEST(RequestRefusal, MethodSiteAndOrigin)
{
    const char* const sites[] = {nullptr, "none", "same-origin", "same-site", "cross-site"};
    // A request with no Origin header counts as own. The others must match the Host given below in
    // scheme, host and port, so 8081 against 8080 is foreign, as is a value without a scheme.
    const struct {
        const char* origin;
        bool own;
    } origins[] = {
        {nullptr, true},
        {"http://router.lan:8080", true},
        {"http://router.lan:8081", false},
        {"http://evil.example:8080", false},
        {"null", false},
        {"router.lan:8080", false},
    };
    for (const char* method : {"POST", "GET", "HEAD"}) {
        for (const char* site : sites) {
            for (const auto& o : origins) {
                const bool site_ok = site == nullptr || std::string(site) == "none" ||
                                     std::string(site) == "same-origin";
                // The foreign site is judged before the method, so a cross-site GET is cross_site
                // and not not_post. Of the 90 combinations, 3 sites times 2 origins pass for each
                // method: that gives 6 accepted POSTs, 12 not_post and 72 cross_site.
                const Refusal want = !site_ok || !o.own              ? Refusal::cross_site
                                     : std::string(method) == "POST" ? Refusal::none
                                                                     : Refusal::not_post;
                int fd = file_with("del=0");
                CgiEnv env;
                env.request_method = method;
                env.content_type = urlencoded;
                env.content_length = "5";
                // The query string gives even GET and HEAD a variable. Without one there would be
                // nothing to refuse and the result would be none.
                env.query_string = "sbm=1";
                env.http_host = "router.lan:8080";
                env.http_sec_fetch_site = site;
                env.http_origin = o.origin;
                StderrCapture err;
                webform_internal::Request r = webform_internal::parse_request(env, fd, 1000);
                const std::string log = err.text();
                const std::string label = std::string(method) + " site=" + (site ? site : "-") +
                                          " origin=" + (o.origin ? o.origin : "-");
                EXPECT_EQ(r.refusal, want) << label;
                EXPECT_EQ(count_lines(log), want == Refusal::none ? 0 : 1) << label << log;
                close(fd);
            }
        }
    }
}

// Sec-Fetch-Site passes only as the page's own requests send it, or absent:
// a doubled header that the server joins, or any value not known, is refused.
TEST(RequestRefusal, SecFetchSiteValues)
{
    // Blanks, tabs and carriage returns around the value are trimmed and case is ignored, then the
    // whole value has to match, so "nonex" and a comma-joined pair fail. An empty or blank header
    // is not the same as an absent one: it is present with an unknown value and is refused.
    const struct {
        const char* site;
        bool passes;
    } cases[] = {
        {nullptr, true},
        {"same-origin", true},
        {"none", true},
        {" Same-Origin\t", true},
        {"NONE\r", true},
        {"cross-site", false},
        {"same-site", false},
        {"same-origin, cross-site", false},
        {"same-origin, same-origin", false},
        {"same-origin;", false},
        {"same_origin", false},
        {"nonex", false},
        {"", false},
        {"  ", false},
    };
    for (const auto& c : cases) {
        // Neither Host nor Origin is set, so the Sec-Fetch-Site value alone decides the result.
        CgiEnv env;
        env.http_sec_fetch_site = c.site;
        StderrCapture err;
        EXPECT_EQ(webform_internal::origin_refusal(env),
                  c.passes ? Refusal::none : Refusal::cross_site)
            << (c.site ? c.site : "(absent)");
        EXPECT_EQ(count_lines(err.text()), c.passes ? 0 : 1) << (c.site ? c.site : "(absent)");
    }
}

// The request's own origin: scheme, host in any case, default ports,
// IPv6 literals; anything that is not exactly an origin is refused.
TEST(RequestRefusal, OwnOrigin)
{
    const struct {
        const char* host;
        const char* origin;
        // When set, it outranks https: "http" together with HTTPS "on" still makes http the
        // request's own scheme.
        const char* scheme; // REQUEST_SCHEME
        // Consulted when there is no REQUEST_SCHEME; "on" then makes the own scheme https, and
        // with both absent it is http.
        const char* https;
        bool own;
    } cases[] = {
        {"router.lan", "http://router.lan", nullptr, nullptr, true},
        {"Router.LAN", "http://router.lan", nullptr, nullptr, true},
        {"router.lan", "HTTP://ROUTER.lan", nullptr, nullptr, true},
        {"router.lan", "http://router.lan:80", nullptr, nullptr, true},
        {"router.lan:80", "http://router.lan", nullptr, nullptr, true},
        {"router.lan", "http://router.lan:8080", nullptr, nullptr, false},
        {"router.lan", "https://router.lan", nullptr, nullptr, false},
        {"router.lan", "https://router.lan", "https", nullptr, true},
        {"router.lan", "https://router.lan:443", nullptr, "on", true},
        {"router.lan", "http://router.lan", nullptr, "on", false},
        {"router.lan", "http://router.lan", "http", "on", true},
        {"router.lan:443", "https://router.lan", "https", nullptr, true},
        {"192.168.1.1:8080", "http://192.168.1.1:8080", nullptr, nullptr, true},
        {"192.168.1.1", "http://192.168.1.10", nullptr, nullptr, false},
        {"[::1]:8080", "http://[::1]:8080", nullptr, nullptr, true},
        {"[::1]", "http://[::1]:80", nullptr, nullptr, true},
        {"[::1]:8080", "http://[::1]", nullptr, nullptr, false},
        {"[FE80::1]", "http://[fe80::1]", nullptr, nullptr, true},
        {"[::1]:8080", "http://[::2]:8080", nullptr, nullptr, false},
        {nullptr, "http://router.lan", nullptr, nullptr, false},
        {"", "http://router.lan", nullptr, nullptr, false},
        {"router.lan", "http://router.lan/", nullptr, nullptr, false},
        {"router.lan", "http://admin@router.lan", nullptr, nullptr, false},
        {"router.lan", "http://router.lan:", nullptr, nullptr, false},
        {"router.lan", "http://router.lan:99999", nullptr, nullptr, false},
        {"router.lan", "http://router.lan:8o", nullptr, nullptr, false},
        {"router.lan", "http://", nullptr, nullptr, false},
        {"router.lan", "", nullptr, nullptr, false},
        {"router.lan", "null", nullptr, nullptr, false},
        {"router.lan", "http://[router.lan]", nullptr, nullptr, false},
        {"bad host/", "http://bad host/", nullptr, nullptr, false},
        {"router.lan", "http://router.lan.", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        CgiEnv env;
        env.http_host = c.host;
        env.http_origin = c.origin;
        env.request_scheme = c.scheme;
        env.https = c.https;
        StderrCapture err;
        EXPECT_EQ(webform_internal::origin_refusal(env),
                  c.own ? Refusal::none : Refusal::cross_site)
            << (c.host ? c.host : "(no host)") << " " << c.origin;
    }
}

// Nothing to refuse: a link from another site, a HEAD, a plain view.
TEST(RequestRefusal, RequestWithoutVariablesIsNeverRefused)
{
    // Site and Origin are both foreign here, so either would cause a refusal if the request
    // carried a variable. With length 0 the invalid descriptor -1 must not matter, even for POST.
    for (const char* method : {"GET", "HEAD", "POST"}) {
        CgiEnv env;
        env.request_method = method;
        env.query_string = "";
        env.content_length = "0";
        env.http_sec_fetch_site = "cross-site";
        env.http_origin = "http://evil.example";
        env.http_host = "router.lan";
        StderrCapture err;
        webform_internal::Request r = webform_internal::parse_request(env, -1, 1000);
        EXPECT_EQ(r.refusal, Refusal::none) << method;
        EXPECT_EQ(err.text(), "") << method;
    }
}

TEST(MultipartBoundary, FromContentType)
{
    // An empty result stands for no usable boundary. The parameter name has to match as a whole,
    // in any case, so "xboundary" is not taken; inside quotes a semicolon belongs to the value and
    // does not end it.
    struct Case {
        const char* type;
        const char* boundary;
    } cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundaryA1b2", "----WebKitFormBoundaryA1b2"},
        {"multipart/form-data;boundary=xyz", "xyz"},
        {"multipart/form-data; charset=utf-8; BOUNDARY=xyz", "xyz"},
        {"multipart/form-data; boundary=\"a b;c\"", "a b;c"},
        {"multipart/form-data; boundary=\"xyz\"; charset=utf-8", "xyz"},
        {"multipart/form-data; boundary=", ""},
        {"multipart/form-data; boundary=\"\"", ""},
        {"multipart/form-data", ""},
        {"multipart/form-data; xboundary=abc", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webform_internal::multipart_boundary(c.type), c.boundary) << c.type;
}

namespace {

// A part as browsers write it, with CRLF line ends.
std::string part(const std::string& disposition, const std::string& value,
                 const std::string& more_headers = "")
{
    // more_headers has to bring its own line ends, because the CRLF after it is the blank line
    // that closes the headers. The CRLF after value belongs to the next delimiter and is not part
    // of the value. The delimiter text has to agree with the boundary the tests pass to the
    // parser.
    return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + more_headers + "\r\n" + value +
           "\r\n";
}

} // namespace

TEST(ParseMultipart, TextFieldsOnly)
{
    const std::string end = "--XyZ--\r\n";
    // A part counts once a delimiter follows it, which is why a cut-off b is dropped, while a bare
    // "--XyZ" at the end still completes a. After the boundary there may be padding, a line end or
    // the closing "--", so "--XyZabc" and "--XyZ-not" are data. Exactly one line end is taken off
    // a value: "l1\r\nl2\r\n" keeps its own last CRLF. A filename parameter, even an empty one,
    // makes the part a file and leaves it out.
    struct Case {
        const char* what;
        std::string body;
        Expected expected;
    } cases[] = {
        {"two fields",
         part("form-data; name=\"a\"", "1") + part("form-data; name=\"b\"", "two words") + end,
         {{"a", "1"}, {"b", "two words"}}},
        {"values are raw, not urlencoded",
         part("form-data; name=\"a\"", "x+y%41&z=1") + end,
         {{"a", "x+y%41&z=1"}, {"z", std::nullopt}}},
        {"empty value and multi-line value",
         part("form-data; name=\"e\"", "") + part("form-data; name=\"m\"", "l1\r\nl2\r\n") + end,
         {{"e", ""}, {"m", "l1\r\nl2\r\n"}}},
        {"file parts are ignored",
         part("form-data; name=\"f\"; filename=\"x.txt\"", "data", "Content-Type: text/plain\r\n") +
             part("form-data; name=\"g\"; filename=\"\"", "") +
             part("form-data; name=\"t\"", "kept") + end,
         {{"f", std::nullopt}, {"g", std::nullopt}, {"t", "kept"}}},
        {"first occurrence wins",
         part("form-data; name=\"a\"", "first") + part("form-data; name=\"a\"", "second") + end,
         {{"a", "first"}}},
        {"preamble, header case, extra headers and parameters",
         "preamble\r\n" +
             part("FORM-DATA; Name=\"a\"", "1", "Content-Type: text/plain; charset=UTF-8\r\n") +
             "--XyZ\r\ncontent-disposition:form-data;name=b\r\n\r\n2\r\n" + end + "epilogue",
         {{"a", "1"}, {"b", "2"}}},
        {"quoted name with a semicolon",
         part("form-data; name=\"a;b\"", "v") + end,
         {{"a;b", "v"}, {"a", std::nullopt}}},
        {"parts without a usable name",
         part("form-data", "x") + part("attachment; name=\"att\"", "y") +
             "--XyZ\r\n\r\nheaderless\r\n" + part("form-data; name=\"ok\"", "1") + end,
         {{"", std::nullopt}, {"att", std::nullopt}, {"ok", "1"}}},
        {"boundary text inside a value is not a delimiter",
         part("form-data; name=\"a\"", "x\r\n--XyZabc\r\n--XyZ-not\r\n-- XyZ") + end,
         {{"a", "x\r\n--XyZabc\r\n--XyZ-not\r\n-- XyZ"}}},
        {"bare LF line ends",
         "--XyZ\nContent-Disposition: form-data; name=\"a\"\n\n1\n--XyZ\n"
         "Content-Disposition: form-data; name=\"b\"\n\n2\n--XyZ--\n",
         {{"a", "1"}, {"b", "2"}}},
        {"padding after a delimiter",
         "--XyZ  \r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--",
         {{"a", "1"}}},
        {"cut off: the unfinished part is dropped",
         part("form-data; name=\"a\"", "1") + "--XyZ\r\nContent-Disposition: form-data; "
                                              "name=\"b\"\r\n\r\nhalf a val",
         {{"a", "1"}, {"b", std::nullopt}}},
        {"cut off inside the closing delimiter",
         part("form-data; name=\"a\"", "1") + "--XyZ",
         {{"a", "1"}}},
        {"nothing after the closing delimiter counts",
         part("form-data; name=\"a\"", "1") + end + part("form-data; name=\"b\"", "2") + end,
         {{"a", "1"}, {"b", std::nullopt}}},
        {"no delimiter at all",
         "Content-Disposition: form-data; name=\"a\"\r\n\r\n1",
         {{"a", std::nullopt}}},
        {"empty body", "", {{"a", std::nullopt}}},
    };
    for (const auto& c : cases) {
        Vars vars;
        webform_internal::parse_multipart(c.body, "XyZ", vars);
        expect_vars(vars, c.expected, c.what);
    }
}

TEST(ParseRequest, MultipartBodyBeforeQuery)
{
    std::string body = part("form-data; name=\"a\"", "body") + "--XyZ--\r\n";
    // Unlike the table above, this goes the whole way: the boundary comes from the content type,
    // and the body's a is stored before the query string's.
    PostResult r = post("multipart/form-data; boundary=XyZ", std::to_string(body.size()).c_str(),
                        body, "a=query&b=q");
    expect_vars(r.vars, {{"a", "body"}, {"b", "q"}}, "multipart");
    EXPECT_EQ(r.log, "");
}

// The process-wide path: environment and the real standard input, parsed once.
namespace {

// Ends a death test's child with the result as its exit code. _Exit skips exit handlers and static
// destructors, which belong to the parent's test run; the message still gets out because stderr is
// not buffered.
[[noreturn]] void child_checks(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::_Exit(1);
    }
    std::_Exit(0);
}

} // namespace

TEST(GetVarDeathTest, ReadsEnvironmentAndStdinOnce)
{
    // The child has its own environment and descriptors, so setenv and dup2 on fd 0 do not reach
    // other tests. The body is 16 bytes, as announced. Lookups need the exact prefix FORM_ and a
    // name after it. Changing QUERY_STRING after the first get_var must have no effect, since the
    // request is parsed once and kept.
    EXPECT_EXIT(
        {
            setenv("REQUEST_METHOD", "POST", 1);
            setenv("CONTENT_TYPE", urlencoded, 1);
            setenv("CONTENT_LENGTH", "16", 1);
            setenv("QUERY_STRING", "a=query&b=q+1", 1);
            int fd = file_with("a=body&sbm=1&x=%");
            dup2(fd, 0);
            bool ok = get_var("FORM_a") == "body" && get_var("FORM_b") == "q 1" &&
                      get_var("FORM_sbm") == "1" && get_var("FORM_x") == "%" &&
                      get_var("a").empty() && get_var("FORM_").empty() &&
                      get_var("form_a").empty() && get_var("FORM_missing").empty();
            setenv("QUERY_STRING", "b=changed", 1);
            ok = ok && get_var("FORM_b") == "q 1";
            child_checks(ok, "get_var values");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GetVarDeathTest, ClosedStdinNeitherHangsNorCrashes)
{
    // Two things must hold: exit code 0, and "0 of 10" in the child's stderr. FORM_b is empty
    // although the query string sets it, because get_var returns nothing from a refused request.
    EXPECT_EXIT(
        {
            setenv("REQUEST_METHOD", "POST", 1);
            setenv("CONTENT_TYPE", urlencoded, 1);
            setenv("CONTENT_LENGTH", "10", 1);
            setenv("QUERY_STRING", "b=q", 1);
            close(0);
            child_checks(get_var("FORM_a").empty() && get_var("FORM_b").empty() &&
                             request_refusal() == Refusal::incomplete,
                         "closed stdin");
        },
        ::testing::ExitedWithCode(0), "0 of 10");
}

TEST(GetVar, RefusedRequestReadsAsEmpty)
{
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "del=0&sbm=1", 1);
    // This test runs in the test process itself, where a request may already have been parsed. The
    // reset has to come after setenv and before the first lookup, so that the lookup parses the
    // new environment.
    webform_internal::reset_request();
    {
        StderrCapture err;
        // This call triggers the parse, so it has to happen while the capture is alive for the
        // logged line to be counted.
        EXPECT_EQ(request_refusal(), Refusal::not_post);
        EXPECT_EQ(count_lines(err.text()), 1);
    }
    // The value sent with a refused request is hidden from get_var and can be had through
    // refused_var, which wants the same FORM_ prefix.
    EXPECT_EQ(get_var("FORM_del"), "");
    EXPECT_EQ(refused_var("FORM_del"), "0");
    EXPECT_EQ(refused_var("FORM_sbm"), "1");
    EXPECT_EQ(refused_var("del"), "");

    // The same query string sent by POST with an empty body is accepted, and the two lookups
    // change places: get_var has the value and refused_var is empty.
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_LENGTH", "0", 1);
    webform_internal::reset_request();
    EXPECT_EQ(request_refusal(), Refusal::none);
    EXPECT_EQ(get_var("FORM_del"), "0");
    EXPECT_EQ(refused_var("FORM_del"), "");
    for (const char* name : {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH"})
        unsetenv(name);
    // The parsed request outlives the variables it came from. Without this reset, later lookups in
    // this process would still see del and sbm.
    webform_internal::reset_request();
}
