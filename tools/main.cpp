// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli: the station without its window.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/Commands.h"

// Dispatches the first argument to the matching entry of Commandes(), handing it argv shifted by
// one so the command name becomes its argv[0]. With no argument it prints usage to stderr and
// exits 2, while help prints it to stdout and exits 0. An unknown command also exits 2.
int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        std::fputs(sondalis::cli::kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string cmd = argv[1];
    for (const auto& c : sondalis::cli::Commandes())
        if (cmd == c.nom) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "sondalis-cli: unknown command '%s'\n\n%s", cmd.c_str(), sondalis::cli::kUsage);
    return 2;
}
