// SPDX-License-Identifier: GPL-3.0-or-later
// NMEA sentences: the $GPGGA sentence the station emits, and the readers of the
// $GPGGA, $GPRMC and $EXTDA sentences another decoder can send it.
//
// Sentences are single lines without their line end. Every function here is
// pure text in, record out; the only file touched is rs.txt by ParseExtda.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decode/DonneesSonde.h"

namespace sondalis {

// What the $GPGGA reader remembers from one sentence to the next to smooth the
// vertical speed. Never reset: it outlives listening sessions.
struct SuiviGpgga {
    double PrevFixTime = 0;            // time of day of the previous sentence (fraction of a day), 0 = none yet
    long double PrevFixAltitude = 0;   // altitude of the previous sentence, m
};

// XOR of the bytes of text, the NMEA checksum of a sentence body.
unsigned char NmeaChecksum(std::string_view body);

// The complete $GPGGA sentence ("$", body, "*", two upper-case hex digits) for
// the record. Latitude and longitude are written as positive degrees and
// minutes with their N/S and E/W letters, whichever way the record holds the
// longitude (magnitude + EstOuest after an M10 frame, signed otherwise);
// minutes that round to 60 carry into the degrees and the hour is shown modulo 24.
// Throws std::invalid_argument for a position that no sentence can carry
// (not finite, latitude beyond 90 or longitude beyond 180 degrees).
std::string BuildGpgga(const TDonneesSonde& d);

// Minutes with six decimals and always two integer digits: 5.5 gives "05.500000".
std::string FormatMinutes(long double minutes);

// False when another "$" follows the first one within 100 characters, or when
// the two characters after the first "*" are not hexadecimal digits or differ
// from the XOR of the characters between "$" and "*". A sentence without "*" passes.
bool NmeaChecksumOk(std::string_view sentence);

// A $GPGGA from another decoder into the record: TypeSonde "1111", Sats, Pile
// and Tup 0, then Alti, the time, the smoothed Vmoc (when computeVerticalSpeed),
// Lat and Lon (signed), in that order. False when the sentence is not a valid
// $GPGGA; what was stored before the failing field stays.
bool ParseGpgga(std::string sentence, bool computeVerticalSpeed, TDonneesSonde& d, SuiviGpgga& suivi);

// A $GPRMC: VitesseVent from the speed over ground (knots), AngleVent from the course.
bool ParseGprmc(std::string sentence, TDonneesSonde& d);

// An $EXTDA value list: values receives the fields after "$EXTDA" up to the
// first empty one or the one carrying "*"; the file rsTxt is created afresh and
// receives them one per line (then an empty line). The checksum is not verified.
bool ParseExtda(std::string sentence, std::vector<std::string>& values, const std::string& rsTxt);

}  // namespace sondalis
