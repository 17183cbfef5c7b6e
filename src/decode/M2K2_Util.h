// SPDX-License-Identifier: GPL-3.0-or-later
// Field decoder of M10, M2k2, M10G and M12 frames.
//
// One walk over a table of field descriptions converts every field of a frame
// whose check passed, stores the values in the telemetry record and leaves one
// text per row in TextesChamps; ListAff picks the texts of the frame's line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/Options.h"
#include "decode/DonneesSonde.h"
#include "decode/M20.h"
#include "decode/PisteVol.h"
#include "demod/Session.h"
#include "util/Clock.h"

namespace sondalis {

inline constexpr int kNbChampsM10 = 25;
inline constexpr int kNbChampsM12 = 9;

using OctetsTrame = std::array<std::uint8_t, 205>;

// Byte order of a multi-byte field.
enum class Ordre : std::uint8_t { LE, BE };

// Rows computed from other fields read no byte of the frame.
inline constexpr std::int32_t kSansPosition = -1;

// One field of an M10 frame.
struct ChampM10 {
    std::int32_t position = kSansPosition;  // byte index in the frame
    std::int32_t octets = 0;                // field length, 0..5 bytes
    Ordre ordre = Ordre::LE;
    bool cache = false;                     // decoded only in hidden mode
    // Conversion kind: s scaled, H humidity, T temperature, m Tup, p battery,
    // o longitude, h GPS time, n serial number, t TpHu, v velocity,
    // d dew point, e saturation pressure.
    char genre = 's';
    std::string_view format{};              // Format pattern of the field's text
    long double echelle = 0;                // units per count, kinds s and o only
};

// M10 frame (byte 0 is the length byte; multi-byte GPS fields big-endian,
// sensor fields little-endian):
//  1     2     4-5   6-7   8-9   10-13  14-17  18-21  22-25  26      30
//  type  0x20  vE    vN    vUp   GPS ms lat    lon    alt    vscale  sats
//  50-52   53-55  62     63-64  65-66  67-68  69-70  72-73  89-91  93-97   98   99-100
//  humid0  humid  range  T      CoT    raw    batt   Tup    TpHu   serial  num  checksum
// Velocities count 0.005 m/s (vscale 0) or 0.02 m/s; lat counts 360/2^32 deg;
// lon counts 1/2^32 of a turn eastward (past half a turn: west); alt counts mm;
// GPS time in ms of the week. Row i leaves its text in TextesChamps[i], the
// number ListAff names it by.
inline constexpr std::array<ChampM10, kNbChampsM10> TableChampsM10{{
    {.position = 50, .octets = 3, .ordre = Ordre::LE, .cache = true, .genre = 'H', .format = "Humid0=%2.0d"},
    {.position = 53, .octets = 3, .ordre = Ordre::LE, .cache = true, .genre = 'H', .format = "Humid=%2.0d"},
    {.position = 62, .octets = 1, .cache = true, .genre = 's', .format = "Echel=%1.0f", .echelle = 1},
    {.position = 65, .octets = 2, .ordre = Ordre::LE, .cache = true, .genre = 's', .format = "CoT=%4.0f", .echelle = 1},
    {.position = 67, .octets = 2, .ordre = Ordre::LE, .cache = true, .genre = 's', .format = "%4.0f", .echelle = 1},
    {.position = 63, .octets = 2, .ordre = Ordre::LE, .cache = true, .genre = 'T', .format = "T=%2.1f°C"},
    {.position = 69, .octets = 2, .ordre = Ordre::LE, .genre = 'p', .format = "Pile=%3.2f"},
    {.position = 72, .octets = 2, .ordre = Ordre::LE, .genre = 'm', .format = "Tup=%2.0f°C"},
    {.position = 89, .octets = 3, .ordre = Ordre::LE, .cache = true, .genre = 't', .format = "TpHu=%4.0f"},
    {.position = 98, .octets = 1, .genre = 's', .format = "Num=%3.0f", .echelle = 1},
    {.position = 2, .octets = 1, .genre = 's', .format = "Typ=%1.0f", .echelle = 1},
    {.position = 26, .octets = 1, .genre = 'v'},
    {.position = 4, .octets = 2, .ordre = Ordre::BE, .genre = 'v'},
    {.position = 6, .octets = 2, .ordre = Ordre::BE, .genre = 'v'},
    {.position = 8, .octets = 2, .ordre = Ordre::BE, .genre = 'v', .format = "%3.1fm/s %3d° %2.1fm/s"},
    {.position = 10, .octets = 4, .ordre = Ordre::BE, .genre = 'h', .format = "J=%d %dh%dmn%d"},
    {.position = 14, .octets = 4, .ordre = Ordre::BE, .genre = 's', .format = "N%2.5f", .echelle = 8.3819032E-8L},
    {.position = 18, .octets = 4, .ordre = Ordre::BE, .genre = 'o', .format = "%s%2.5f", .echelle = 2.3283064E-10L},
    {.position = 22, .octets = 4, .ordre = Ordre::BE, .genre = 's', .format = "alti=%-5.0f", .echelle = 0.001L},
    {.position = 30, .octets = 1, .genre = 's', .format = "sats=%1.0f", .echelle = 1},
    {.position = 93, .octets = 5, .ordre = Ordre::LE, .genre = 'n', .format = "NSer="},
    {.position = 93, .octets = 1, .genre = 's', .format = "Vers=%1.0f", .echelle = 1},
    {.position = 1, .octets = 1, .genre = 's', .format = "Freq=%5.0f", .echelle = 1},
    {.cache = true, .genre = 'd', .format = "DewPoint=%5.2f"},
    {.cache = true, .genre = 'e', .format = "Esat=%5.3f"},
}};

// Where a field of the M12 GPS block goes.
enum class ConversionM12 : std::uint8_t { Sats, Lat, Lon, Alti, VEst, VNord, Vmoc, Heure, Aucune };

// One field of the M12 GPS block; positions count from a base given by the caller.
struct ChampM12 {
    std::int32_t position = 0;
    std::int32_t octets = 0;   // 1 unsigned, 2 or 4 big-endian signed
    ConversionM12 conversion = ConversionM12::Aucune;
    std::string_view format{};
};

// M12 GPS block, positions from the base (all multi-byte fields big-endian):
//  5     7-10         11-14        15-18   19-20  21-22  23-24  25-28    29-32
//  sats  lat 1e-6 deg lon 1e-6 deg alt cm  vE cm/s vN cm/s vUp cm/s  GPS ms  (not decoded)
inline constexpr std::array<ChampM12, kNbChampsM12> TableChampsM12{{
    {.position = 5, .octets = 1, .conversion = ConversionM12::Sats, .format = "sats=%2.0d"},
    {.position = 7, .octets = 4, .conversion = ConversionM12::Lat, .format = "Lat=%9.6f"},
    {.position = 11, .octets = 4, .conversion = ConversionM12::Lon, .format = "Long=%9.6f"},
    {.position = 15, .octets = 4, .conversion = ConversionM12::Alti, .format = "altit=%4d"},
    {.position = 19, .octets = 2, .conversion = ConversionM12::VEst, .format = "VEst=%2.1f"},
    {.position = 21, .octets = 2, .conversion = ConversionM12::VNord, .format = "VNord=%2.1f"},
    {.position = 23, .octets = 2, .conversion = ConversionM12::Vmoc, .format = "Vmoc=%2.1f"},
    {.position = 25, .octets = 4, .conversion = ConversionM12::Heure, .format = "%dh%dmn%d"},
    {.position = 29, .octets = 4, .conversion = ConversionM12::Aucune},
}};

// Slot of TextesChamps that receives the text of M12 row i in an M10G frame:
// the M10 row of the same meaning (sats, lat, lon, alt, vE, vN, vUp, time),
// and row 8's text in slot 0.
inline constexpr std::array<int, kNbChampsM12> RenvoiM10G{19, 16, 17, 18, 12, 13, 14, 15, 0};

class FieldDecoder {
public:
    FieldDecoder(const Options& options, TDonneesSonde& donnees, Session& session, const Clock& clock)
        : m20(options, donnees, session, clock), options_(options), donnees_(donnees), session_(session), clock_(clock) {}

    // The M20's own table and line.
    DecodeurM20 m20;

    // Each decoder fills the record from a frame whose check passed and leaves
    // the frame's line in texte; false, with an empty line, when the frame is
    // not one it knows.
    // M10 line: in hidden mode " " and the type byte in hex, then " " + the text
    // of each slot ListAff names that holds one.
    bool DecoderM10(const OctetsTrame& octets, std::string& texte);
    // M12 line: " " + each non-empty text of slots 0..8; the GPS block starts
    // four bytes before the start byte at echRef.
    bool DecoderM12(const OctetsTrame& octets, std::int32_t echRef, std::string& texte);
    // Walks TableChampsM10 (an M10G frame's GPS block through TableChampsM12);
    // false, for an unknown type byte or an M10/M2k2 frame whose byte 2 is not 0x20.
    bool ChampsM10(const OctetsTrame& octets);
    // Walks TableChampsM12 with positions counted from base; false, with nothing
    // written, when the block does not lie inside the frame.
    bool ChampsM12(const OctetsTrame& octets, std::int32_t base);

    std::array<std::string, kNbChampsM10> TextesChamps{};
    std::uint8_t Echelle = 0;
    std::int32_t FreqTrame = 0;   // receiver frequency in kHz at the start of the buffer
    // The last frame showed the receiver's frequency: scanning may move on at
    // the next buffer. Whoever takes the frame passes it to the receiver.
    bool FinAttenteScan = false;
    std::string ImetTexte;        // line of the last iMet packet, built by the iMet decoder
    // Measurements the last M10 or M12 frame wrote into the record (MesureVol
    // bits): which of temperature, humidity and battery its rows carried.
    std::uint8_t Mesures = 0;

private:
    // Velocity scale and counts gathered by the velocity rows of one M10 walk.
    struct VitesseM10 {
        long double echelle = 0;  // m/s per count
        std::int32_t est = 0;     // east count
        std::int32_t nord = 0;    // north count
    };
    // Value, record fields and text of one M10 row; tampon holds the row's bytes.
    std::string ConvertirM10(const ChampM10& champ, std::int32_t brut, const std::array<std::uint8_t, 5>& tampon,
                             const OctetsTrame& octets, VitesseM10& vitesse);

    const Options& options_;
    TDonneesSonde& donnees_;
    Session& session_;
    const Clock& clock_;
};

// Relative humidity from its count; never below 0.
std::int32_t CalculHumid(std::int32_t count);
// Temperature from a 12-bit value and its range code (0, 1 or 2; a higher code
// is read as the coldest range, 2).
long double CalculTemp(std::uint16_t value, std::uint8_t range);
// Esat and DewPoint of the record from its Temp and Humid.
void CalculDewPoint(TDonneesSonde& d);
// Time fields of the record from GPS milliseconds (or the computer's clock),
// offsetHeure hours added and the hour kept in 0..23. A negative GPS time
// leaves the fields as they are.
void CalculHeure(TDonneesSonde& d, std::int32_t ms, bool heureGps, std::int32_t offsetHeure, const Clock& clock);
// Bearing in degrees clockwise from north of a velocity, in [0, 360); a
// velocity of zero gives 0.
long double CalculCap(long double north, long double east);

}  // namespace sondalis
