// Helpers of the program's unit tests: configuration texts, the store, requests
// run in a child, and reading back what was written.
#include "program_support.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "form_record.h"
#include "globals.h"
#include "read_all.h"
#include "sysio.h"
#include "uci.h"

namespace {

std::string quoted(const std::string& value)
{
    // Closes the quotes, adds an escaped quote and opens them again for each quote in the value:
    // it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : value)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

// The count is written as given, not checked against the providers, so a test can store a number
// that disagrees with the sections present. Sections are named by position from 0: usb_modem0,
// usb_modem1 and so on.
std::string usb_modems_text(const std::vector<StoredProvider>& providers, int count)
{
    std::string text = "\nconfig common_settings 'common_settings'\n";
    if (count >= 0)
        text += "\toption modems_count '" + std::to_string(count) + "'\n";
    for (size_t i = 0; i < providers.size(); ++i) {
        text += "\nconfig usb_modem 'usb_modem" + std::to_string(i) + "'\n";
        text += "\toption provider_3G " + quoted(providers[i].name) + "\n";
        for (const auto& [name, value] : providers[i].options)
            text += "\toption " + name + " " + quoted(value) + "\n";
    }
    return text + "\n";
}

std::string usb_modems_text(const std::vector<StoredProvider>& providers)
{
    return usb_modems_text(providers, static_cast<int>(providers.size()));
}

std::string network_text(const std::string& active)
{
    return "\nconfig common_settings 'common_settings'\n\toption provider_3G " + quoted(active) +
           "\n\n";
}

void ProgramTest::SetUp()
{
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so templ becomes
    // the real path only after the call.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/program-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    setenv("UCI_CONFIG_DIR", dir_.c_str(), 1);
    ERROR.clear();
    SAVE.clear();
}

void ProgramTest::TearDown()
{
    // Must come first: closing can still write files, which the listing below has to include.
    // rmdir then succeeds only on a directory emptied of everything, dot files too.
    close_store();
    for (const std::string& name : listing())
        unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
}

void ProgramTest::write_package(const std::string& package, const std::string& text)
{
    close_store();
    int fd = open((dir_ + "/" + package).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

std::string ProgramTest::read_package(const std::string& package) const
{
    // A package without a file gives a marker, so a test can tell it from an empty file, which
    // gives "".
    int fd = open((dir_ + "/" + package).c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    std::string text = read_all(fd);
    close(fd);
    return text;
}

std::vector<std::string> ProgramTest::listing() const
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    // readdir promises no order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void ProgramTest::open_store()
{
    // The old store keeps its locks until it is deleted, so it goes before a new one loads the
    // same packages.
    close_store();
    uci = new Uci();
    uci->load("network");
    uci->load("usb_modems");
}

void ProgramTest::close_store()
{
    // Deleting a null pointer does nothing, so closing twice, or with no store open, is fine.
    delete uci;
    uci = nullptr;
}

std::string ProgramTest::stored(const std::string& package, const std::string& section,
                                const std::string& option)
{
    // Closing first brings pending changes to the files, where the fresh store can read them.
    close_store();
    Uci store;
    return store.get(package, section, option);
}

std::string in_request(const std::string& query, const std::function<std::string()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe failed>";
    // Otherwise the child would inherit buffered output and could print it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // A POST with an empty body: only a POST may change anything.
        setenv("REQUEST_METHOD", "POST", 1);
        setenv("QUERY_STRING", query.c_str(), 1);
        setenv("CONTENT_LENGTH", "0", 1);
        unsetenv("CONTENT_TYPE");
        int devnull = open("/dev/null", O_RDONLY);
        // Reading the body finds end of file at once, in keeping with the zero CONTENT_LENGTH.
        dup2(devnull, 0);
        if (!sysio::write_all(fds[1], fn()))
            _exit(3);
        close(fds[1]);
        _exit(0);
    }
    // While the parent holds this end open, read_all below would never meet end of file.
    close(fds[1]);
    // Read before waiting: a child whose result overfills the pipe blocks until someone reads, and
    // waitpid would then never return.
    std::string result = read_all(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed>";
    return result;
}

std::string record_fields(const FORM_s& r)
{
    std::string out;
    for (const FormField& f : FORM_FIELDS)
        out += r.*f.member + "|";
    return out;
}

std::vector<std::string> section_options(const std::string& text, const std::string& section)
{
    std::vector<std::string> names;
    // The quotes and line end make the whole name match: 'usb_modem1' is not found in the header
    // of 'usb_modem10'.
    const std::string head = "'" + section + "'\n";
    size_t pos = text.find(head);
    if (pos == std::string::npos)
        return names;
    pos += head.size();
    // "\toption " is 8 characters long. The first line that starts otherwise, such as the blank
    // one between sections, ends the walk.
    while (pos < text.size() && text.compare(pos, 8, "\toption ") == 0) {
        size_t name_end = text.find(' ', pos + 8);
        names.push_back(text.substr(pos + 8, name_end - pos - 8));
        pos = text.find('\n', name_end);
        if (pos == std::string::npos)
            break;
        ++pos;
    }
    return names;
}
