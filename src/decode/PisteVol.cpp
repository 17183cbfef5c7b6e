// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/PisteVol.h"

namespace sondalis {

// Vider empties the track, and Ajouter appends a point after dropping the oldest half when full;
// both raise the generation when points move, so index readers restart.
void PisteVol::Vider() {
    points_.clear();
    mesures_ = 0;
    ++generation_;
}

void PisteVol::Ajouter(const PointVol& p) {
    if (points_.size() >= pointsMax_) {
        points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(points_.size() / 2));
        mesures_ = 0;
        // Rebuilt from the remaining points, since dropped points may have carried measurements
        // the rest lack.
        for (const PointVol& q : points_) mesures_ |= q.mesures;
        ++generation_;
    }
    points_.push_back(p);
    mesures_ |= p.mesures;
}

}  // namespace sondalis
