// Translation filter of the administration pages.
//
//   translate PROGRAM [ARG...]   runs PROGRAM as the CGI (standard input,
//                                environment and standard error shared) and
//                                filters its standard output; exits with its
//                                status
//   translate                    filters standard input
//
// A program's response header, up to the first empty line, passes
// untouched; standard input is all body. In the body every @TR<<text>>
// becomes the catalog's translation of text, or text itself;
// @TR<<key#default>> becomes the translation of key, or default (unless the
// catalog lists the whole text, '#' included, as one entry).
//
// The catalog is the gettext file $TULVO_PO_DIR/$TULVO_LANG.po (language
// "en" and the directory PO_DIR when unset). Translations land inside
// quoted attributes and single-quoted script strings, so one holding
// ' " < > & \ or a control character is refused with one line on standard
// error, and the untranslated text is used.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#ifndef PO_DIR
#define PO_DIR "/usr/share/tulvo/po"
#endif

extern char** environ;

namespace {

using Catalog = std::unordered_map<std::string, std::string>;

void complain(const std::string& line)
{
    std::string msg = "translate: " + line + "\n";
    if (write(2, msg.data(), msg.size()) < 0) {
        // Nothing left to tell anyone.
    }
}

bool read_fd(int fd, std::string& out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (n == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}

bool write_all(std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(1, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// --- Catalog ------------------------------------------------------------------

// The body of a quoted .po string, C escapes decoded. False when the line
// is not one quoted string.
bool po_string(std::string_view s, std::string& out)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return false;
    s = s.substr(1, s.size() - 2);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"')
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == s.size())
            return false;
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

bool breaks_page(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || std::strchr("'\"<>&\\", c))
            return true;
    return false;
}

std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    return out;
}

struct Entry {
    std::string msgctxt, msgid, msgstr;
    bool fuzzy = false, has_ctxt = false;
    int line = 0;
};

struct Loader {
    std::string file;
    Catalog& catalog;
    bool utf8 = true;

    void add(const Entry& e)
    {
        if (e.msgid.empty()) {  // the header entry
            std::string h = e.msgstr;
            for (auto& c : h)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t at = h.find("charset=");
            if (at != std::string::npos && h.compare(at + 8, 5, "utf-8") != 0)
                utf8 = false;
            return;
        }
        if (e.has_ctxt)
            return;
        // An entry without a usable translation still names a known text.
        if (e.fuzzy) {
            catalog[e.msgid].clear();
            return;
        }
        if (breaks_page(e.msgstr)) {
            complain(file + ":" + std::to_string(e.line) + ": translation of \"" +
                     printable(e.msgid) +
                     "\" refused: it holds ' \" < > & \\ or a control character "
                     "(use typographic quotes); the untranslated text is used");
            catalog[e.msgid].clear();
            return;
        }
        catalog[e.msgid] = e.msgstr;
    }
};

// Reads msgid / msgstr pairs (continuation lines, comments, the fuzzy flag;
// contexts and plural forms beyond msgstr[0] are not used by the pages).
bool load_catalog(const std::string& file, Catalog& catalog)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    bool ok = read_fd(fd, text);
    close(fd);
    if (!ok)
        return false;

    Loader loader{file, catalog};
    Entry e;
    std::string* target = nullptr;  // where continuation lines go
    bool fuzzy_next = false, bad = false;
    size_t pos = 0;
    int lineno = 0;
    auto finish = [&] {
        if (!e.msgid.empty() || e.line)
            if (!bad)
                loader.add(e);
        e = Entry{};
        bad = false;
        target = nullptr;
    };
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineno;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line == "\r") {
            continue;
        }
        if (line[0] == '#') {
            if (line.substr(0, 2) == "#," && line.find("fuzzy") != std::string_view::npos)
                fuzzy_next = true;
            continue;
        }
        auto keyword = [&](std::string_view kw) {
            return line.substr(0, kw.size()) == kw &&
                   (line.size() == kw.size() || line[kw.size()] == ' ' || line[kw.size()] == '\t');
        };
        std::string_view rest;
        if (keyword("msgctxt") || (keyword("msgid") && target != &e.msgctxt)) {
            // A new entry starts, unless msgid follows its own msgctxt.
            finish();
        }
        if (keyword("msgctxt")) {
            e.has_ctxt = true;
            target = &e.msgctxt;
            rest = line.substr(7);
        } else if (keyword("msgid")) {
            target = &e.msgid;
            rest = line.substr(5);
        } else if (keyword("msgid_plural")) {
            target = nullptr;
            continue;
        } else if (keyword("msgstr") || keyword("msgstr[0]")) {
            target = &e.msgstr;
            rest = line.substr(line[6] == '[' ? 9 : 6);
        } else if (line.substr(0, 7) == "msgstr[") {
            target = nullptr;  // further plural forms
            continue;
        } else if (line[0] == '"') {
            rest = line;
        } else {
            complain(file + ":" + std::to_string(lineno) + ": unreadable line ignored");
            bad = true;
            continue;
        }
        if (!e.line) {
            e.line = lineno;
            e.fuzzy = fuzzy_next;
            fuzzy_next = false;
        }
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        std::string piece;
        if (!po_string(rest, piece)) {
            complain(file + ":" + std::to_string(lineno) + ": unreadable string, entry ignored");
            bad = true;
            continue;
        }
        if (target)
            *target += piece;
    }
    finish();
    if (!loader.utf8) {
        complain(file + ": catalog is not UTF-8, not used");
        catalog.clear();
    }
    return true;
}

// Language codes name files: letters, digits, '_', '-', '@' and '.' only,
// never a path.
bool plain_language(const std::string& lang)
{
    if (lang.empty() || lang.size() > 32 || lang[0] == '.')
        return false;
    for (unsigned char c : lang)
        if (!std::isalnum(c) && !std::strchr("_-@.", c))
            return false;
    return true;
}

Catalog open_catalog()
{
    Catalog catalog;
    const char* lang_env = getenv("TULVO_LANG");
    const char* dir_env = getenv("TULVO_PO_DIR");
    std::string lang = lang_env && *lang_env ? lang_env : "en";
    std::string dir = dir_env && *dir_env ? dir_env : PO_DIR;
    if (!plain_language(lang)) {
        complain("language \"" + printable(lang) + "\" is no language code; texts left untranslated");
        return catalog;
    }
    std::string file = dir + "/" + lang + ".po";
    if (!load_catalog(file, catalog))
        complain("cannot read " + file + ": " + std::strerror(errno) +
                 "; texts left untranslated");
    return catalog;
}

// --- Filtering ------------------------------------------------------------------

// A text that the catalog knows as a whole is that entry, '#' and all;
// otherwise a '#' splits it into key and default.
std::string_view translation(const Catalog& catalog, std::string_view text)
{
    auto whole = catalog.find(std::string(text));
    if (whole != catalog.end())
        return whole->second.empty() ? text : std::string_view(whole->second);
    size_t hash = text.find('#');
    if (hash == std::string_view::npos)
        return text;
    auto it = catalog.find(std::string(text.substr(0, hash)));
    if (it == catalog.end() || it->second.empty())
        return text.substr(hash + 1);
    return it->second;
}

std::string translate_body(const Catalog& catalog, std::string_view body)
{
    static const std::string_view open = "@TR<<", close = ">>";
    std::string out;
    out.reserve(body.size());
    for (;;) {
        size_t start = body.find(open);
        size_t end = start == std::string_view::npos ? start : body.find(close, start + open.size());
        if (end == std::string_view::npos) {
            out.append(body);
            return out;
        }
        out.append(body.substr(0, start));
        out.append(translation(catalog, body.substr(start + open.size(), end - start - open.size())));
        body.remove_prefix(end + close.size());
    }
}

// Length of the header including its empty line; 0 when there is none.
size_t header_length(std::string_view response)
{
    for (size_t i = response.find('\n'); i != std::string_view::npos; i = response.find('\n', i + 1)) {
        if (i + 1 < response.size() && response[i + 1] == '\n')
            return i + 2;
        if (i + 2 < response.size() && response[i + 1] == '\r' && response[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

bool emit(const Catalog& catalog, std::string_view response, bool has_header)
{
    size_t head = has_header ? header_length(response) : 0;
    if (has_header && head == 0)  // cut short before the body: pass it on as it is
        return write_all(response);
    return write_all(response.substr(0, head)) &&
           write_all(translate_body(catalog, response.substr(head)));
}

// Runs the CGI with its standard output on a pipe and collects all of it.
int run_program(char** argv, std::string& output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        complain(std::string("pipe: ") + std::strerror(errno));
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        complain(std::string("cannot run ") + argv[0] + ": " + std::strerror(rc));
        return 127;
    }
    if (!read_fd(fds[0], output))
        complain(std::string("reading the program's output: ") + std::strerror(errno));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that went away is a failed write, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    std::string response;
    int status = 0;
    if (argc > 1) {
        status = run_program(argv + 1, response);
    } else if (!read_fd(0, response)) {
        complain(std::string("reading standard input: ") + std::strerror(errno));
        return 1;
    }
    Catalog catalog = open_catalog();
    if (!emit(catalog, response, argc > 1)) {
        complain(std::string("writing the page: ") + std::strerror(errno));
        return status ? status : 1;
    }
    return status;
}
