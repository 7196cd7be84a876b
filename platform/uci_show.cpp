// uci-show PKG: prints package PKG of $UCI_CONFIG_DIR as the store reads it,
// in the reference show format, to compare our reading with other tools'.
#include "uci_file.h"
#include "uci_format.h"

#include <cerrno>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || !uci_fmt::valid_type(argv[1])) {
        uci_fmt::report("usage: uci-show PACKAGE");
        return 2;
    }
    std::string dir = uci_fmt::config_dir();
    uci_fmt::Loaded l = uci_fmt::load_package(dir, argv[1], false);
    if (!l.ok) {
        uci_fmt::report(l.error);
        return 1;
    }
    if (!l.exists) {
        uci_fmt::report("uci-show: " + dir + "/" + argv[1] + ": no such package");
        return 1;
    }
    std::string out;
    uci_fmt::show(l.pkg, argv[1], out);
    for (size_t off = 0; off < out.size();) {
        ssize_t n = write(STDOUT_FILENO, out.data() + off, out.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        off += static_cast<size_t>(n);
    }
    return 0;
}
