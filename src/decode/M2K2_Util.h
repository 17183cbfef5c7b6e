// Field decoder of M10, M2k2, M10G and M12 frames.
//
// One walk over a table of field descriptions converts every field of a frame
// whose check passed, stores the values in the telemetry record and leaves one
// text per row in TextesChamps; ListAff picks the texts of the frame's line.
//
// M10 frame (after the length byte at 0):
//  1    2     4-5  6-7  8-9  10-13   14-17 18-21 22-25 26     30   50-55  62-73    89-91 93-97  98
//  type 0x20  vE   vN   vUp  GPS ms  lat   lon   alt   vscale sats humid  T/batt   TpHu  serial num
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/Options.h"
#include "decode/DonneesSonde.h"
#include "demod/Session.h"
#include "receiver/Scan.h"
#include "util/Clock.h"

namespace sondalis {

inline constexpr int kNbChampsM10 = 25;
inline constexpr int kNbChampsM12 = 9;

using OctetsTrame = std::array<std::uint8_t, 205>;

class FieldDecoder {
public:
    FieldDecoder(const Options& options, TDonneesSonde& donnees, Session& session, ScanState& scan,
                 const Clock& clock)
        : options_(options), donnees_(donnees), session_(session), scan_(scan), clock_(clock) {}

    // Decodes a frame whose check passed; texte receives the frame's line.
    bool DecoderTrame(const OctetsTrame& octets, std::int32_t echRef, std::string& texte);
    bool DecoderM10(const OctetsTrame& octets, std::string& texte);
    bool DecoderM12(const OctetsTrame& octets, std::int32_t echRef, std::string& texte);
    bool ChampsM10(const OctetsTrame& octets);
    bool ChampsM12(const OctetsTrame& octets, std::int32_t base);

    std::array<std::string, kNbChampsM10> TextesChamps{};
    std::uint8_t Echelle = 0;
    std::int32_t FreqTrame = 0;   // receiver frequency in kHz at the start of the buffer
    std::string ImetTexte;        // line of the last iMet packet, built by the iMet decoder

private:
    const Options& options_;
    TDonneesSonde& donnees_;
    Session& session_;
    ScanState& scan_;
    const Clock& clock_;
};

// Relative humidity from its count; never below 0.
std::int32_t CalculHumid(std::int32_t count);
// Temperature from a 12-bit value and its range code (0, 1 or 2).
long double CalculTemp(std::uint16_t value, std::uint8_t range);
// Esat and DewPoint of the record from its Temp and Humid.
void CalculDewPoint(TDonneesSonde& d);
// Time fields of the record from GPS milliseconds (or the computer's clock).
void CalculHeure(TDonneesSonde& d, std::int32_t ms, bool heureGps, std::int32_t offsetHeure, const Clock& clock);
// Bearing in degrees clockwise from north of a velocity, in [0, 360).
long double CalculCap(long double north, long double east);

}  // namespace sondalis
