// SPDX-License-Identifier: GPL-3.0-or-later
// The telemetry record: the one current state of the sonde. Every decoder,
// NMEA reception and the SondeMonitor bridge write it; every output reads it.
// No per-frame reset: a field keeps its value until something writes it again.
#pragma once

#include <cstdint>

#include "util/ShortString.h"

namespace sondalis {

struct TDonneesSonde {
    std::uint8_t Nouveau = 0;      // a decoded position not yet published
    std::int32_t Sats = 0;         // GPS satellites
    std::int32_t Alti = 0;         // altitude, m
    std::int32_t Tup = 0;          // Tup, degC, rounded
    std::int32_t AngleVent = 0;    // bearing of the horizontal velocity, deg clockwise from north
    std::int32_t Humid = 0;        // relative humidity, %
    std::uint16_t Jour = 0;        // day number of the GPS time
    std::uint16_t Heure = 0;       // hour, OffsetHeure added
    std::uint16_t Minute = 0;
    std::uint16_t Seconde = 0;
    ShortString<1> EstOuest;       // "E" or "W" after an M10/M2k2 longitude
    ShortString<12> NumSer;        // serial number, upper-case hex
    ShortString<6> TexteSM;        // text item from SondeMonitor
    ShortString<6> TypeSonde;      // "M10", "M2k2", "M10G", "M12", "IMET", ...
    long double ValeurSM = 0;      // value item from SondeMonitor
    long double VitesseVent = 0;   // horizontal speed, m/s
    long double Temp = 0;          // air temperature, degC
    long double Pile = 0;          // battery, V
    long double Vmoc = 0;          // vertical speed, m/s, up positive
    long double Lat = 0;           // degrees, north positive
    long double Lon = 0;           // M10/M2k2: magnitude with EstOuest; M12/M10G: signed, east positive
    long double DewPoint = 0;      // degC
    long double Esat = 0;          // saturation vapour pressure, hPa

    // Longitude east positive, whichever way the last decoder stored it.
    long double LonSignee() const;
};

inline long double TDonneesSonde::LonSignee() const {
    if (EstOuest == "W" && (TypeSonde == "M10" || TypeSonde == "M2k2")) return -Lon;
    return Lon;
}

}  // namespace sondalis
