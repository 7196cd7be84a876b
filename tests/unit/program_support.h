// Helpers for the program's unit tests: a configuration directory of their
// own, the store opened as dispatch opens it, and requests run in a child.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct FORM_s;

// One provider section, written in the store's text format.
struct StoredProvider {
    std::string name;
    std::vector<std::pair<std::string, std::string>> options; // besides provider_3G
};

// A usb_modems package with modems_count and the given providers;
// count < 0 writes no modems_count at all.
std::string usb_modems_text(const std::vector<StoredProvider>& providers, int count);
std::string usb_modems_text(const std::vector<StoredProvider>& providers);
// A network package holding the active name.
std::string network_text(const std::string& active);

// Each test gets an empty configuration directory in UCI_CONFIG_DIR and
// clean globals; a store left open is closed (and so committed) at the end.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Closes any open store first, so it cannot write over the new text.
    void write_package(const std::string& package, const std::string& text);
    std::string read_package(const std::string& package) const;
    // Every file name in the directory, hidden ones included, sorted.
    std::vector<std::string> listing() const;

    // Opens the store and loads network and usb_modems, as dispatch does.
    void open_store();
    // Destroys the store: its changes reach the files.
    void close_store();
    // Reads one option through a fresh store, outside any open one.
    std::string stored(const std::string& package, const std::string& section,
                       const std::string& option);

    std::string dir_;
};

// Runs fn in a child process whose request is a POST of the query string `query`
// (control names, without the FORM_ prefix);
// returns what fn returned. The child opens and closes its own store, so the
// caller must hold none.
std::string in_request(const std::string& query, const std::function<std::string()>& fn);

// The fifteen fields of a record, joined, for comparing whole records.
std::string record_fields(const FORM_s& rec);
// The option names of one section, in file order, from a package's text.
std::vector<std::string> section_options(const std::string& package_text,
                                         const std::string& section);
