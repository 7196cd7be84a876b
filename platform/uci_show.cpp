// uci-show PKG: prints package PKG of $UCI_CONFIG_DIR as the store reads it,
// in the reference show format, to compare our reading with other tools'.
#include "sysio.h"
#include "uci_file.h"
#include "uci_format.h"

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || !uci_fmt::valid_type(argv[1])) {
        sysio::error_line({"usage: uci-show PACKAGE"});
        return 2;
    }
    std::string dir = uci_file::config_dir();
    uci_file::Loaded l = uci_file::load_package(dir, argv[1], false);
    if (!l.ok) {
        sysio::error_line({l.error});
        return 1;
    }
    if (!l.exists) {
        sysio::error_line({"uci-show: " + dir + "/" + argv[1] + ": no such package"});
        return 1;
    }
    std::string out;
    uci_fmt::show(l.pkg, argv[1], out);
    return sysio::write_all(STDOUT_FILENO, out) ? 0 : 1;
}
