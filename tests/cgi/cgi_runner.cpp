// Runs the built program in a child with a CGI environment and a copy of a
// fixture configuration, and reads back its response and files.
#include "cgi_runner.h"

#include "emulator.h"
#include "read_all.h"
#include "url_encode.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// An existing file is truncated and rewritten, so a golden page that gets shorter keeps no old
// tail. The text goes out byte for byte. A short write aborts the run, because a half-written
// fixture or golden page would make later comparisons misleading.
void write_file(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        abort();
    close(fd);
}

// Sanitizer settings reach the program; nothing else of this environment.
std::vector<std::string> cgi_environment(const std::string& config_dir,
                                         const std::vector<std::string>& vars)
{
    std::vector<std::string> env = vars;
    env.push_back("UCI_CONFIG_DIR=" + config_dir);
    // A variable that is unset here is left out instead of being passed on empty.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(name))
            env.push_back(std::string(name) + "=" + v);
    return env;
}

} // namespace

Response run_cgi(const std::string& config_dir, const std::string& method, const std::string& query,
                 const std::string& body)
{
    std::vector<std::string> vars = {
        "GATEWAY_INTERFACE=CGI/1.1",
        "SERVER_PROTOCOL=HTTP/1.1",
        "SCRIPT_NAME=/cgi-bin/network-usb-modems.cgi",
        "REQUEST_METHOD=" + method,
        "QUERY_STRING=" + query,
    };
    if (method == "POST") {
        vars.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
        // Counts the bytes of the encoded body: "sbm=1&del=" gives 10.
        vars.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    } else {
        vars.push_back("CONTENT_LENGTH=0");
    }
    return run_cgi_env(config_dir, vars, body);
}

Response run_cgi_env(const std::string& config_dir, const std::vector<std::string>& vars,
                     const std::string& input)
{
    Response r;
    // The pointers in envp borrow the strings of env, so env must stay alive and unchanged until
    // the fork.
    const std::vector<std::string> env = cgi_environment(config_dir, vars);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> words = built_program_argv(cgi_program());
    std::vector<char*> argv = exec_argv(words);

    int in[2], out[2], err[2];
    // Close-on-exec: a child started at the same time by another thread must
    // not hold these pipes open.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return r;
    // A program that exits without reading its input would otherwise kill the test with SIGPIPE;
    // now the write fails and the loop below closes the pipe. The setting holds for the whole
    // process, and the child inherits it through execve.
    signal(SIGPIPE, SIG_IGN);
    // Other threads may be running at the fork, so the argument and environment arrays are built
    // beforehand and the child makes just async-signal-safe calls.
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the parent's exit handlers and buffered output, which the child has copies
        // of. A program that cannot be executed therefore shows up as status 127, not -1.
        _exit(127);
    }
    // The parent must drop the child's ends: while it held out[1] or err[1] itself, reading would
    // never reach end of file and the loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    size_t sent = 0;
    // With nothing to send, the program sees end of input at once. poll skips a negative
    // descriptor and reports no events for it, so the third entry stays idle.
    if (input.empty())
        close(in[1]), in[1] = -1;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int open_reads = 2;
    // Runs until both output and error reach end of file, whether or not the input was sent in
    // full. The 30 seconds apply to one wait without any event, not to the whole run; on a timeout
    // what was read so far is kept.
    while (open_reads > 0) {
        if (poll(fds, 3, 30000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: a closed, drained pipe may report that alone, and the read
            // returning 0 is what ends this stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[8192];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_reads;
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(fds[2].fd, input.data() + sent, input.size() - sent);
            if (n > 0)
                sent += static_cast<size_t>(n);
            // Closing after the last byte gives the program its end of input. A failed write, as
            // when the program has closed its input, ends the sending as well.
            if (n <= 0 || sent == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal has no exit status, so r.status keeps its -1.
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

RunningCgi start_cgi(const std::string& config_dir, const std::vector<std::string>& vars)
{
    RunningCgi run;
    const std::vector<std::string> env = cgi_environment(config_dir, vars);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> words = built_program_argv(cgi_program());
    std::vector<char*> argv = exec_argv(words);

    const char* tmp = getenv("TMPDIR");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/cgi-run-XXXXXX";
    // Output goes to files, not pipes: nobody reads while the caller feeds the input, and a full
    // pipe would stall the program. mkostemp replaces the XXXXXX in place, so each path needs its
    // own copy of the template.
    run.out_path = base;
    run.err_path = base;
    const int out = mkostemp(run.out_path.data(), O_CLOEXEC);
    const int err = mkostemp(run.err_path.data(), O_CLOEXEC);
    int in[2];
    if (out < 0 || err < 0 || pipe2(in, O_CLOEXEC) != 0)
        return run;
    signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out);
    close(err);
    run.pid = pid;
    run.input = in[1];
    return run;
}

Response finish_cgi(RunningCgi& run)
{
    Response r;
    // Must come before waitpid: a program that reads to end of input would otherwise wait for the
    // caller while the caller waits for it.
    if (run.input >= 0)
        close(run.input);
    run.input = -1;
    int status = 0;
    // The check of pid matters, since waitpid with -1 would collect some other child of this
    // process.
    if (run.pid > 0 && waitpid(run.pid, &status, 0) == run.pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = read_file(run.out_path);
    r.err = read_file(run.err_path);
    unlink(run.out_path.c_str());
    unlink(run.err_path.c_str());
    return r;
}

std::string golden_difference(const std::string& path, const std::string& response)
{
    const char* update = getenv("CGI_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        write_file(path, response);
        return "";
    }
    return first_difference(read_file(path), response);
}

namespace {
// Empty means the built program. A forked child works on its own copy, so a choice made there does
// not reach the parent.
std::string chosen_program;
} // namespace

std::string cgi_program()
{
    return chosen_program.empty() ? CGI_PROGRAM : chosen_program;
}

void use_program(const std::string& program)
{
    chosen_program = program;
}

std::string copy_config(const std::string& from, const std::string& parent)
{
    const char* tmp = getenv("TMPDIR");
    std::string templ = (!parent.empty() ? parent : std::string(tmp && *tmp ? tmp : "/tmp")) +
                        "/cgi-test-XXXXXX";
    // mkdtemp writes the unique name into templ, which is then the path returned.
    if (!mkdtemp(templ.data()))
        abort();
    if (!from.empty())
        for (const std::string& name : visible_files(from))
            write_file(templ + "/" + name, read_file(from + "/" + name));
    return templ;
}

void remove_dir(const std::string& dir)
{
    if (DIR* d = opendir(dir.c_str())) {
        // Names with a leading dot are removed too, unlike in visible_files, because rmdir needs
        // an empty directory.
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

std::vector<std::string> visible_files(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets tests compare two directories' lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    // The marker contains the path, so comparing a missing file with real content fails and says
    // which file was absent.
    if (fd < 0)
        return "<missing " + path + ">";
    std::string text = read_all(fd);
    close(fd);
    return text;
}

std::string warning(const std::string& out)
{
    const std::string open = "<h3 class=\"warning\">";
    const size_t at = out.find(open);
    if (at == std::string::npos)
        return "<none>";
    const size_t start = at + open.size();
    // Without a closing tag the length exceeds the text, and substr returns everything up to the
    // end.
    return out.substr(start, out.find("</h3>\n", start) - start);
}

std::string first_difference(const std::string& want, const std::string& got)
{
    if (want == got)
        return "";
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at])
        ++at;
    // The search starts before the differing byte, so a differing newline belongs to the line it
    // ends. For "ab\ncd\n" against "ab\ncX\n", at is 4, the newline is found at 2, from is 3 and
    // the line is 2.
    const size_t line_start = want.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = line_start == std::string::npos ? 0 : line_start + 1;
    const int line = static_cast<int>(
                         std::count(want.begin(), want.begin() + static_cast<long>(from), '\n')) +
                     1;
    // Both texts agree before at, so from starts the same line in each. A text that stops there
    // gives "<end>": "ab\n" does against "ab\ncd\n".
    auto line_of = [from](const std::string& text) {
        if (from >= text.size())
            return std::string("<end>");
        size_t end = text.find('\n', from);
        return text.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
    };
    return "first difference at byte " + std::to_string(at) + ", line " + std::to_string(line) +
           " (sizes " + std::to_string(want.size()) + " / " + std::to_string(got.size()) +
           ")\n  want: " + line_of(want) + "\n  got:  " + line_of(got);
}

std::string form_body(const Fields& fields)
{
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        // Names are written as they are, so they must need no encoding; values are encoded. Order,
        // repeated names and empty values are kept: sbm "1" and del "" give "sbm=1&del=".
        body += name + "=" + url_encode(value);
    }
    return body;
}

Fields northwind_edited(const Fields& changes)
{
    Fields f = {{"sbm", "1"},
                {"del", ""},
                {"usb_modem_num", "0"},
                {"provider_3G", "Northwind"},
                {"active_provider", "1"},
                {"usb_protocol", "PPPoE"},
                {"pppoe_user", "nw-user"},
                {"pppoe_psw_encrypted", "******"},
                {"pppoe_psw_encrypted_changed", ""},
                {"pppoe_sname", "NW"},
                {"pppoe_mtu", "1492"},
                {"additional_params", "noipdefault usepeerdns"},
                {"called_number", "*99#"},
                {"web_from_usb", "1"},
                {"ssh_from_usb", "1"}};
    for (const auto& change : changes) {
        auto it = std::find_if(f.begin(), f.end(),
                               [&](const auto& p) { return p.first == change.first; });
        // Tested first so that the marker itself is never sent as a value; unticking an absent
        // field does nothing. Otherwise a known field keeps its place with the new value, and a
        // new one such as telnet_from_usb goes to the end.
        if (change.second == "<unticked>") {
            if (it != f.end())
                f.erase(it);
        } else if (it != f.end())
            it->second = change.second;
        else
            f.push_back(change);
    }
    return f;
}
