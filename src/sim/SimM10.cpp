// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimM10.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "demod/ChecksumM10.h"
#include "sim/SimM12.h"
#include "util/Rounding.h"

namespace sondalis {

namespace {

constexpr std::int64_t kMsSemaine = kSecondesSemaineSim * 1000;  // ms in a GPS week

// Field scales, as the decoder reads them.
constexpr long double kEchelleLat = 8.3819032E-8L;          // degrees per count
constexpr long double kEchelleLon = 2.3283064E-10L;         // turns per count
constexpr long double kPileFine = 0.00662L;                 // V per count, 16-bit battery field
constexpr long double kPileGrosse = 0.06360357045288552L;   // V per count, 8-bit battery field

constexpr std::uint32_t kMotifSynchroSim = 0xCCCCA64Cu;

// Fields at 50 and above, common to the three types.
void ChampsCapteurs(TrameM10& b, const TelemetrieM10& t) {
    if (t.humid > 0xFFFFFF) RefuserSim("humidity count out of range (24 bits)");
    if (t.echelle > 2) RefuserSim("temperature range code out of range (0..2)");
    if (t.temp > 0x0FFF) RefuserSim("temperature value out of range (12 bits)");
    if (t.tphu > 0xFFFFFF) RefuserSim("TpHu count out of range (24 bits)");
    EcrireLESim(b, 50, 3, t.humid);
    EcrireLESim(b, 53, 3, t.humid);
    b[62] = t.echelle;
    EcrireLESim(b, 63, 2, t.temp);
    // Battery: the 16-bit field in 6.62 mV when its high byte is not 0, else
    // the low byte alone in 63.6 mV.
    if (!std::isfinite(t.pile) || t.pile < 0 || t.pile > 32767 * kPileFine) RefuserSim("battery voltage out of range");
    const std::int64_t fine = RoundHalfEven(t.pile / kPileFine);
    if ((fine >> 8) != 0) {
        EcrireLESim(b, 69, 2, static_cast<std::uint32_t>(fine));
    } else {
        b[69] = static_cast<std::uint8_t>(CompteSim(t.pile / kPileGrosse, 0, 255, "battery voltage"));
        b[70] = 0;
    }
    EcrireLESim(b, 72, 2, t.tup);
    EcrireLESim(b, 89, 3, t.tphu);
    for (int i = 0; i < 5; ++i) b[static_cast<std::size_t>(93 + i)] = t.numSer[static_cast<std::size_t>(i)];
    b[98] = t.compteur;
}

void ChampsM10(TrameM10& b, const TelemetrieM10& t) {
    // Velocities in 5 mm/s counts while they fit, else in 2 cm/s counts (byte 26 not 0).
    const long double vMax = std::max({std::fabs(t.vEst), std::fabs(t.vNord), std::fabs(t.vMontee)});
    const bool fine = vMax <= 32767 * 0.005L;
    const long double echelleV = fine ? 0.005L : 0.02L;
    b[26] = fine ? 0 : 1;
    EcrireBESim(b, 4, 2, CompteSim(t.vEst / echelleV, -32768, 32767, "east velocity"));
    EcrireBESim(b, 6, 2, CompteSim(t.vNord / echelleV, -32768, 32767, "north velocity"));
    EcrireBESim(b, 8, 2, CompteSim(t.vMontee / echelleV, -32768, 32767, "vertical velocity"));
    if (t.gpsMs < 0 || t.gpsMs >= kMsSemaine) RefuserSim("GPS time out of the week");
    EcrireBESim(b, 10, 4, t.gpsMs);
    if (!(std::fabs(t.lat) <= 90)) RefuserSim("latitude out of range");
    EcrireBESim(b, 14, 4, CompteSim(t.lat / kEchelleLat, INT32_MIN, INT32_MAX, "latitude"));
    // The decoder reads x = (1 - u * scale) * 360 and shows 360 - x east of
    // Greenwich when x > 180, else x west: u * scale is the longitude east in turns.
    if (!std::isfinite(t.lon)) RefuserSim("longitude out of range");
    long double est = std::fmod(t.lon, 360.0L);
    if (est < 0) est += 360;
    // The scale is a little under 2^-32: the last count stops about 5.7e-6 degree
    // short of a full turn, and a longitude in that gap takes the nearer of it and 0.
    const long double pas = 360.0L * kEchelleLon;
    long double u = std::nearbyintl(est / pas);
    if (u > 0xFFFFFFFFu) u = (360 - est < est - 0xFFFFFFFFu * pas) ? 0 : 0xFFFFFFFFu;
    EcrireBESim(b, 18, 4, static_cast<std::int64_t>(u));
    EcrireBESim(b, 22, 4, CompteSim(t.alt / 0.001L, INT32_MIN, INT32_MAX, "altitude"));
    if (t.sats < 0 || t.sats > 255) RefuserSim("satellites out of range (0..255)");
    b[30] = static_cast<std::uint8_t>(t.sats);
}

// GPS block of an M10G, in the M12 layout two bytes earlier.
void ChampsM10G(TrameM10& b, const TelemetrieM10& t) {
    const TelemetrieM12 gps{.lat = t.lat, .lon = t.lon, .alt = t.alt, .vEst = t.vEst, .vNord = t.vNord,
                            .vMontee = t.vMontee, .gpsMs = t.gpsMs, .sats = t.sats};
    EcrireBlocGpsM12(b, 3, gps);
}

}  // namespace

const char* NomTypeM10(TypeM10 type) {
    switch (type) {
        case TypeM10::M2k2: return "M2k2";
        case TypeM10::M10G: return "M10G";
        case TypeM10::M10: break;
    }
    return "M10";
}

TelemetrieM10 PisteM10::Trame(int k) const {
    TelemetrieM10 t = depart;
    AvancerVolSim(t, k * ModulateurM10::kPeriodeTrame);
    t.gpsMs = DansLaSemaineSim(depart.gpsMs + 1000LL * k, kMsSemaine);
    t.compteur = static_cast<std::uint8_t>(depart.compteur + k);
    return t;
}

TrameM10 ConstruireTrameM10(TypeM10 type, const TelemetrieM10& t) {
    TrameM10 b{};
    b[0] = kLgTrameSim;
    b[1] = static_cast<std::uint8_t>(type);
    b[2] = 0x20;
    if (type == TypeM10::M10G)
        ChampsM10G(b, t);
    else
        ChampsM10(b, t);
    ChampsCapteurs(b, t);
    std::uint32_t stored = 0;
    const std::uint16_t somme = SommeM10(b, kOctetsTrameSim, stored);
    b[kLgTrameSim - 1] = static_cast<std::uint8_t>(somme >> 8);
    b[kLgTrameSim] = static_cast<std::uint8_t>(somme);
    return b;
}

std::string SerieHexM10(const std::array<std::uint8_t, 5>& numSer) {
    static const char* hex = "0123456789ABCDEF";
    std::string serie;
    for (std::uint8_t o : numSer) {
        serie += hex[o >> 4];
        serie += hex[o & 15];
    }
    return serie;
}

std::string LigneJsonTrameM10(int k, TypeM10 type, const TelemetrieM10& t) {
    std::string j = "{\"frame\":" + std::to_string(k) + ",\"type\":\"" + NomTypeM10(type) + "\",\"serial\":\"" +
                    SerieHexM10(t.numSer) + "\"";
    AjouterHeureJsonSim(j, t.gpsMs / 1000);
    AjouterVolJsonSim(j, t);
    j += ",\"sats\":" + std::to_string(t.sats) + ",\"battery\":";
    AjouterFixeSim(j, t.pile, 2);
    j += "}";
    return j;
}

void EcrireChipsTrameM10(std::span<const std::uint8_t> trame, int bitsPreambule, std::vector<std::int8_t>& c) {
    c.clear();
    // "1100" per two bits, ending on "00" so that the sync's "11" follows in step.
    for (int i = 0; i < bitsPreambule; ++i) {
        const std::int8_t v = ((bitsPreambule - i) % 2 == 0) ? 1 : -1;
        c.push_back(v);
        c.push_back(v);
    }
    for (int k = 31; k >= 0; --k) c.push_back(((kMotifSynchroSim >> k) & 1u) ? 1 : -1);
    c.push_back(1);
    // The last sync chip (0) and the extra chip (1) form the symbol "01" that
    // the first data bit repeats or inverts.
    std::int8_t s0 = -1, s1 = 1;
    for (std::uint8_t octet : trame) {
        for (int k = 7; k >= 0; --k) {
            if (((octet >> k) & 1u) == 0) {
                s0 = static_cast<std::int8_t>(-s0);
                s1 = static_cast<std::int8_t>(-s1);
            }
            c.push_back(s0);
            c.push_back(s1);
        }
    }
}

std::vector<std::int8_t> ChipsTrameM10(const TrameM10& trame, int bitsPreambule) {
    std::vector<std::int8_t> c;
    EcrireChipsTrameM10(trame, bitsPreambule, c);
    return c;
}

// ---------------------------------------------------------------- signal

std::string SignalM10::Verifier() const {
    if (std::string e = Canal{rate, amplitude, inverse, snrDb, passeBas, graine, decalage, formePasseBas, passeHaut}.Verifier(); !e.empty())
        return e;
    if (!(bauds > 100 && bauds < 100000)) return "bit rate out of range";
    if (!(std::fabs(decalagePpm) <= 100000)) return "bit rate offset out of range (at most 10 %)";
    const double fin = duree ? *duree : delai + nbTrames * ModulateurM10::kPeriodeTrame;
    if (std::string e = VerifierCalendrier(nbTrames, delai, duree, fin, rate, "frames"); !e.empty()) return e;
    if (bitsPreambule < 16 || bitsPreambule > 2000 || bitsPreambule % 2) return "preamble out of range (16..2000 bits, even)";
    const long double bitsTrame = bitsPreambule + 16.5L + 8 * kOctetsTrameSim;
    if (bitsTrame / (bauds * (1 + decalagePpm * 1e-6L)) >= 0.9L * ModulateurM10::kPeriodeTrame)
        return "a frame would not fit in its second";
    return {};
}

Canal CanalDe(const SignalM10& s) {
    if (const std::string e = s.Verifier(); !e.empty()) RefuserSim(e);
    return Canal{s.rate, s.amplitude, s.inverse, s.snrDb, s.passeBas, s.graine, s.decalage, s.formePasseBas, s.passeHaut};
}

ModulateurM10::ModulateurM10(const SignalM10& signal, const PisteM10& piste)
    : signal_(signal), canal_(CanalDe(signal)) {
    debitChips_ = static_cast<double>(2 * signal.bauds * (1 + signal.decalagePpm * 1e-6L));
    const double fin = signal.duree ? *signal.duree : signal.delai + signal.nbTrames * kPeriodeTrame;
    total_ = static_cast<std::int64_t>(std::llround(fin * signal.rate));
    nbChips_ = 2 * signal.bitsPreambule + 33 + 16 * kOctetsTrameSim;
    chips_.reserve(static_cast<std::size_t>(nbChips_));
    for (int k = 0; k < signal.nbTrames; ++k) {
        // The burst and one sample after it (the demodulator's hand-over) must be in the file.
        if (DebutTrame(k) + DureeTrame() * signal.rate + 2 > static_cast<double>(total_)) break;
        trames_.push_back(ConstruireTrameM10(signal.type, piste.Trame(k)));
        nbTrames_ = k + 1;
    }
    salves_ = {.rate = static_cast<double>(signal.rate),
               .delai = signal.delai,
               .periode = kPeriodeTrame,
               .debit = debitChips_,
               .nbSalves = static_cast<double>(nbTrames_),
               .nbSymboles = static_cast<double>(nbChips_),
               .repos = 0};
}

double ModulateurM10::DebutTrame(int k) const { return (signal_.delai + k * kPeriodeTrame) * signal_.rate; }

double ModulateurM10::Niveau(std::int64_t n) {
    return NiveauMoyenSim(salves_, n, [this](int k, std::int64_t j) -> double {
        if (j < 0 || j >= nbChips_) return 0;
        // The chips of one burst at a time, in a buffer that keeps its capacity.
        if (k != trameChips_) {
            trameChips_ = k;
            EcrireChipsTrameM10(trames_[static_cast<std::size_t>(k)], signal_.bitsPreambule, chips_);
        }
        return chips_[static_cast<std::size_t>(j)];
    });
}

std::int32_t ModulateurM10::Generer(std::int16_t* out, std::int32_t count) {
    std::int32_t i = 0;
    for (; i < count && suivant_ < total_; ++i, ++suivant_) {
        out[i] = canal_.Sortie(Niveau(suivant_));
    }
    return i;
}

}  // namespace sondalis
