// SPDX-License-Identifier: GPL-3.0-or-later
// Track files of a session for other programs: GPX 1.1 (GPS tools, map
// viewers) and KML 2.2 (globe viewers), one track point per decoded frame.
//
// A frame carries its time of day but no calendar date (the M10/M20 GPS time
// counts days within the week), so the caller gives the date of the first
// point; the date moves on by a day when the time of day jumps back by more
// than twelve hours (midnight passed). The hour the station shows carries
// OffsetHeure, taken off here: the files hold UTC.
#pragma once

#include <string>
#include <vector>

#include "decode/PisteVol.h"

namespace sondalis {

struct MetaTrace {
    std::string typeSonde;     // "M10", "M20", ...
    std::string numSerie;      // serial as decoded
    int annee = 1970, mois = 1, jour = 1;  // date of the first point
    int offsetHeure = 0;       // hours the shown time is ahead of UTC
};

// Whole documents, UTF-8, ready to write.
std::string TraceGpx(const std::vector<PointVol>& points, const MetaTrace& meta);
std::string TraceKml(const std::vector<PointVol>& points, const MetaTrace& meta);

// Writes text to path through a temporary file renamed over it, so a reader
// never sees half a file; false when it could not be written.
bool EcrireTrace(const std::string& path, const std::string& text);

}  // namespace sondalis
