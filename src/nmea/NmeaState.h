// SPDX-License-Identifier: GPL-3.0-or-later
// NMEA output and input state kept by the station.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nmea/NmeaCodec.h"
#include "util/ShortString.h"

namespace sondalis {

struct NmeaState {
    ShortString<250> NmeaLine;        // last sentence handled, emitted or received
    ShortString<250> LigneRecue;      // characters of the line being received, up to its CR
    std::int32_t ForcingTicks = 0;    // Timer2 ticks since the last sentence
    bool PortOpenedByNmea = false;    // the serial port is open (by NMEA output, input or scanning)
    SuiviGpgga Suivi;                 // vertical-speed smoothing of received $GPGGA
    std::vector<std::string> ExtdaValues;  // values of the last $EXTDA received

    // Hidden "Reseau" menu: each emitted sentence also goes out as a UDP datagram.
    bool EmissionReseau = false;
    std::string AdresseReseau = "127.0.0.1";
    std::string PortReseau = "10110";
};

}  // namespace sondalis
