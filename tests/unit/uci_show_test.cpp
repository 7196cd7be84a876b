// uci-show: the dump that compares our reading with other tools'.
#include "emulator.h"
#include "uci_fixture.h"

namespace {

// Runs the built program as a child process and checks its exit status, standard output and
// standard error. uci_show() sends both streams to files, waits for the child and returns the
// three together, with status -1 if the child was ended by a signal. The tests put a package file
// in their directory first, then run the program on its name.
struct ShowRun {
    int status;
    std::string out;
    std::string err;
};

ShowRun uci_show(const std::string& dir, const char* package)
{
    std::string out = dir + "/.stdout", err = dir + "/.stderr";
    std::vector<std::string> words = built_program_argv(UCI_SHOW, {package});
    std::vector<char*> argv = exec_argv(words);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        // Reached only when execv() fails. _exit() ends the child without running the test
        // program's exit handlers, and 127 arrives as the status.
        _exit(127);
    }
    int status = 0;
    // The files are complete only once the child has ended, so the wait comes before reading them.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

using UciShow = UciDir;

TEST_F(UciShow, NamedAndAnonymousSectionsAndLists)
{
    put("usb_modems", "config common_settings 'common_settings'\n"
                      "\toption modems_count '1'\n"
                      "config usb_modem\n"
                      "\toption name \"it's\"\n"
                      "\tlist dns '1.1.1.1'\n"
                      "\tlist dns ''\n"
                      "config usb_modem 'usb_modem0'\n"
                      "\toption note 'two\nlines'\n"
                      "config usb_modem\n");
    ShowRun r = uci_show(dir_, "usb_modems");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // usb_modem0 is the second section of its type and takes number 1, so the last unnamed one is
    // 2.
    EXPECT_EQ(r.out, "usb_modems.common_settings=common_settings\n"
                     "usb_modems.common_settings.modems_count='1'\n"
                     "usb_modems.@usb_modem[0]=usb_modem\n"
                     "usb_modems.@usb_modem[0].name='it'\\''s'\n"
                     "usb_modems.@usb_modem[0].dns='1.1.1.1' ''\n"
                     "usb_modems.usb_modem0=usb_modem\n"
                     "usb_modems.usb_modem0.note='two\nlines'\n"
                     "usb_modems.@usb_modem[2]=usb_modem\n");
}

TEST_F(UciShow, BadOrMissingFileFails)
{
    put("bad", "config t s\nconfig t s extra\n");
    ShowRun r = uci_show(dir_, "bad");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Bytes count from 1 within the line: "config t s " fills 11, so the extra word starts at 12.
    EXPECT_EQ(r.err,
              "uci: " + path("bad") + ": Parse error (too many arguments) at line 2, byte 12\n");

    r = uci_show(dir_, "absent");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("absent"), std::string::npos);
}

} // namespace
