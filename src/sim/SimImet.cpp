// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimImet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "util/Rounding.h"

namespace sondalis {

namespace {

// Counts per degree of the latitude and longitude fields, as the packet layout gives.
constexpr long double kComptesParDegre = 11930464.0L;
// Half-bits of one byte on the air: 8 bits of two half-bits and one 1200 Hz cycle.
constexpr std::int64_t kDemiBitsOctet = 20;

}  // namespace

// Each packet is moved from depart by k whole seconds rather than from the packet before; the
// uint16 cast wraps the frame number at 65536.
TelemetrieImet PisteImet::Trame(int k) const {
    TelemetrieImet t = depart;
    AvancerVolSim(t, k * ModulateurImet::kPeriodeTrame);
    t.gpsS = DansLaSemaineSim(depart.gpsS + k, kSecondesSemaineSim);
    t.numero = static_cast<std::uint16_t>(depart.numero + k);
    return t;
}

// Bytes equal to 0x10 are left out wherever they sit: the marker bytes 5 and 192 and any data byte
// of that value. A packet whose bytes 5..193 are all 0x10 gets a check byte of 0.
void SignerPaquetImet(PaquetImet& paquet) {
    std::uint8_t c = 0;
    for (int i = 5; i < 194; ++i)
        if (paquet[static_cast<std::size_t>(i)] != 0x10) c ^= paquet[static_cast<std::size_t>(i)];
    paquet[194] = c;
}

// b{} zeroes every byte no field writes. Velocities are in 5 mm/s counts (×200): 3 m/s gives 600,
// and the 16-bit field is refused beyond about ±163.8 m/s.
PaquetImet ConstruirePaquetImet(const TelemetrieImet& t) {
    PaquetImet b{};
    for (int i = 0; i < 5; ++i) b[static_cast<std::size_t>(i)] = 0x69;
    b[5] = 0x10;
    b[6] = 0xB9;
    b[7] = 0x01;
    EcrireLESim(b, 8, 2, t.numero);
    if (t.serie.size() != 5) RefuserSim("serial must have 5 characters");
    for (int i = 0; i < 5; ++i) b[static_cast<std::size_t>(18 + i)] = static_cast<std::uint8_t>(t.serie[static_cast<std::size_t>(i)]);
    EcrireLESim(b, 132, 2, CompteSim(t.vEst * 200, -32768, 32767, "east velocity"));
    EcrireLESim(b, 134, 2, CompteSim(t.vNord * 200, -32768, 32767, "north velocity"));
    EcrireLESim(b, 136, 2, CompteSim(t.vMontee * 200, -32768, 32767, "vertical velocity"));
    if (t.gpsS < 0 || t.gpsS >= kSecondesSemaineSim) RefuserSim("GPS time out of the week");
    EcrireLESim(b, 138, 4, t.gpsS);
    // Written as a negation so that a NaN latitude is refused too.
    if (!(std::fabs(t.lat) <= 90)) RefuserSim("latitude out of range");
    EcrireLESim(b, 142, 4, CompteSim(t.lat * kComptesParDegre, INT32_MIN, INT32_MAX, "latitude"));
    if (!std::isfinite(t.lon)) RefuserSim("longitude out of range");
    // Normalized to (-180, 180] first, so 270 is written as -90 and any finite longitude fits.
    EcrireLESim(b, 146, 4, CompteSim(LonSimSignee(t.lon) * kComptesParDegre, INT32_MIN, INT32_MAX, "longitude"));
    EcrireLESim(b, 150, 4, CompteSim(t.alt * 1000, INT32_MIN, INT32_MAX, "altitude"));
    // The trailer goes in before signing, because the check covers byte 193.
    b[192] = 0x10;
    b[193] = 0x03;
    SignerPaquetImet(b);
    return b;
}

// Only bytes 8..191 are doubled, so the 0x10 at 5 and at 192 go out once; at most 184 bytes are
// added, within the reserve.
std::vector<std::uint8_t> OctetsEmisImet(const PaquetImet& paquet) {
    std::vector<std::uint8_t> v;
    v.reserve(2 * paquet.size());
    for (std::size_t i = 0; i < paquet.size(); ++i) {
        v.push_back(paquet[i]);
        if (i >= 8 && i <= 191 && paquet[i] == 0x10) v.push_back(0x10);
    }
    return v;
}

std::string LigneJsonPaquetImet(int k, const TelemetrieImet& t) {
    std::string j = "{\"frame\":" + std::to_string(k) + ",\"type\":\"IMET\",\"number\":" + std::to_string(t.numero) +
                    ",\"serial\":\"" + t.serie + "\"";
    AjouterHeureJsonSim(j, t.gpsS);
    AjouterVolJsonSim(j, t);
    j += "}";
    return j;
}

// ---------------------------------------------------------------- signal

std::string SignalImet::Verifier() const {
    // The checks run in this order and the first failure is returned. The last one keeps the 4800
    // Hz cycle (2 × bit rate) at 0.225 × rate or less: 2400 bit/s at 44100 gives 9600 ≤ 19845.
    if (std::string e = canal.Verifier(); !e.empty()) return e;
    if (!(bauds >= 300 && bauds <= 20000)) return "bit rate out of range (300..20000 bit/s)";
    if (!(std::fabs(decalagePpm) <= 100000)) return "tone offset out of range (at most 10 %)";
    const double fin = duree ? *duree : delai + nbTrames * ModulateurImet::kPeriodeTrame + ModulateurImet::kDureeFermeture;
    if (std::string e = VerifierCalendrier(nbTrames, delai, duree, fin, canal.rate, "packets"); !e.empty()) return e;
    // The shortest cycle must still be a few samples long.
    if (4 * bauds * (1 + decalagePpm * 1e-6L) > 0.45L * canal.rate) return "bit rate too high for the sample rate";
    return {};
}

// The packets are built after TramesVerifieesSim checks the signal; the delegated constructor
// checks it again.
ModulateurImet::ModulateurImet(const SignalImet& signal, const PisteImet& piste)
    : ModulateurImet(signal, TramesVerifieesSim(signal, [&piste](int k) { return ConstruirePaquetImet(piste.Trame(k)); })) {}

ModulateurImet::ModulateurImet(const SignalImet& signal, std::vector<PaquetImet> paquets)
    : signal_(signal), canal_(signal.canal) {
    if (const std::string e = signal.Verifier(); !e.empty()) RefuserSim(e);
    Preparer(std::move(paquets));
}

void ModulateurImet::Preparer(std::vector<PaquetImet> paquets) {
    // Seconds per half-bit unit: at 2400 bit/s and 0 ppm, 1/4800 s, so 4800 units to a second.
    demiBit_ = static_cast<double>(1 / (2 * signal_.bauds * (1 + signal_.decalagePpm * 1e-6L)));
    const double demiBitsSeconde = kPeriodeTrame / demiBit_;
    for (const PaquetImet& p : paquets) {
        // The packet, three gap cycles and one cycle of slack to land on the next second.
        const auto emis = static_cast<std::int64_t>(OctetsEmisImet(p).size());
        // A byte takes 20 units; 16 more are the three gap cycles and one of slack. 195 bytes
        // without a doubled 0x10 take 3916 ≤ 4800 units; every 0x10 in the data part adds 20.
        if (static_cast<double>(emis * kDemiBitsOctet + 16) > demiBitsSeconde) RefuserSim("a packet would not fit in its second");
    }
    const double fin = signal_.duree ? *signal_.duree
                                     : signal_.delai + static_cast<double>(paquets.size()) * kPeriodeTrame + kDureeFermeture;
    // By default 0.2 + 10 + 0.02 s gives 10.22 × 44100 = 450702 samples.
    total_ = static_cast<std::int64_t>(std::llround(fin * signal_.canal.rate));
    // A packet is handed over by the first bit of the one after it: that bit
    // (5 ms are plenty) must be in the file.
    std::size_t n = 0;
    while (n < paquets.size() && signal_.delai + static_cast<double>(n + 1) * kPeriodeTrame + 0.005 <= fin) ++n;
    paquets.resize(n);
    paquets_ = std::move(paquets);
    // The stream starts at unit 0, so delai 0.2 gives 960 units, or 240 cycles of 4 units, before
    // packet 0; never fewer than 3.
    const double t0 = signal_.delai / demiBit_;
    longsRestants_ = std::max<std::int64_t>(3, static_cast<std::int64_t>(std::ceil(t0 / 4)));
}

// LSB first: a 1 is two 1-unit cycles and a 0 one 2-unit cycle, so every bit is 2 units. Past the
// last handed-over packet only the byte 0x69 is sent.
void ModulateurImet::DebutPaquet() {
    cycles_.clear();
    const std::vector<std::uint8_t> octets =
        paquet_ < NbTrames() ? OctetsEmisImet(paquets_[static_cast<std::size_t>(paquet_)]) : std::vector<std::uint8_t>{0x69};
    for (const std::uint8_t b : octets) {
        for (int i = 0; i < 8; ++i) {
            if ((b >> i) & 1) {
                cycles_.push_back(1);
                cycles_.push_back(1);
            } else {
                cycles_.push_back(2);
            }
        }
        cycles_.push_back(4);
    }
    indexCycle_ = 0;
    enPaquet_ = true;
}

// Generer has already moved debutCycle_ to the end of the packet. If a packet ends at unit 4700
// and the next starts at 5760, ceil(1060/4) = 265 cycles land on it exactly; ending at 5755 gives
// 1.25, raised to 3, so the packet starts at 5767.
std::int32_t ModulateurImet::CycleSuivant() {
    for (;;) {
        if (enPaquet_) {
            if (indexCycle_ < cycles_.size()) return cycles_[indexCycle_++];
            enPaquet_ = false;
            paquet_ += 1;
            // After the closing byte the 1200 Hz tone runs to the end of the file.
            if (paquet_ > NbTrames()) {
                longsRestants_ = std::numeric_limits<std::int64_t>::max();  // the tone goes on
            } else {
                const double t = (signal_.delai + paquet_ * kPeriodeTrame) / demiBit_;
                const double manque = (t - static_cast<double>(debutCycle_)) / 4;
                longsRestants_ = std::max<std::int64_t>(3, static_cast<std::int64_t>(std::ceil(manque)));
            }
        }
        if (longsRestants_ > 0) {
            longsRestants_ -= 1;
            return 4;
        }
        DebutPaquet();
    }
}

// The first call finds longueurCycle_ 0 and takes the first gap cycle. Each sample is the sine at
// its midpoint in half-bit units, restarting at an upward zero crossing every cycle: sample 0 at
// 44100 and 2400 bit/s is at u ≈ 0.054.
std::int32_t ModulateurImet::Generer(std::int16_t* out, std::int32_t count) {
    constexpr double kDeuxPi = 2 * 3.14159265358979323846;
    std::int32_t i = 0;
    for (; i < count && suivant_ < total_; ++i, ++suivant_) {
        const double u = (static_cast<double>(suivant_) + 0.5) / signal_.canal.rate / demiBit_;
        while (u >= static_cast<double>(debutCycle_ + longueurCycle_)) {
            debutCycle_ += longueurCycle_;
            longueurCycle_ = CycleSuivant();
        }
        const double phase = (u - static_cast<double>(debutCycle_)) / longueurCycle_;
        out[i] = canal_.Sortie(std::sin(kDeuxPi * phase));
    }
    return i;
}

}  // namespace sondalis
