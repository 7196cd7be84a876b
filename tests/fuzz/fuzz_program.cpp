// The whole request in one process: dispatch, the action and the page, run
// as a request runs them, on a configuration of the input's own in a fresh
// directory. Every run checks what must hold whatever came in; a failed
// check prints the request and the response and aborts.
#include "../read_all.h"
#include "cgi_runner.h"
#include "dispatch.h"
#include "globals.h"
#include "page_markup.h"
#include "program_input.h"
#include "uci_format.h"
#include "webform.h"
#include "webform_internal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char* const RESPONSE_START = "Content-Type: text/html; charset=UTF-8\nPragma: no-cache\n\n";
const char* const DOCTYPE = "<!DOCTYPE html>\n";
const char* const RESPONSE_END = "</body></html>";
const char* const HEADING = "<h2 style=\"margin-bottom:0.5em;\">@TR<<USB Modem Configuration>>";
const size_t MAX_RESPONSE = 200 * 1024;

// fsync of a regular file number sync_to_fail (from 1) fails; 0: none.
int sync_to_fail;
int syncs;

} // namespace

// Stands in for the C library's, so a run can meet a disk that fills up
// while the store writes.
extern "C" int fsync(int fd)
{
    struct stat st;
    if (sync_to_fail > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ++syncs == sync_to_fail) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

struct Process {
    std::string tmp_root; // a tmpfs when there is one: the store syncs every write
    int report_fd = -1;   // the real standard error, for sanitizer reports
    int out_read = -1;    // the response arrives here
    int err_file = -1;    // the program's standard error, kept per run
    FixedMarkup* fixed = nullptr;
} proc;

void die(const char* what)
{
    std::perror(what);
    std::abort();
}

void write_file(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        die(path.c_str());
    close(fd);
}

// Every file in dir, hidden ones too, by name.
std::map<std::string, std::string> dir_files(const std::string& dir)
{
    std::map<std::string, std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            files[name] = read_file(dir + "/" + name);
        }
        closedir(d);
    }
    return files;
}

// The package without the lines that keep it from parsing.
std::string salvaged(std::string text)
{
    uci_fmt::Package pkg;
    uci_fmt::ParseError err;
    for (int tries = 0; !uci_fmt::parse(text, pkg, err); ++tries) {
        size_t start = 0;
        for (size_t line = 1; line < err.line && start != std::string::npos; ++line) {
            start = text.find('\n', start);
            start += start == std::string::npos ? 0 : 1;
        }
        if (tries == 100 || start == std::string::npos)
            return "";
        const size_t end = text.find('\n', start);
        text.erase(start, end == std::string::npos ? std::string::npos : end - start + 1);
        pkg = uci_fmt::Package();
    }
    return text;
}

struct PackageState {
    bool exists = false;
    bool parsed = false; // exists and parses (an absent package loads as empty)
    std::string text;
    uci_fmt::Package pkg;
};

std::map<std::string, PackageState> packages_of(const std::map<std::string, std::string>& files)
{
    std::map<std::string, PackageState> out;
    for (const char* name : PACKAGES) {
        PackageState& s = out[name];
        auto it = files.find(name);
        if (it == files.end())
            continue;
        s.exists = true;
        s.text = it->second;
        uci_fmt::ParseError err;
        s.parsed = uci_fmt::parse(s.text, s.pkg, err);
    }
    return out;
}

bool loads(const PackageState& s)
{
    return !s.exists || s.parsed;
}

using Sections = std::vector<uci_fmt::Section>;

// The first section of that name, as the store finds it.
const uci_fmt::Section* section_of(const Sections& sections, std::string_view name)
{
    for (const uci_fmt::Section& sec : sections)
        if (sec.name == name)
            return &sec;
    return nullptr;
}

// The option as the store reads it: a list's items joined by one space.
std::string option_of(const PackageState& s, const std::string& section, const std::string& option)
{
    const uci_fmt::Section* sec = section_of(s.pkg.sections, section);
    if (!sec)
        return "";
    for (const uci_fmt::Option& opt : sec->options) {
        if (opt.name != option)
            continue;
        if (!opt.is_list)
            return std::string(opt.value);
        std::string out;
        for (size_t i = 0; i < opt.values.size(); ++i)
            out += (i ? " " : "") + std::string(opt.values[i]);
        return out;
    }
    return "";
}

bool has_section(const PackageState& s, const std::string& name)
{
    return section_of(s.pkg.sections, name) != nullptr;
}

// The provider count when usb_modems is sound: a count from 0 to 10 (absent
// reads 0) and exactly the sections usb_modem0 to usb_modem<count-1>;
// -1 when it is not.
int sound_count(const PackageState& s)
{
    if (!loads(s))
        return -1;
    const std::string text = option_of(s, "common_settings", "modems_count");
    int count = 0;
    if (!text.empty()) {
        if (text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos ||
            (text.size() > 1 && text[0] == '0'))
            return -1;
        count = std::atoi(text.c_str());
        if (count > 10)
            return -1;
    }
    int numbered = 0;
    for (const auto& sec : s.pkg.sections) {
        if (sec.name.compare(0, 9, "usb_modem") != 0 || sec.name.size() == 9)
            continue;
        const std::string n(sec.name.substr(9));
        if (n.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if ((n.size() > 1 && n[0] == '0') || n.size() > 2 || std::atoi(n.c_str()) >= count)
            return -1;
        ++numbered;
    }
    return numbered == count ? count : -1;
}

// What one run saw: the request as decoded and the program's output.
struct Run {
    const ProgramInput* in;
    std::string response;
    std::string errors;
    std::map<std::string, PackageState> before, after;
    std::map<std::string, std::string> files_after;
};

std::string quoted(const std::string& text, size_t limit)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            out += "\\n\"\n  \"";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X\"\"", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out + (text.size() > limit ? "\" (cut)" : "\"");
}

[[noreturn]] void fail(const Run& run, const char* invariant, const std::string& detail = "")
{
    std::fprintf(stderr, "\n==== whole-request invariant failed: %s\n%s\n", invariant,
                 detail.c_str());
    std::fprintf(stderr, "---- request\n");
    for (const auto& [name, value] : run.in->vars)
        std::fprintf(stderr, "%s=%s\n", name.c_str(), quoted(value, 2000).c_str());
    if (run.in->body)
        std::fprintf(stderr, "body: %s\n", quoted(*run.in->body, 4000).c_str());
    if (run.in->fail_sync)
        std::fprintf(stderr, "fsync number %d fails\n", run.in->fail_sync);
    for (const auto& [name, s] : run.before)
        std::fprintf(stderr, "---- %s before (%s)\n%s\n", name.c_str(),
                     !s.exists  ? "absent"
                     : s.parsed ? "parses"
                                : "damaged",
                     s.text.c_str());
    for (const auto& [name, s] : run.after)
        if (s.text != run.before.at(name).text || s.exists != run.before.at(name).exists)
            std::fprintf(stderr, "---- %s after\n%s\n", name.c_str(), s.text.c_str());
    std::fprintf(stderr, "---- standard error\n%s---- response (%zu bytes)\n%s\n====\n",
                 run.errors.c_str(), run.response.size(), run.response.substr(0, 20000).c_str());
    std::abort();
}

void check_response(const Run& run, int status)
{
    const std::string& r = run.response;
    if (status != 0)
        fail(run, "the request returns 0", std::to_string(status));
    if (r.size() >= MAX_RESPONSE)
        fail(run, "the response stays under 200 KB", std::to_string(r.size()));
    if (r.compare(0, std::strlen(RESPONSE_START), RESPONSE_START) != 0)
        fail(run, "the response starts with the program's two header lines");
    const size_t end = r.find(RESPONSE_END);
    if (r.find(DOCTYPE, 1) != std::strlen(RESPONSE_START) ||
        r.find(DOCTYPE, std::strlen(RESPONSE_START) + 1) != std::string::npos ||
        end == std::string::npos || end + std::strlen(RESPONSE_END) != r.size())
        fail(run, "the response is one document ending in </body></html>");
    const std::string foreign = proc.fixed->foreign(r);
    if (!foreign.empty())
        fail(run, "the page holds only the golden pages' markup", foreign);
}

// Outside usb_modems only network.common_settings.provider_3G may change.
void check_packages(const Run& run)
{
    for (const char* name : PACKAGES) {
        const PackageState& b = run.before.at(name);
        const PackageState& a = run.after.at(name);
        if (a.exists == b.exists && a.text == b.text)
            continue;
        if (!a.parsed)
            fail(run, "a changed package parses", name);
        if (!loads(b))
            fail(run, "a damaged package stays untouched", name);
        if (std::string(name) == "usb_modems")
            continue;
        Sections x = a.pkg.sections, y = b.pkg.sections;
        for (Sections* p : {&x, &y})
            for (uci_fmt::Section& sec : *p)
                if (sec.name == "common_settings")
                    std::erase_if(sec.options,
                                  [](const uci_fmt::Option& o) { return o.name == "provider_3G"; });
        // A section made to hold the active name, and nothing else.
        if (!has_section(b, "common_settings"))
            std::erase_if(x, [](const uci_fmt::Section& sec) {
                return sec.name == "common_settings" && sec.options.empty();
            });
        if (x != y)
            fail(run, "outside usb_modems only network.common_settings.provider_3G changes", name);
    }
    for (const auto& [file, text] : run.files_after) {
        bool known = false;
        for (const char* name : PACKAGES)
            known = known || file == name || file == std::string(".") + name + ".lock";
        if (!known)
            fail(run, "no file is left besides the packages and their locks", file);
    }
    const int before = sound_count(run.before.at("usb_modems"));
    const int after = sound_count(run.after.at("usb_modems"));
    if (before >= 0 && (after < 0 || after - before > 1 || before - after > 1))
        fail(run, "a sound provider list stays dense, its count matching, one step at most",
             std::to_string(before) + " -> " + std::to_string(after));
}

std::string flag(const std::string& v)
{
    return v.empty() || v == "0" ? "0" : "1";
}

// "Settings saved" after a save: the submitted provider is what is stored.
// Returns its section.
std::string check_saved_values(const Run& run)
{
    const PackageState& modems = run.after.at("usb_modems");
    // The number the closing script hands the editor: the saved provider's.
    const std::string key = "set_value('usb_modem_num', '";
    const size_t at = run.response.find(key);
    if (at == std::string::npos)
        fail(run, "saved means stored: the page names the saved provider's number");
    const size_t from = at + key.size();
    const std::string section = "usb_modem" +
                                run.response.substr(from, run.response.find('\'', from) - from);
    if (!has_section(modems, section))
        fail(run, "saved means stored: the provider's section exists", section);
    const auto expect = [&](const char* option, const std::string& want) {
        const std::string got = option_of(modems, section, option);
        if (got != want)
            fail(run, "saved means stored: each submitted value",
                 std::string(option) + ": stored " + quoted(got, 200) + ", sent " +
                     quoted(want, 200));
    };
    const std::string name = get_var("FORM_provider_3G");
    const std::string protocol = get_var("FORM_usb_protocol");
    expect("provider_3G", name);
    expect("usb_protocol", protocol);
    for (const char* f : {"web_from_usb", "telnet_from_usb", "ftp_from_usb", "ssh_from_usb"})
        expect(f, flag(get_var(std::string("FORM_") + f)));
    if (protocol == "PPPoE") {
        for (const char* f :
             {"pppoe_user", "pppoe_sname", "pppoe_mtu", "additional_params", "called_number"})
            expect(f, get_var(std::string("FORM_") + f));
        if (!get_var("FORM_pppoe_psw_encrypted_changed").empty())
            expect("pppoe_psw_encrypted", get_var("FORM_pppoe_psw_encrypted"));
    }
    const std::string active = option_of(run.after.at("network"), "common_settings", "provider_3G");
    if ((flag(get_var("FORM_active_provider")) == "1") != (active == name))
        fail(run, "saved means stored: the active name follows the box", quoted(active, 200));
    return section;
}

// usb_modems without common_settings and the section named skip, if any.
Sections providers_besides(const PackageState& s, const std::string& skip)
{
    Sections sections = s.pkg.sections;
    std::erase_if(sections, [&](const uci_fmt::Section& sec) {
        return sec.name == "common_settings" || (!skip.empty() && sec.name == skip);
    });
    return sections;
}

// A save leaves every other provider as it was; a delete in a sound list
// moves the ones above the deleted one down by one number, unchanged.
void check_others_kept(const Run& run, const std::string& saved_section)
{
    const PackageState& before = run.before.at("usb_modems");
    const PackageState& after = run.after.at("usb_modems");
    if (!saved_section.empty()) {
        if (providers_besides(before, saved_section) != providers_besides(after, saved_section))
            fail(run, "a save changes no other provider");
        return;
    }
    if (sound_count(before) < 0)
        return;
    const std::string num = get_var("FORM_del");
    const int deleted = std::atoi(num.c_str());
    Sections want = providers_besides(before, "usb_modem" + num);
    std::deque<std::string> names; // what the renamed sections' views point at
    for (uci_fmt::Section& sec : want) {
        const std::string n(sec.name.substr(std::min<size_t>(9, sec.name.size())));
        if (sec.name.compare(0, 9, "usb_modem") == 0 && !n.empty() &&
            n.find_first_not_of("0123456789") == std::string::npos &&
            std::atoi(n.c_str()) > deleted)
            sec.name = names.emplace_back("usb_modem" + std::to_string(std::atoi(n.c_str()) - 1));
    }
    if (want != providers_besides(after, ""))
        fail(run, "a delete moves the providers above it down, unchanged");
}

void check_heading(const Run& run)
{
    const std::string& r = run.response;
    const bool saved = r.find(HEADING + std::string(": @TR<<Settings saved>></h2>")) !=
                       std::string::npos;
    bool changed = false;
    for (const char* name : {"network", "usb_modems"}) {
        const PackageState& b = run.before.at(name);
        const PackageState& a = run.after.at(name);
        changed = changed || a.exists != b.exists || a.text != b.text;
    }
    if (changed && !saved)
        fail(run, "nothing is written unless the page says saved");
    if (!saved)
        return;
    if (!loads(run.before.at("network")) || !loads(run.before.at("usb_modems")))
        fail(run, "never saved when a package failed to load");
    if (!get_var("FORM_del").empty()) {
        const int before = sound_count(run.before.at("usb_modems"));
        const int after = sound_count(run.after.at("usb_modems"));
        if (before >= 0 && after != before - 1)
            fail(run, "a delete that says saved removed one provider");
        check_others_kept(run, "");
    } else if (!get_var("FORM_sbm").empty()) {
        check_others_kept(run, check_saved_values(run));
    } else {
        fail(run, "saved only after a save or a delete");
    }
}

void reset_process_state()
{
    SAVE.clear();
    ERROR.clear();
    scripts.clear();
    uci = nullptr;
    webform_internal::reset_request();
    webform_internal::reset_output();
    webform_internal::reset_form_state();
}

// Standard input holding body, as a web server hands it over.
void set_stdin(const std::string& body)
{
    const int fd = memfd_create("body", MFD_CLOEXEC);
    if (fd < 0 || write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size()) ||
        lseek(fd, 0, SEEK_SET) != 0 || dup2(fd, 0) < 0)
        die("stdin");
    close(fd);
}

// setenv keeps a copy of every value ever set, a leak per run that makes
// libFuzzer look for leaks after every input; putenv uses these instead.
std::map<std::string, std::string> env_slots;

// The variable leaves the environment before its slot changes: putenv finds
// the entry it replaces by reading its text, and a freed one no longer reads
// as the name (the allocator writes into freed blocks), so it would stay in
// the environment for good, to turn up in a later run's getenv once its
// memory is handed out again.
void put_env(const std::string& name, const std::string& value)
{
    unsetenv(name.c_str());
    std::string& slot = env_slots[name];
    slot = name + "=" + value;
    putenv(slot.data());
}

void set_environment(const std::string& dir, const ProgramInput& in)
{
    for (const char* name : REQUEST_VARIABLES)
        unsetenv(name);
    for (const auto& [name, value] : in.vars)
        put_env(name, value);
    put_env("UCI_CONFIG_DIR", dir);
    // A stale entry shows only when its memory is reused and happens to
    // read as a variable the program asks for; caught here, it is caught at
    // the run that left it.
    for (char** e = environ; *e != nullptr; ++e)
        if (__asan_address_is_poisoned(*e)) {
            std::fprintf(stderr, "the environment holds freed memory at entry %d\n",
                         static_cast<int>(e - environ));
            __asan_describe_address(*e);
            std::abort();
        }
}

std::string temp_root()
{
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

} // namespace

// Every run frees a few hundred KB of page and package text; the default
// quarantine of freed memory (256 MB) makes a long run grow past 1 GB.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    proc.tmp_root = temp_root();
    proc.fixed = new FixedMarkup(GOLDEN_DIR);
    // Sanitizer reports must get out while the program's own standard
    // error goes to a file.
    proc.report_fd = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(proc.report_fd)));
    proc.err_file = memfd_create("stderr", MFD_CLOEXEC);
    // The response goes into a pipe that holds more than any response may
    // be; a longer one fails to write and the check sees it cut short.
    int p[2];
    if (proc.err_file < 0 || pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0 ||
        fcntl(p[1], F_SETPIPE_SZ, 1024 * 1024) < 0 || dup2(p[1], 1) < 0)
        die("fuzz_program setup");
    close(p[1]);
    proc.out_read = p[0];
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ProgramInput in = decode_input(
        std::string_view(reinterpret_cast<const char*>(data), size));
    std::string dir = proc.tmp_root + "/fuzz-program-XXXXXX";
    if (!mkdtemp(dir.data()))
        die("mkdtemp");
    for (const auto& [name, text] : in.packages)
        write_file(dir + "/" + name, in.raw.count(name) ? text : salvaged(text));

    Run run;
    run.in = &in;
    run.before = packages_of(dir_files(dir));
    set_environment(dir, in);
    set_stdin(in.body ? *in.body : "");
    reset_process_state();

    if (ftruncate(proc.err_file, 0) != 0 || lseek(proc.err_file, 0, SEEK_SET) != 0)
        die("stderr file");
    dup2(proc.err_file, 2);
    syncs = 0;
    sync_to_fail = in.fail_sync;
    const int status = handle_request();
    flush_out();
    sync_to_fail = 0;
    dup2(proc.report_fd, 2);

    run.response = read_all(proc.out_read);
    lseek(proc.err_file, 0, SEEK_SET);
    run.errors = read_all(proc.err_file);
    run.files_after = dir_files(dir);
    run.after = packages_of(run.files_after);
    remove_dir(dir);

    check_response(run, status);
    check_packages(run);
    check_heading(run);
    return 0;
}
