// SPDX-License-Identifier: GPL-3.0-or-later
// The flight track of a session: one point per decoded frame, whatever the
// family, with what a plot or a track file needs. The station appends a point
// when it accepts a frame and empties the track at each session start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sondalis {

// Measurements a frame may carry besides its fix (bits of PointVol::mesures).
enum MesureVol : std::uint8_t {
    MesureTemp = 1,   // air temperature
    MesureHumid = 2,  // relative humidity
    MesurePile = 4,   // battery voltage
};

struct PointVol {
    double t = 0;                 // s since the session's first sample (the frame's start)
    std::uint16_t jour = 0;       // day number of the frame's GPS time (0 when the family sends none)
    std::int32_t secondeJour = 0; // time of day of the record, s (hour with OffsetHeure, as shown)
    double lat = 0;               // degrees, north positive
    double lon = 0;               // degrees, east positive
    double alt = 0;               // m
    double vz = 0;                // vertical speed, m/s, up positive
    double temp = 0;              // degC, when mesures has MesureTemp
    double humid = 0;             // %, when mesures has MesureHumid
    double pile = 0;              // V, when mesures has MesurePile
    std::uint8_t mesures = 0;     // MesureVol bits: which of temp, humid, pile the frame carried

    bool A(MesureVol m) const { return (mesures & m) != 0; }
};

class PisteVol {
public:
    // Two days of frames at one a second; past that the oldest half goes, so a
    // station left listening for days keeps its latest flight.
    static constexpr std::size_t kPointsMax = 172800;

    explicit PisteVol(std::size_t pointsMax = kPointsMax) : pointsMax_(pointsMax < 2 ? 2 : pointsMax) {}

    void Vider();
    void Ajouter(const PointVol& p);

    const std::vector<PointVol>& Points() const { return points_; }
    std::size_t Taille() const { return points_.size(); }
    bool Vide() const { return points_.empty(); }
    // Some point of the track carries the measurement.
    bool A(MesureVol m) const { return (mesures_ & m) != 0; }
    // Changes whenever points already handed out are no longer where they
    // were (emptied, oldest dropped): a reader that follows the track by
    // index starts again from the first point.
    std::uint32_t Generation() const { return generation_; }

private:
    std::vector<PointVol> points_;
    std::size_t pointsMax_;
    std::uint8_t mesures_ = 0;
    std::uint32_t generation_ = 0;
};

}  // namespace sondalis
