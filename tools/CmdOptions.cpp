// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/Station.h"
#include "tools/CliView.h"
#include "tools/Commands.h"

namespace sondalis::cli {

// The Station is built directly with a SystemClock and OuvrirStation, not through StationCli; only
// a failed --save gives status 1, and a bad argument gives 2.
int Options(int argc, char** argv) {
    std::string config;
    bool save = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::puts("Usage: sondalis-cli options [--config FILE] [--save]\n\n"
                      "Prints every option's effective value as Key=value, one per line, in the order\n"
                      "the station reads them. --save then writes the saved keys back into the file,\n"
                      "as the window does when it closes.");
            return 0;
        } else if (!std::strcmp(argv[i], "--config") && i + 1 < argc) {
            config = argv[++i];
        } else if (!std::strcmp(argv[i], "--save")) {
            save = true;
        } else {
            std::fprintf(stderr, "sondalis-cli options: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    CliView view(false);
    SystemClock clock;
    Station station(view, clock);
    OuvrirStation(station, config);
    // Prints every option, including any left at its default, in ListOptions' order.
    for (const OptionValue& kv : ListOptions(station.options)) std::printf("%s=%s\n", kv.key.c_str(), kv.value.c_str());
    // Saving comes after printing, so the printed values are the ones written back.
    if (save && !station.SaveOptions()) return 1;
    return 0;
}

}  // namespace sondalis::cli
