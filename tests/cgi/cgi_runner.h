// Runs the built program as a web server would and looks at what it left.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct Response {
    int status = -1; // exit status; -1 when killed or not run
    std::string out;
    std::string err;
};

// One request: a GET with `query`, or a urlencoded POST of `body`.
Response run_cgi(const std::string& config_dir, const std::string& method, const std::string& query,
                 const std::string& body);

// Any request: exactly the CGI variables `vars` ("NAME=value"; besides them
// only UCI_CONFIG_DIR and sanitizer settings), `input` on standard input,
// which is closed after it.
Response run_cgi_env(const std::string& config_dir, const std::vector<std::string>& vars,
                     const std::string& input);

// A request that runs while the caller writes its standard input.
struct RunningCgi {
    int pid = -1;
    int input = -1; // the program's standard input
    std::string out_path, err_path;
};
// Starts the program as run_cgi_env does; -1 in pid when it cannot.
RunningCgi start_cgi(const std::string& config_dir, const std::vector<std::string>& vars);
// Closes its standard input, waits for its end and reads what it wrote.
Response finish_cgi(RunningCgi& run);

// The program that run_cgi and run_cgi_env start: the built one, or what
// use_program chose, in this process and in children forked after.
std::string cgi_program();
void use_program(const std::string& program);

// A fresh temporary directory holding the visible files of `from` (empty
// for none), under `parent` ($TMPDIR, else /tmp, when empty); removed with
// everything in it by remove_dir.
std::string copy_config(const std::string& from, const std::string& parent = "");
void remove_dir(const std::string& dir);

// Names of the files in dir that other UCI tools see (no leading '.'),
// sorted.
std::vector<std::string> visible_files(const std::string& dir);
std::string read_file(const std::string& path);

// Empty when equal, else where the texts first differ, line by line.
std::string first_difference(const std::string& want, const std::string& got);

// The text of the page's warning block; "<none>" without one.
std::string warning(const std::string& out);

// Where the response differs from the golden page `path`; empty when equal.
// With CGI_UPDATE_GOLDEN=1 in the environment the response is written to
// the golden page instead (and nothing differs): the way to regenerate the
// pages after a change of the page, reviewed as the diff it leaves.
std::string golden_difference(const std::string& path, const std::string& response);

// Form fields in submission order, as a browser sends them.
using Fields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, as a browser writes it.
std::string form_body(const Fields& fields);

// The editor as the page submits it after edit_modem(0) on fixture "one",
// with `changes` replacing (or adding) fields; the value "<unticked>"
// drops the field, as an unticked checkbox does.
Fields northwind_edited(const Fields& changes = {});
