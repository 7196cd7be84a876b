// The configuration store: packages loaded under their locks, changes held
// in memory and committed by atomic replacement of each changed file.
#include "uci.h"

#include "sysio.h"
#include "uci_file.h"
#include "uci_format.h"

#include <csignal>
#include <unistd.h>
#include <vector>

using uci_fmt::Option;
using uci_fmt::Section;
using uci_fmt::valid_name;
using uci_fmt::valid_type;

namespace {

struct Pkg {
    std::string name;
    uci_fmt::Package data;
    std::string original; // the file's bytes, to skip a rewrite that changes nothing
    int fd = -1;
    mode_t mode = 0600;
    bool locked = false; // taken by load(): writable; else read on demand
    bool exists = false;
    bool broken = false; // unreadable or bad syntax: never written
    bool dirty = false;
};

} // namespace

struct Uci::Store {
    std::string dir;
    std::vector<Pkg> pkgs; // in load order, which is also the order of writing

    Pkg* find(const std::string& name)
    {
        for (Pkg& p : pkgs)
            if (p.name == name)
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

Pkg make_pkg(const std::string& name, uci_file::Loaded& l, bool locked)
{
    if (!l.ok)
        sysio::error_line({l.error});
    Pkg p;
    p.name = name;
    p.data = std::move(l.pkg);
    p.original = std::move(l.text);
    p.fd = l.fd;
    p.mode = l.mode;
    p.locked = locked;
    p.exists = l.exists;
    p.broken = !l.ok;
    return p;
}

} // namespace

Uci::Uci() : store_(new Store)
{
    store_->dir = uci_file::config_dir();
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
    Pkg* pkg;
    std::string text;
    std::string tmp;
    int fd;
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
    p.data = {};
    uci_fmt::parse(p.original, p.data, pe);
    p.dirty = false;
}

} // namespace

bool Uci::commit(const std::string& first)
{
    Store& st = *store_;
    std::vector<Pkg*> order;
    for (Pkg& p : st.pkgs)
        if (p.dirty && p.name == first)
            order.push_back(&p);
    for (Pkg& p : st.pkgs)
        if (p.dirty && p.name != first)
            order.push_back(&p);
    if (order.empty())
        return true;

    FileSizeSignalIgnored guard;
    std::vector<Pending> pending;
    bool ok = true;
    for (Pkg* p : order) {
        if (p->broken)
            continue;
        Pending w{p, {}, {}, -1};
        uci_fmt::write_text(p->data, w.text);
        if (p->exists && w.text == p->original) {
            p->dirty = false;
            continue;
        }
        // Ours is the lock, so no other save is writing one now; done here
        // rather than at each load, since a view never writes.
        uci_file::remove_stale_temporaries(st.dir, p->name);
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
    if (renamed > 0 && !uci_file::sync_dir(st.dir))
        sysio::error_line({"uci: " + st.dir + ": cannot sync the directory"});
    for (size_t i = 0; i < pending.size(); ++i) {
        Pending& w = pending[i];
        Pkg& p = *w.pkg;
        if (i >= renamed) {
            unlink(w.tmp.c_str());
            close(w.fd);
            continue;
        }
        // The new file is the package now, and ours is the lock on it.
        if (p.fd >= 0)
            close(p.fd);
        p.fd = w.fd;
        p.original = std::move(w.text);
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
    st.pkgs.push_back(make_pkg(package, l, true));
    return !st.pkgs.back().broken;
}

namespace {

// A package that was never loaded is read on demand.
Pkg* read_package(const std::string& dir, std::vector<Pkg>& pkgs, const std::string& package)
{
    for (Pkg& p : pkgs)
        if (p.name == package)
            return &p;
    if (!valid_type(package))
        return nullptr;
    uci_file::Loaded l = uci_file::load_package(dir, package, false);
    pkgs.push_back(make_pkg(package, l, false));
    return &pkgs.back();
}

std::string text_of(const Option* opt)
{
    if (!opt)
        return {};
    if (!opt->is_list)
        return std::string(opt->value);
    // A list reads as its items joined by one space, as the reference get.
    std::string out;
    for (size_t i = 0; i < opt->values.size(); ++i) {
        if (i)
            out += ' ';
        out += opt->values[i];
    }
    return out;
}

} // namespace

std::string Uci::get(const std::string& package, const std::string& section,
                     const std::string& option)
{
    // A malformed name matches nothing stored: no need to check it here.
    Pkg* p = read_package(store_->dir, store_->pkgs, package);
    Section* sec = p ? uci_fmt::find_section(p->data, section) : nullptr;
    return text_of(sec ? uci_fmt::find_option(*sec, option) : nullptr);
}

void Uci::get_options(const std::string& package, const std::string& section,
                      const std::string_view* names, std::size_t n, std::string* values)
{
    Pkg* p = read_package(store_->dir, store_->pkgs, package);
    Section* sec = p ? uci_fmt::find_section(p->data, section) : nullptr;
    const std::size_t size = sec ? sec->options.size() : 0;
    // Asked for in the order they are stored, each is found at the first
    // step when the search goes on after the last one found.
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Option* opt = nullptr;
        for (std::size_t k = 0, at = next; k < size; ++k, at = at + 1 == size ? 0 : at + 1)
            if (sec->options[at].name == names[i]) {
                opt = &sec->options[at];
                next = at + 1 == size ? 0 : at + 1;
                break;
            }
        values[i] = text_of(opt);
    }
}

bool Uci::set(const std::string& package, const std::string& section, const std::string& option,
              std::string value)
{
    if (!valid_name(section) || !valid_name(option) || value.find('\0') != std::string::npos)
        return false;
    Pkg* p = store_->writable(package);
    Section* sec = p ? uci_fmt::find_section(p->data, section) : nullptr;
    if (!sec)
        return false;
    if (Option* opt = uci_fmt::find_option(*sec, option)) {
        if (!opt->is_list && opt->value == value)
            return true;
        opt->is_list = false;
        opt->values.clear();
        opt->value = p->data.keep(std::move(value));
    } else {
        std::string_view name = p->data.keep(option);
        sec->options.push_back(Option{name, false, p->data.keep(std::move(value)), {}});
    }
    p->dirty = true;
    return true;
}

bool Uci::del(const std::string& package, const std::string& section, const std::string& option)
{
    if (!valid_name(section) || !valid_name(option))
        return false;
    Pkg* p = store_->writable(package);
    if (!p)
        return false;
    Section* sec = uci_fmt::find_section(p->data, section);
    if (!sec)
        return true;
    if (Option* opt = uci_fmt::find_option(*sec, option)) {
        sec->options.erase(sec->options.begin() + (opt - sec->options.data()));
        p->dirty = true;
    }
    return true;
}

bool Uci::section_set(const std::string& package, const std::string& name, const std::string& type)
{
    if (!valid_name(name) || !valid_type(type))
        return false;
    Pkg* p = store_->writable(package);
    if (!p)
        return false;
    if (!uci_fmt::find_section(p->data, name)) {
        p->data.sections.push_back(Section{p->data.keep(type), p->data.keep(name), {}});
        p->dirty = true;
    }
    return true;
}

bool Uci::section_del(const std::string& package, const std::string& name)
{
    if (!valid_name(name))
        return false;
    Pkg* p = store_->writable(package);
    if (!p)
        return false;
    if (Section* sec = uci_fmt::find_section(p->data, name)) {
        p->data.sections.erase(p->data.sections.begin() + (sec - p->data.sections.data()));
        uci_fmt::sections_changed(p->data);
        p->dirty = true;
    }
    return true;
}

bool Uci::section_ren(const std::string& package, const std::string& old_name,
                      const std::string& new_name)
{
    if (!valid_name(old_name) || !valid_name(new_name))
        return false;
    Pkg* p = store_->writable(package);
    Section* sec = p ? uci_fmt::find_section(p->data, old_name) : nullptr;
    if (!sec)
        return false;
    if (old_name == new_name)
        return true;
    if (uci_fmt::find_section(p->data, new_name))
        return false;
    sec->name = p->data.keep(new_name);
    uci_fmt::sections_changed(p->data);
    p->dirty = true;
    return true;
}

bool Uci::section_exists(const std::string& package, const std::string& name)
{
    Pkg* p = store_->find(package);
    return p && uci_fmt::find_section(p->data, name) != nullptr;
}
