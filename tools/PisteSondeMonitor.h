// SPDX-License-Identifier: GPL-3.0-or-later
// A recorded track replayed as the outside decoder's document object: the
// fixes of a file, and the value of every GetSondeData item for one fix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/FournisseurSondeMonitor.h"

namespace sondalis::cli {

struct PointPiste {
    std::string type, serie;
    int heure = 0, minute = 0, seconde = 0;
    double lat = 0, lon = 0, alt = 0;  // degrees (signed), m
    double vitesse = 0, cap = 0;       // horizontal speed m/s, heading (where the sonde goes), degrees
    double vmoc = 0, pile = 0, temp = 0;
    std::int64_t sats = 0, humid = 0;
};

// Reads the JSON lines written by `analyse --json` (lines starting with "{")
// or an NMEA file of $GPGGA / $GPRMC sentences (a $GPRMC adds speed and course
// to the $GPGGA of the same time). Lines of neither kind are skipped. False,
// with the reason, when the file cannot be read or holds no fix.
bool LirePiste(const std::string& fichier, std::vector<PointPiste>& points, std::string& raison);

// Item `index` of the object for a fix, with the types a decoder sends: texts
// (0 type, 6 time stamp "date hh:mm:ss", 11 serial number), doubles (1 lat,
// 2 lon, 3 altitude, 4 direction the wind comes from, 5 speed, 8 battery,
// 9 temperature, 12 vertical speed), integers (7 satellites, 10 humidity).
// Anything else: std::monostate.
ValeurSM ItemPiste(const PointPiste& p, const std::string& date, std::int32_t index);

}  // namespace sondalis::cli
