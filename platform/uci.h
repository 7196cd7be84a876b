// The configuration store: the router's UCI packages, one text file per
// package in $UCI_CONFIG_DIR (default /etc/config).
//
// One object serves one request. Changes are held in memory and become
// durable by commit(), or when the object is destroyed: each changed package
// is written to a temporary file and synced, and only when every one is
// written are they renamed over the old files, so a crash leaves each file
// old or new, never a torn one, and a failed write changes no file.
//
// A loaded package stays locked (exclusive flock on its file) until the
// object is destroyed, so two requests of this program never interleave
// their read-modify-write of the same package. Other tools that take the
// same lock are kept out only while they hold it: the reference tool
// releases its lock before it renames its new file into place, so a save of
// ours that falls in between can be lost, or lose that tool's.
//
// No operation throws or writes to standard output; failures go to standard
// error as one line and otherwise read as missing data.
//
// Names: sections and options [A-Za-z0-9_]+, packages and section types
// [A-Za-z0-9_-]+. A call with any other name is refused, so no call can make
// a file unreadable. Only a package that load() read and locked can be
// changed; a changing call on any other is refused.
//
// A refused change (a changing call that returns false) drops every change
// of the request: the object reads what the files hold, every later change
// is refused too, and neither commit() nor the destructor writes anything.
//
// A package file over 16 MiB is damaged: it reads as empty and is never
// overwritten.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Uci {
public:
    Uci();
    // Commits what was not committed yet, then releases the locks.
    ~Uci();
    Uci(const Uci&) = delete;
    Uci& operator=(const Uci&) = delete;

    // Locks the package and reads its file. A missing file is an empty
    // package; a file that fails to parse reads as empty and is never
    // overwritten. False when the package cannot be changed: damaged, or its
    // lock refused. Loading a package again keeps the changes made so far.
    bool load(const std::string& package);

    // True when load(package) read the package but the file system refused
    // its lock (an flock error but EINTR and ENOSYS): it reads as the file
    // holds, and every change to it is refused.
    bool lock_failed(const std::string& package);

    // The option's text; empty when the package, section or option is
    // absent. A list reads as its items joined by one space. A package that
    // was never loaded is read on demand, under a lock released at once.
    std::string get(const std::string& package, const std::string& section,
                    const std::string& option);

    // Reads n options of one section in one lookup: values[i] becomes what
    // get(package, section, names[i]) returns.
    void get_options(std::string_view package, std::string_view section,
                     const std::string_view* names, std::size_t n, std::string* values);
    // The same into *values[i], wherever those strings live.
    void get_options(std::string_view package, std::string_view section,
                     const std::string_view* names, std::size_t n, std::string* const* values);

    // Creates or replaces the option (a list becomes a plain option, in its
    // place). The section must exist; a value holding a NUL byte is refused.
    // An empty value is kept, and written as '' (other tools read: absent).
    bool set(const std::string& package, const std::string& section, const std::string& option,
             std::string value);

    // Removes the option; an absent one is no error.
    bool del(const std::string& package, const std::string& section, const std::string& option);

    // Creates the section with that type when absent; an existing section
    // keeps its type and every option.
    bool section_set(const std::string& package, const std::string& name, const std::string& type);

    // Removes the section with all its options.
    bool section_del(const std::string& package, const std::string& name);

    // Renames the section, keeping its place and options. Refused when
    // new_name is taken or either name is malformed.
    bool section_ren(const std::string& package, const std::string& old_name,
                     const std::string& new_name);

    // True when the section exists in a package that was loaded or read.
    bool section_exists(const std::string& package, const std::string& name);

    // Writes every changed package. The package named first is renamed into
    // place before the others, which follow in load order. When a file cannot
    // be written (no space, the file-size limit, no permission) no file is
    // replaced, one line goes to standard error, the changes are dropped (the
    // object then reads what the files hold) and the result is false. A
    // rename that fails after others succeeded puts their previous files
    // back; a package that cannot be put back keeps its change, is named in
    // *left_changed and on one more line of standard error, and reads as
    // written. After a refused change nothing is written and the result is
    // false. The locks stay held. Every commit that writes removes the
    // temporaries that killed saves left of every loaded package.
    bool commit(const std::string& first = "", std::vector<std::string>* left_changed = nullptr);

private:
    struct Store;
    Store* store_;
};
