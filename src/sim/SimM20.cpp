// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimM20.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "demod/ChecksumM10.h"
#include "util/Rounding.h"

namespace sondalis {

namespace {

// Length-byte values. The frame holds one byte more than its length byte: 70 bytes for the long
// form, 68 for the short.
constexpr std::uint8_t kLongue = 0x45, kCourte = 0x43;

// The frame check's sum of bytes, with room for its two bytes after them
// (the routine reads the stored value there), most significant first into b at ou.
void Signer(std::vector<std::uint8_t> octets, std::vector<std::uint8_t>& b, std::size_t ou) {
    // The copy taken by value gets two zero bytes appended, giving the routine the stored-value
    // slot it reads. The caller's bytes stay untouched.
    octets.resize(octets.size() + 2);
    std::uint32_t stocke = 0;
    const std::uint16_t somme = SommeM10(octets, static_cast<int>(octets.size()), stocke);
    // The sum goes most significant first at ou and ou+1.
    b[ou] = static_cast<std::uint8_t>(somme >> 8);
    b[ou + 1] = static_cast<std::uint8_t>(somme);
}

}  // namespace

TelemetrieM20 PisteM20::Trame(int k) const {
    TelemetrieM20 t = depart;
    AvancerVolSim(t, k * ModulateurM20::kPeriodeTrame);
    t.gpsS = DansLaSemaineSim(depart.gpsS + k, kSecondesSemaineSim);
    // The counter wraps through the uint8_t cast: depart 250 plus k 10 gives 4.
    t.compteur = static_cast<std::uint8_t>(depart.compteur + k);
    return t;
}

std::vector<std::uint8_t> ConstruireTrameM20(const TelemetrieM20& t) {
    // Every byte not written below stays zero. Frames from one flight all share depart's courte,
    // so they all have the same length.
    std::vector<std::uint8_t> b(t.courte ? kCourte + 1 : kLongue + 1, 0);
    b[0] = t.courte ? kCourte : kLongue;
    b[1] = 0x20;
    // PTU words, little-endian: a humidity count, a temperature ADC value, a sensor temperature.
    EcrireLESim(b, 0x02, 2, 0x1234);
    EcrireLESim(b, 0x04, 2, 0x8765);
    EcrireLESim(b, 0x06, 2, 0x0F0F);
    // Three unsigned bytes, so a negative altitude is refused and the ceiling is 167772.15 m.
    EcrireBESim(b, 0x08, 3, CompteSim(t.alt / 0.01L, 0, 0xFFFFFF, "altitude"));
    EcrireBESim(b, 0x0B, 2, CompteSim(t.vEst / 0.01L, -32768, 32767, "east velocity"));
    EcrireBESim(b, 0x0D, 2, CompteSim(t.vNord / 0.01L, -32768, 32767, "north velocity"));
    EcrireBESim(b, 0x0F, 3, static_cast<std::int64_t>(t.gpsS));
    if (t.serie > 0xFFFFFF) RefuserSim("serial word out of range (24 bits)");
    // The serial word is the one little-endian field here besides the PTU words.
    EcrireLESim(b, 0x12, 3, t.serie);
    b[0x15] = t.compteur;
    EcrireBESim(b, 0x18, 2, CompteSim(t.vMontee / 0.01L, -32768, 32767, "vertical velocity"));
    EcrireBESim(b, 0x1A, 2, t.semaine);
    EcrireBESim(b, 0x1C, 4, CompteSim(t.lat / 1e-6L, -90000000, 90000000, "latitude"));
    EcrireBESim(b, 0x20, 4, CompteSim(LonSimSignee(t.lon) / 1e-6L, -180000000, 180000000, "longitude"));
    // 255 counts stand for 3.3 V. For example, 3.0 V is about 231.8 counts.
    b[0x26] = static_cast<std::uint8_t>(CompteSim(t.pile * 255 / 3.3L, 0, 255, "battery voltage"));
    // The firmware byte sits just before the frame check.
    b[t.courte ? 0x41 : 0x43] = t.firmware;
    if (t.firmware >= 7) {
        // For example, a pressure of 1000 gives 4096000 = 0x3E8000. That puts 0x00 at 0x16, 0x80
        // at 0x24 and 0x3E at 0x25.
        const std::int64_t p = CompteSim(t.pression * 4096, 0, 0xFFFFFF, "pressure");
        b[0x16] = static_cast<std::uint8_t>(p);
        b[0x24] = static_cast<std::uint8_t>(p >> 8);
        b[0x25] = static_cast<std::uint8_t>(p >> 16);
    } else {
        // The block check runs over the value 0x16 and bytes 0x02..0x15.
        std::vector<std::uint8_t> bloc{0x16};
        bloc.insert(bloc.end(), b.begin() + 0x02, b.begin() + 0x16);
        // The block check fills 0x16..0x17, which the firmware ≥ 7 form uses for pressure instead.
        Signer(bloc, b, 0x16);
    }
    // The frame check over everything before its two bytes.
    Signer({b.begin(), b.end() - 2}, b, b.size() - 2);
    return b;
}

std::string SerieTexteM20(std::uint32_t mot) {
    const std::uint32_t anMois = mot & 0x7F;
    char texte[16];
    // anMois 25 gives "202", as 25/12 = 2 followed by month 25%12+1 = 2. Bit 23 and the 13-bit
    // count from bit 10 follow. The longest result, "1012-8-18191", fits the 16-byte buffer.
    std::snprintf(texte, sizeof texte, "%u%02u-%u-%u%04u", anMois / 12, anMois % 12 + 1, ((mot >> 7) & 7) + 1,
                  (mot >> 23) & 1, (mot >> 10) & 0x1FFF);
    return texte;
}

std::string LigneJsonTrameM20(int k, const TelemetrieM20& t) {
    std::string j = "{\"frame\":" + std::to_string(k) + ",\"type\":\"M20\",\"serial\":\"" + SerieTexteM20(t.serie) + "\"";
    AjouterHeureJsonSim(j, t.gpsS);
    AjouterVolJsonSim(j, t);
    j += ",\"battery\":";
    // The expected battery value is taken back from the rounded count, so it matches what the byte
    // can carry.
    AjouterFixeSim(j, RoundHalfEven(t.pile * 255 / 3.3L) * 3.3L / 255, 2);
    j += "}";
    return j;
}

ModulateurM20::ModulateurM20(const SignalM10& signal, const PisteM20& piste)
    : signal_(signal), canal_(CanalDe(signal)) {
    // Two chips per bit.
    const double debit = static_cast<double>(2 * signal.bauds * (1 + signal.decalagePpm * 1e-6L));
    const double fin = signal.duree ? *signal.duree : signal.delai + signal.nbTrames * kPeriodeTrame;
    total_ = static_cast<std::int64_t>(std::llround(fin * signal.rate));
    // Two chips per preamble bit, 33 chips for the sync and extra chip, and 16 per byte. With the
    // default 100 preamble bits and a 70-byte frame, that is 1353 chips, about 0.141 s.
    const double nbChips = 2.0 * signal.bitsPreambule + 33 + 16.0 * ConstruireTrameM20(piste.depart).size();
    for (int k = 0; k < signal.nbTrames; ++k) {
        // The burst and one sample after it (the demodulator's hand-over) must be in the file.
        const double debut = (signal.delai + k * kPeriodeTrame) * signal.rate;
        // Each later burst starts later, so none after the first misfit would fit either.
        if (debut + nbChips / debit * signal.rate + 2 > static_cast<double>(total_)) break;
        trames_.push_back(ConstruireTrameM20(piste.Trame(k)));
    }
    // repos = 0 leaves unmodulated carrier between bursts.
    salves_ = {.rate = static_cast<double>(signal.rate),
               .delai = signal.delai,
               .periode = kPeriodeTrame,
               .debit = debit,
               .nbSalves = static_cast<double>(trames_.size()),
               .nbSymboles = nbChips,
               .repos = 0};
}

double ModulateurM20::Niveau(std::int64_t n) {
    return NiveauMoyenSim(salves_, n, [this](int k, std::int64_t j) -> double {
        // Only one burst's chips are kept. They are rebuilt whenever the sample crosses into
        // another burst, and the cached vector keeps its capacity.
        if (k != trameChips_) {
            trameChips_ = k;
            EcrireChipsTrameM10(trames_[static_cast<std::size_t>(k)], signal_.bitsPreambule, chips_);
        }
        // Indices outside the burst read as carrier (0).
        if (j < 0 || j >= static_cast<std::int64_t>(chips_.size())) return 0;
        return chips_[static_cast<std::size_t>(j)];
    });
}

std::int32_t ModulateurM20::Generer(std::int16_t* out, std::int32_t count) {
    std::int32_t i = 0;
    // Samples come out strictly in order across calls, since suivant_ only advances.
    for (; i < count && suivant_ < total_; ++i, ++suivant_) out[i] = canal_.Sortie(Niveau(suivant_));
    return i;
}

}  // namespace sondalis
