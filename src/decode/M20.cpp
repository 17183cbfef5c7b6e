// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/M20.h"

#include <cmath>
#include <cstdlib>

#include "decode/M2K2_Util.h"
#include "demod/ChecksumM10.h"
#include "util/Format.h"
#include "util/Rounding.h"

namespace sondalis {

namespace {

using Octets = std::array<std::uint8_t, 205>;

// Unsigned value of n bytes from debut, most or least significant first.
std::uint32_t Mot(const Octets& o, std::int32_t debut, std::int32_t n, bool grosBoutiste) {
    // Each step shifts in the next byte, so 12 34 at debut reads 0x1234 most significant first and
    // 0x3412 otherwise.
    std::uint32_t v = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = grosBoutiste ? debut + i : debut + n - 1 - i;
        v = (v << 8) | o[static_cast<std::size_t>(j)];
    }
    return v;
}

// Only the low 16 bits count, as two's complement: 0xFF38 gives −200.
std::int32_t Signe16(std::uint32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
std::int32_t Signe32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

bool Courte(const Octets& o) { return o[0] == kM20Courte; }

}  // namespace

std::string SerieM20(std::uint32_t mot) {
    // Example: month code 100, N field 2, number 1234 and P 1 give 100/12 = 8, month 100 % 12 + 1
    // = 5 and N = 3, so "805-3-11234".
    const std::uint32_t anMois = mot & 0x7F;
    const std::uint32_t n = ((mot >> 7) & 0x7) + 1;
    const std::uint32_t numero = (mot >> 10) & 0x1FFF;
    const std::uint32_t p = (mot >> 23) & 1;
    return Format("%d%2.2d-%d-%d%4.4d", {anMois / 12, anMois % 12 + 1, n, p, numero});
}

bool ControleBlocM20(const Octets& octets) {
    // The routine runs over the value 0x16 then bytes 0x02..0x15, and compares
    // with the two bytes that follow, most significant first.
    std::array<std::uint8_t, 23> bloc{};
    // Entry 0 holds the value 0x16 and entries 1..22 hold bytes 0x02..0x17, so the stored check
    // bytes close the block.
    bloc[0] = 0x16;
    for (int i = 0x02; i <= 0x17; ++i) bloc[static_cast<std::size_t>(i - 1)] = octets[static_cast<std::size_t>(i)];
    std::uint32_t stocke = 0;
    const std::uint16_t calcule = SommeM10(bloc, static_cast<int>(bloc.size()), stocke);
    return calcule == stocke;
}

std::uint8_t FirmwareM20(const Octets& octets) { return octets[Courte(octets) ? 0x41 : 0x43]; }

bool DecodeurM20::DecoderM20(const Octets& octets, std::string& texte) {
    texte.clear();
    // Cleared first, so a rejected frame leaves an empty line, no measurement bits and the record
    // unchanged.
    Mesures = 0;
    if ((octets[0] != kM20Longue && octets[0] != kM20Courte) || octets[1] != kM20Type) return false;
    donnees_.TypeSonde = "M20";
    for (int ligne = 0; ligne < kNbChampsM20; ++ligne) {
        const ChampM20& champ = TableChampsM20[static_cast<std::size_t>(ligne)];
        std::string& t = TextesChamps[static_cast<std::size_t>(ligne)];
        t.clear();
        // A skipped hidden row keeps the empty text set just above.
        if (champ.cache && !options_.HiddenMode()) continue;
        t = Convertir(champ, octets);
        // Rows that give no text (pressure below firmware 7, block check from 7 on) add nothing to
        // the line.
        if (!t.empty()) texte += " " + t;
    }
    donnees_.Nouveau = 1;
    session_.CptBuffers = 0;
    return true;
}

namespace {
// 2147483 s is the largest count whose milliseconds still fit an int32; a 3-byte field reaches
// 16777215.
constexpr std::uint32_t kSecondesMaxM20 = INT32_MAX / 1000;
}  // namespace

std::string DecodeurM20::Convertir(const ChampM20& champ, const Octets& o) {
    TDonneesSonde& d = donnees_;
    const std::uint32_t v = Mot(o, champ.position, champ.octets, champ.grosBoutiste);
    switch (champ.genre) {
        // With GPS time, −1 leaves Jour..Seconde as they were; with the PC clock the count is not
        // used.
        case GenreM20::Heure:
            // The frame carries GPS time only: shown as the M10 shows its GPS time.
            // A count past what milliseconds in 32 bits hold (24 days; a week
            // has 604800 s) is no time: the time fields stay as they were.
            CalculHeure(d, v <= kSecondesMaxM20 ? static_cast<std::int32_t>(v) * 1000 : -1, options_.bHeureGPS_PC,
                        options_.OffsetHeure, clock_);
            return Format(champ.format, {d.Jour, d.Heure, d.Minute, d.Seconde});
        case GenreM20::Lat:
            // 48856613 gives 48.856613, shown as "N48.85661"; a negative value gives "S" and the
            // magnitude.
            d.Lat = Signe32(v) / 1000000.0L;
            return Format(champ.format, {d.Lat < 0 ? "S" : "N", std::fabs(d.Lat)});
        case GenreM20::Lon:
            d.Lon = Signe32(v) / 1000000.0L;
            // Lon stays signed and EstOuest only labels it, so LonSignee returns it unchanged for
            // TypeSonde "M20".
            d.EstOuest = d.Lon < 0 ? "W" : "E";
            return Format(champ.format, {d.EstOuest.view(), std::fabs(d.Lon)});
        case GenreM20::Alti:
            // Centimetres to metres less CorAltitude: 1234567 with 48 gives 12297.67, stored as
            // 12298; the line shows the unrounded value.
            d.Alti = Round32(v / 100.0L - options_.CorAltitude);
            return Format(champ.format, {v / 100.0L - options_.CorAltitude});
        case GenreM20::Vitesses: {
            // This row's bytes are vE; vN and vUp are read at 0x0D and 0x18. vE 300 and vN −400
            // cm/s give 5 m/s and atan(3/−4) + 180 ≈ 143°.
            const long double est = Signe16(v) / 100.0L;
            const long double nord = Signe16(Mot(o, 0x0D, 2, true)) / 100.0L;
            d.VitesseVent = std::sqrt(est * est + nord * nord);
            d.AngleVent = Round32(CalculCap(nord, est));
            d.Vmoc = Signe16(Mot(o, 0x18, 2, true)) / 100.0L;
            return Format(champ.format, {d.VitesseVent, d.AngleVent, d.Vmoc});
        }
        case GenreM20::Pile:
            // Full scale is 3.3 V: byte 200 gives 2.59 V.
            d.Pile = v * 3.3L / 255;
            Mesures |= MesurePile;
            return Format(champ.format, {d.Pile});
        case GenreM20::Serie:
            d.NumSer = SerieM20(v);
            return std::string(champ.format) + d.NumSer.str();
        case GenreM20::Pression: {
            if (FirmwareM20(o) < kM20FirmwarePression) return {};
            // Bytes 0x25, 0x24 and 0x16 from high to low, in 1/4096 hPa: 4096000 gives 1000.0 hPa.
            const std::uint32_t brut = (std::uint32_t{o[0x25]} << 16) | (std::uint32_t{o[0x24]} << 8) | o[0x16];
            return Format(champ.format, {brut / 4096.0L});
        }
        case GenreM20::ControleBloc:
            // Only below firmware 7 do bytes 0x16-0x17 hold the block check.
            if (FirmwareM20(o) >= kM20FirmwarePression) return {};
            return Format(champ.format, {ControleBlocM20(o) ? "ok" : "erreur"});
        case GenreM20::Firmware: return Format(champ.format, {FirmwareM20(o)});
        case GenreM20::Brut: return Format(champ.format, {v});
    }
    return {};
}

}  // namespace sondalis
