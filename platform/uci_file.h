// Package files on disk: locking that interoperates with the reference UCI
// tools, strict reading, and atomic replacement.
#pragma once

#include "uci_format.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace uci_file {

// $UCI_CONFIG_DIR, or /etc/config when unset or empty.
std::string config_dir();

struct Loaded {
    int fd = -1;         // the lock held on the package; -1 when none
    bool exists = false; // the package file exists
    bool ok = false;     // read and parsed (a missing file is ok and empty)
    mode_t mode = 0600;  // the file's permission bits
    uci_fmt::Flat pkg;
    std::string_view text; // the bytes read, in pkg.bytes
    std::string error;     // one line for standard error when !ok
    // Set when an exclusive lock was refused (an error but EINTR or
    // ENOSYS): the package is read (ok may be true) but must not be
    // changed, and fd is -1.
    std::string lock_error;
};

// Reads package name of dir. Exclusive: the lock stays held in fd (on the
// file itself, or on DIR/.NAME.lock while the file does not exist). Shared:
// the lock is released before returning and fd is -1. A file over
// uci_fmt::MAX_PACKAGE_SIZE is not ok: damaged.
Loaded load_package(const std::string& dir, const std::string& name, bool exclusive);

// Writes content to a new temporary DIR/.NAME.uci-XXXXXX given mode, synced
// and locked, so that whoever opens it once it is renamed into place waits
// for the writer. Returns its descriptor and sets tmp; -1 with error set and
// nothing left behind when it cannot (no space, a file-size limit, no
// permission, a refused lock, content over uci_fmt::MAX_PACKAGE_SIZE).
int write_temp(const std::string& dir, const std::string& name, const std::string& content,
               mode_t mode, std::string& tmp, std::string& error);

// Renames tmp over DIR/NAME; false with error set, tmp left for the caller.
bool rename_into_place(const std::string& dir, const std::string& name, const std::string& tmp,
                       std::string& error);

// A second name for DIR/NAME, DIR/.NAME.uci-XXXXXX (a temporary's pattern,
// so that a killed save's is removed like theirs), to put the file back
// with after it was replaced. Only for the holder of the package's lock.
// False with error set when the file cannot be linked.
bool keep_previous(const std::string& dir, const std::string& name, std::string& kept,
                   std::string& error);

// Puts back what DIR/NAME was before a rename replaced it: the file kept
// under `kept`, or no file when `kept` is empty. False with error set.
bool put_back(const std::string& dir, const std::string& name, const std::string& kept,
              std::string& error);

// Removes the temporaries DIR/.NAME.uci-XXXXXX that a killed save left, of
// each of the packages. Only for the holder of their locks: nobody else
// writes them then.
void remove_stale_temporaries(const std::string& dir, const std::vector<std::string_view>& names);

// Removes the file at path, if there is one.
void remove_file(const std::string& path);

// Makes the renames in dir durable.
bool sync_dir(const std::string& dir);

} // namespace uci_file
