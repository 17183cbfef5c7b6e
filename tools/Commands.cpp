// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/Commands.h"

namespace sondalis::cli {

// A function-local static, built once on the first call and returned by reference on every later
// call.
const std::vector<Commande>& Commandes() {
    static const std::vector<Commande> commandes = {
        {"options", &Options},
        {"analyse", &Analyse},
        {"synth", &Synth},
        {"nmea-listen", &NmeaListen},
        {"listen", &Listen},
        {"publish-page", &PublierPage},
        {"sondemonitor", &SondeMonitor},
        {"sondemonitor-provider", &SondeMonitorProvider},
        {"receiver-sim", &RecepteurSimule},
    };
    // The order of the entries is the order of this list.
    return commandes;
}

}  // namespace sondalis::cli
