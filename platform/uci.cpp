// The configuration store: packages loaded under their locks, changes held
// in memory and committed by atomic replacement of each changed file.
#include "uci.h"

#include "sysio.h"
#include "uci_file.h"
#include "uci_format.h"

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <vector>

using uci_fmt::Flat;
using uci_fmt::valid_name;
using uci_fmt::valid_type;

namespace {

struct Pkg {
    // Every member has its initializer; user-provided, so that emplace_back()
    // does not first zero the whole package (a call to memset on MIPS).
    Pkg() {}
    std::string name;
    Flat data;
    // The file's bytes, to skip a rewrite that changes nothing; a view into
    // data, which keeps what a commit wrote.
    std::string_view original;
    int fd = -1;
    mode_t mode = 0600;
    bool locked = false;      // taken by load(): writable; else read on demand
    bool lock_failed = false; // load() could not take the lock
    bool exists = false;
    bool broken = false; // unreadable or bad syntax: never written
    bool dirty = false;
};

} // namespace

struct Uci::Store {
    std::string dir;
    std::vector<Pkg> pkgs; // in load order, which is also the order of writing
    bool failed = false;   // a change was refused: none of this request's is kept

    bool refuse();

    Pkg* find(const std::string& name)
    {
        for (Pkg& p : pkgs)
            if (same_text(p.name, name))
                return &p;
        return nullptr;
    }
    Pkg* writable(const std::string& name)
    {
        Pkg* p = find(name);
        return p && p->locked && !p->broken ? p : nullptr;
    }
};

namespace {

// A package as loaded, made in place at the end of pkgs: a Pkg moved there
// would move its arrays once more.
Pkg& add_pkg(std::vector<Pkg>& pkgs, const std::string& name, uci_file::Loaded& l, bool locked)
{
    if (!l.ok)
        sysio::error_line({l.error});
    if (!l.lock_error.empty())
        sysio::error_line({l.lock_error});
    Pkg& p = pkgs.emplace_back();
    p.name = name;
    p.data = std::move(l.pkg);
    p.original = l.text;
    p.fd = l.fd;
    p.mode = l.mode;
    p.lock_failed = !l.lock_error.empty();
    p.locked = locked && !p.lock_failed;
    p.exists = l.exists;
    p.broken = !l.ok;
    return p;
}

} // namespace

Uci::Uci() : store_(new Store)
{
    store_->dir = uci_file::config_dir();
    // A request reads three packages; none is moved while they are read.
    store_->pkgs.reserve(4);
}

Uci::~Uci()
{
    commit();
    for (Pkg& p : store_->pkgs)
        if (p.fd >= 0)
            close(p.fd);
    delete store_;
}

namespace {

struct Pending {
    Pkg* pkg = nullptr;
    std::string text;
    std::string tmp;
    int fd = -1;
    // The previous file's second name while the others are renamed; empty
    // for a package that had no file.
    std::string kept;
    bool can_put_back = true;
    std::string keep_error;
    bool undone = false; // renamed, then put back
};

// A write over the file-size limit fails with EFBIG instead of killing us.
struct FileSizeSignalIgnored {
    struct sigaction old {};
    FileSizeSignalIgnored()
    {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ign, &old);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &old, nullptr); }
};

// The changes of a package that was not replaced are dropped: it reads
// again what its file holds.
void drop_changes(Pkg& p)
{
    uci_fmt::ParseError pe;
    Flat fresh;
    p.original = fresh.keep(p.original);
    uci_fmt::read(p.original, fresh, pe);
    p.data = std::move(fresh);
    p.dirty = false;
}

} // namespace

bool Uci::commit(const std::string& first, std::vector<std::string>* left_changed)
{
    Store& st = *store_;
    if (st.failed)
        return false;
    // As after every view: nothing to write, nothing to set up.
    if (std::none_of(st.pkgs.begin(), st.pkgs.end(), [](const Pkg& p) { return p.dirty; }))
        return true;
    std::vector<Pkg*> order;
    order.reserve(st.pkgs.size());
    for (Pkg& p : st.pkgs)
        if (p.dirty && p.name == first)
            order.push_back(&p);
    for (Pkg& p : st.pkgs)
        if (p.dirty && p.name != first)
            order.push_back(&p);

    FileSizeSignalIgnored guard;
    std::vector<Pending> pending;
    bool ok = true;
    bool cleaned = false;
    for (Pkg* p : order) {
        if (p->broken)
            continue;
        Pending w;
        w.pkg = p;
        uci_fmt::write_text(p->data, w.text);
        if (p->exists && w.text == p->original) {
            p->dirty = false;
            continue;
        }
        // Ours are the locks, so no other save is writing one now; done here
        // rather than at each load, since a view never writes.
        if (!cleaned) {
            std::vector<std::string_view> names;
            for (const Pkg& q : st.pkgs)
                if (q.locked)
                    names.push_back(q.name);
            uci_file::remove_stale_temporaries(st.dir, names);
            cleaned = true;
        }
        std::string error;
        w.fd = uci_file::write_temp(st.dir, p->name, w.text, p->exists ? p->mode : 0600, w.tmp,
                                    error);
        if (w.fd < 0) {
            sysio::error_line({error});
            ok = false;
            break;
        }
        pending.push_back(std::move(w));
    }
    // Each package renamed before the last keeps its previous file until
    // all are in place, so that a rename failing halfway can be undone.
    for (size_t i = 0; ok && i + 1 < pending.size(); ++i)
        if (pending[i].pkg->exists)
            pending[i].can_put_back = uci_file::keep_previous(
                st.dir, pending[i].pkg->name, pending[i].kept, pending[i].keep_error);
    size_t renamed = 0;
    for (; ok && renamed < pending.size(); ++renamed) {
        std::string error;
        if (!uci_file::rename_into_place(st.dir, pending[renamed].pkg->name, pending[renamed].tmp,
                                         error)) {
            sysio::error_line({error});
            ok = false;
            break;
        }
    }
    // Renamed, but not all: put back what can be, newest first.
    for (size_t i = ok ? 0 : renamed; i-- > 0;) {
        Pending& w = pending[i];
        std::string error = w.keep_error;
        w.undone = w.can_put_back && uci_file::put_back(st.dir, w.pkg->name, w.kept, error);
        if (w.undone) {
            w.kept.clear();
            continue;
        }
        sysio::error_line(
            {error, "; ", w.pkg->name, " holds the change, the rest was not written"});
        if (left_changed)
            left_changed->push_back(w.pkg->name);
    }
    if (renamed > 0 && !uci_file::sync_dir(st.dir))
        sysio::error_line({"uci: " + st.dir + ": cannot sync the directory"});
    for (size_t i = 0; i < pending.size(); ++i) {
        Pending& w = pending[i];
        Pkg& p = *w.pkg;
        if (!w.kept.empty())
            uci_file::remove_file(w.kept);
        if (i >= renamed || w.undone) {
            uci_file::remove_file(w.tmp);
            close(w.fd);
            continue;
        }
        // The new file is the package now, and ours is the lock on it.
        if (p.fd >= 0)
            close(p.fd);
        p.fd = w.fd;
        p.original = p.data.keep(w.text);
        if (!p.exists)
            p.mode = 0600;
        p.exists = true;
        p.dirty = false;
    }
    if (!ok)
        for (Pkg& p : st.pkgs)
            if (p.dirty)
                drop_changes(p);
    return ok;
}

bool Uci::load(const std::string& package)
{
    if (!valid_type(package))
        return false;
    Store& st = *store_;
    if (Pkg* p = st.find(package)) {
        if (p->locked)
            return !p->broken; // a second load keeps the changes made so far
        st.pkgs.erase(st.pkgs.begin() + (p - st.pkgs.data()));
    }
    uci_file::Loaded l = uci_file::load_package(st.dir, package, true);
    const Pkg& p = add_pkg(st.pkgs, package, l, true);
    return p.locked && !p.broken;
}

bool Uci::lock_failed(const std::string& package)
{
    const Pkg* p = store_->find(package);
    return p && p->lock_failed;
}

// A refused change: every change of the request is dropped, and none is
// made or written from now on.
bool Uci::Store::refuse()
{
    if (!failed) {
        failed = true;
        for (Pkg& p : pkgs)
            if (p.dirty)
                drop_changes(p);
    }
    return false;
}

namespace {

// Out of line, so that finding a package held already saves no registers
// for reading one.
[[gnu::noinline]] Pkg* read_on_demand(const std::string& dir, std::vector<Pkg>& pkgs,
                                      std::string_view name)
{
    if (!valid_type(name))
        return nullptr;
    const std::string package(name);
    uci_file::Loaded l = uci_file::load_package(dir, package, false);
    return &add_pkg(pkgs, package, l, false);
}

// A package that was never loaded is read on demand.
Pkg* read_package(const std::string& dir, std::vector<Pkg>& pkgs, std::string_view package)
{
    for (Pkg& p : pkgs)
        if (same_text(p.name, package))
            return &p;
    return read_on_demand(dir, pkgs, package);
}

std::string text_of(const Flat& pkg, const Flat::Option* opt)
{
    if (!opt)
        return {};
    if (!opt->is_list())
        return std::string(opt->value);
    // A list reads as its items joined by one space, as the reference get.
    std::string out;
    for (uint32_t i = 0; i < opt->items.count; ++i) {
        if (i)
            out += ' ';
        out += uci_fmt::items_of(pkg, *opt)[i];
    }
    return out;
}

// The section's index in p's sections, or -1.
std::ptrdiff_t section_index(Pkg* p, const std::string& name)
{
    const Flat::Section* sec = p ? uci_fmt::find_section(p->data, name) : nullptr;
    return sec ? sec - p->data.sections.data() : -1;
}

} // namespace

std::string Uci::get(const std::string& package, const std::string& section,
                     const std::string& option)
{
    // A malformed name matches nothing stored: no need to check it here.
    Pkg* p = read_package(store_->dir, store_->pkgs, package);
    const Flat::Section* sec = p ? uci_fmt::find_section(p->data, section) : nullptr;
    return sec ? text_of(p->data, uci_fmt::find_option(p->data, *sec, option)) : std::string();
}

namespace {

// Into a string that mostly has room for the value: append() does less
// than assign(), which also handles overlaps.
void copy_value(std::string& to, std::string_view v)
{
    to.clear();
    to.append(v.data(), v.size());
}

// at(i) is the string that option names[i] goes to.
template <class At>
void read_options(Pkg* p, std::string_view section, const std::string_view* names, std::size_t n,
                  At at)
{
    const Flat::Section* sec = p ? uci_fmt::find_section(p->data, section) : nullptr;
    if (!sec) {
        for (std::size_t i = 0; i < n; ++i)
            at(i).clear();
        return;
    }
    const Flat::Option* const end = p->data.options.data() + sec->options.first +
                                    sec->options.count;
    // Asked for in the order they are stored, each is found at the first
    // step: the search starts after the option found last.
    const Flat::Option* next = end - sec->options.count;
    for (std::size_t i = 0; i < n; ++i) {
        const Flat::Option* opt = nullptr;
        if (next != end && same_text(next->name, names[i])) {
            opt = next++;
        } else if (sec->names & uci_fmt::name_bit(uci_fmt::option_hash(names[i]))) {
            opt = uci_fmt::find_option(p->data, *sec, names[i]);
            if (opt)
                next = opt + 1;
        }
        std::string& to = at(i);
        if (!opt)
            to.clear();
        else if (opt->is_list())
            to = text_of(p->data, opt);
        else
            copy_value(to, opt->value);
    }
}

} // namespace

void Uci::get_options(std::string_view package, std::string_view section,
                      const std::string_view* names, std::size_t n, std::string* const* values)
{
    read_options(read_package(store_->dir, store_->pkgs, package), section, names, n,
                 [values](std::size_t i) -> std::string& { return *values[i]; });
}

void Uci::get_options(std::string_view package, std::string_view section,
                      const std::string_view* names, std::size_t n, std::string* values)
{
    read_options(read_package(store_->dir, store_->pkgs, package), section, names, n,
                 [values](std::size_t i) -> std::string& { return values[i]; });
}

bool Uci::set(const std::string& package, const std::string& section, const std::string& option,
              std::string value)
{
    Store& st = *store_;
    if (st.failed || !valid_name(section) || !valid_name(option) ||
        value.find('\0') != std::string::npos)
        return st.refuse();
    Pkg* p = st.writable(package);
    const std::ptrdiff_t sec = section_index(p, section);
    if (sec < 0)
        return st.refuse();
    const Flat::Option* opt = uci_fmt::find_option(p->data, p->data.sections[sec], option);
    if (opt && !opt->is_list() && opt->value == value)
        return true;
    std::string_view name = opt ? opt->name : p->data.keep(option);
    uci_fmt::set_option(p->data, sec, name, p->data.keep(value));
    p->dirty = true;
    return true;
}

bool Uci::del(const std::string& package, const std::string& section, const std::string& option)
{
    Store& st = *store_;
    Pkg* p = st.writable(package);
    if (st.failed || !valid_name(section) || !valid_name(option) || !p)
        return st.refuse();
    const std::ptrdiff_t sec = section_index(p, section);
    if (sec < 0)
        return true;
    if (uci_fmt::find_option(p->data, p->data.sections[sec], option)) {
        uci_fmt::del_option(p->data, sec, option);
        p->dirty = true;
    }
    return true;
}

bool Uci::section_set(const std::string& package, const std::string& name, const std::string& type)
{
    Store& st = *store_;
    Pkg* p = st.writable(package);
    if (st.failed || !valid_name(name) || !valid_type(type) || !p)
        return st.refuse();
    if (section_index(p, name) < 0) {
        uci_fmt::add_section(p->data, p->data.keep(type), p->data.keep(name));
        p->dirty = true;
    }
    return true;
}

bool Uci::section_del(const std::string& package, const std::string& name)
{
    Store& st = *store_;
    Pkg* p = st.writable(package);
    if (st.failed || !valid_name(name) || !p)
        return st.refuse();
    const std::ptrdiff_t sec = section_index(p, name);
    if (sec >= 0) {
        uci_fmt::del_section(p->data, sec);
        p->dirty = true;
    }
    return true;
}

bool Uci::section_ren(const std::string& package, const std::string& old_name,
                      const std::string& new_name)
{
    Store& st = *store_;
    if (st.failed || !valid_name(old_name) || !valid_name(new_name))
        return st.refuse();
    Pkg* p = st.writable(package);
    const std::ptrdiff_t sec = section_index(p, old_name);
    if (sec < 0)
        return st.refuse();
    if (old_name == new_name)
        return true;
    if (section_index(p, new_name) >= 0)
        return st.refuse();
    uci_fmt::rename_section(p->data, sec, p->data.keep(new_name));
    p->dirty = true;
    return true;
}

bool Uci::section_exists(const std::string& package, const std::string& name)
{
    return section_index(store_->find(package), name) >= 0;
}
