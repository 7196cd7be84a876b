// The files renamed into a directory, in order, as inotify reports them: how
// the store's tests and the whole-program tests see a commit's renames.
#pragma once

#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

// A watch on the files moved into dir; -1 when none can be set.
inline int watch_renames(const std::string& dir)
{
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO) < 0) {
        close(watch);
        return -1;
    }
    return watch;
}

// The names moved in since the watch was set, in order; closes the watch.
inline std::vector<std::string> renamed_names(int watch)
{
    std::vector<std::string> names;
    alignas(inotify_event) char buf[4096];
    const ssize_t n = read(watch, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        names.push_back(e->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    close(watch);
    return names;
}
