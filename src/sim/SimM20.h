// SPDX-License-Identifier: GPL-3.0-or-later
// M20 signal simulator: the M10's line coding at 4800 bit/s, 70 bytes a
// frame (68 for the short frame), one frame a second. The frame layout is the
// one the decoder reads (src/decode/M20.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimM10.h"

namespace sondalis {

struct TelemetrieM20 {
    long double lat = 48.8;            // degrees, north positive
    long double lon = 2.3;             // degrees, east positive
    long double alt = 1000;            // m
    long double vEst = 3;              // m/s
    long double vNord = -2;            // m/s
    long double vMontee = 5;           // m/s, up positive
    std::int64_t gpsS = 129600;        // s of the GPS week (day 1, 12:00:00)
    std::uint16_t semaine = 2345;      // GPS week
    std::uint32_t serie = 0x39F52C;    // 24-bit serial word ("309-3-03709")
    std::uint8_t compteur = 0;         // frame counter, byte 0x15
    long double pile = 3.0;            // battery, V (3.3 V full scale)
    std::uint8_t firmware = 5;         // below 7: block check at 0x16; 7 and later: pressure
    long double pression = 1013.25;    // hPa, firmware 7 and later
    bool courte = false;               // the 68-byte frame
};

// A flight: the first frame's telemetry, then constant velocities; one frame a second.
struct PisteM20 {
    TelemetrieM20 depart;
    TelemetrieM20 Trame(int k) const;
};

// The bytes of one frame, both checks included. Throws std::invalid_argument
// for a value its field cannot carry.
std::vector<std::uint8_t> ConstruireTrameM20(const TelemetrieM20& t);

// "YMM-N-PNNNN" of a serial word, as the decoder prints it.
std::string SerieTexteM20(std::uint32_t mot);

// One JSON object (no line end) with the values a decoder should find in frame k.
std::string LigneJsonTrameM20(int k, const TelemetrieM20& t);

// The receiver's discriminator output for an M20 flight: the signal
// description of the M10 (rate, bit rate, offset, noise, low-pass, inversion,
// DC offset), the bit rate defaulting to 4800.
class ModulateurM20 {
public:
    ModulateurM20(const SignalM10& signal, const PisteM20& piste);

    std::int64_t NbEchantillons() const { return total_; }
    int NbTrames() const { return static_cast<int>(trames_.size()); }
    const std::vector<std::uint8_t>& Trame(int k) const { return trames_[static_cast<std::size_t>(k)]; }
    std::int32_t Generer(std::int16_t* out, std::int32_t count);

    static constexpr double kPeriodeTrame = 1.0;  // s between frame starts

private:
    double Niveau(std::int64_t n);

    SignalM10 signal_;
    std::vector<std::vector<std::uint8_t>> trames_;
    std::vector<std::int8_t> chips_;
    int trameChips_ = -1;
    std::int64_t total_ = 0;
    std::int64_t suivant_ = 0;
    SalvesSim salves_;
    CanalSim canal_;
};

}  // namespace sondalis
