// NMEA output state kept by the station.
#pragma once

#include <cstdint>

#include "util/ShortString.h"

namespace sondalis {

struct NmeaState {
    ShortString<250> NmeaLine;       // last $GPGGA sentence built
    std::int32_t ForcingTicks = 0;   // Timer2 ticks since the last sentence
    bool PortOpenedByNmea = false;
};

}  // namespace sondalis
