#include "sim/SimImet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "util/Rounding.h"

namespace sondalis {

namespace {

constexpr std::int64_t kSecondesSemaine = 7LL * 86400;
constexpr long double kComptesParDegre = 11930464.0L;
// Half-bits of one byte on the air: 8 bits of two half-bits and one 1200 Hz cycle.
constexpr std::int64_t kDemiBitsOctet = 20;

void Refuser(const std::string& what) { throw std::invalid_argument(what); }

std::int64_t Compte(long double value, long double parUnite, std::int64_t lo, std::int64_t hi, const char* champ) {
    const long double c = value * parUnite;
    if (!std::isfinite(c) || c < lo - 0.5L || c > hi + 0.5L) Refuser(std::string(champ) + " out of range");
    return std::clamp<std::int64_t>(RoundHalfEven(c), lo, hi);
}

void LE(PaquetImet& b, int pos, int octets, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < octets; ++i) b[static_cast<std::size_t>(pos + i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

}  // namespace

TelemetrieImet PisteImet::Trame(int k) const {
    TelemetrieImet t = depart;
    const long double s = k * ModulateurImet::kPeriodeTrame;
    DeriveSim(t.lat, t.lon, depart.vNord, depart.vEst, s);
    t.alt = depart.alt + depart.vMontee * s;
    t.gpsS = ((depart.gpsS + k) % kSecondesSemaine + kSecondesSemaine) % kSecondesSemaine;
    t.numero = static_cast<std::uint16_t>(depart.numero + k);
    return t;
}

void SignerPaquetImet(PaquetImet& paquet) {
    std::uint8_t c = 0;
    for (int i = 5; i < 194; ++i)
        if (paquet[static_cast<std::size_t>(i)] != 0x10) c ^= paquet[static_cast<std::size_t>(i)];
    paquet[194] = c;
}

PaquetImet ConstruirePaquetImet(const TelemetrieImet& t) {
    PaquetImet b{};
    for (int i = 0; i < 5; ++i) b[static_cast<std::size_t>(i)] = 0x69;
    b[5] = 0x10;
    b[6] = 0xB9;
    b[7] = 0x01;
    LE(b, 8, 2, t.numero);
    if (t.serie.size() != 5) Refuser("serial must have 5 characters");
    for (int i = 0; i < 5; ++i) b[static_cast<std::size_t>(18 + i)] = static_cast<std::uint8_t>(t.serie[static_cast<std::size_t>(i)]);
    LE(b, 132, 2, Compte(t.vEst, 200, -32768, 32767, "east velocity"));
    LE(b, 134, 2, Compte(t.vNord, 200, -32768, 32767, "north velocity"));
    LE(b, 136, 2, Compte(t.vMontee, 200, -32768, 32767, "vertical velocity"));
    if (t.gpsS < 0 || t.gpsS >= kSecondesSemaine) Refuser("GPS time out of the week");
    LE(b, 138, 4, t.gpsS);
    if (!(std::fabs(t.lat) <= 90)) Refuser("latitude out of range");
    LE(b, 142, 4, Compte(t.lat, kComptesParDegre, INT32_MIN, INT32_MAX, "latitude"));
    if (!std::isfinite(t.lon)) Refuser("longitude out of range");
    LE(b, 146, 4, Compte(LonSimSignee(t.lon), kComptesParDegre, INT32_MIN, INT32_MAX, "longitude"));
    LE(b, 150, 4, Compte(t.alt, 1000, INT32_MIN, INT32_MAX, "altitude"));
    b[192] = 0x10;
    b[193] = 0x03;
    SignerPaquetImet(b);
    return b;
}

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
    const std::int64_t s = t.gpsS;
    std::string j = "{\"frame\":" + std::to_string(k) + ",\"type\":\"IMET\",\"number\":" + std::to_string(t.numero) +
                    ",\"serial\":\"" + t.serie + "\",\"day\":" + std::to_string(s / 86400) +
                    ",\"hour\":" + std::to_string(s % 86400 / 3600) + ",\"minute\":" + std::to_string(s % 3600 / 60) +
                    ",\"second\":" + std::to_string(s % 60) + ",\"lat\":";
    AjouterFixeSim(j, t.lat, 7);
    j += ",\"lon\":";
    AjouterFixeSim(j, LonSimSignee(t.lon), 7);
    j += ",\"alt\":";
    AjouterFixeSim(j, t.alt, 3);
    j += ",\"speed\":";
    AjouterFixeSim(j, std::sqrt(t.vEst * t.vEst + t.vNord * t.vNord), 3);
    j += ",\"heading\":";
    AjouterFixeSim(j, CapSim(t.vNord, t.vEst), 2);
    j += ",\"climb\":";
    AjouterFixeSim(j, t.vMontee, 3);
    j += "}";
    return j;
}

// ---------------------------------------------------------------- signal

std::string SignalImet::Verifier() const {
    if (std::string e = canal.Verifier(); !e.empty()) return e;
    if (!(bauds >= 300 && bauds <= 20000)) return "bit rate out of range (300..20000 bit/s)";
    if (!(std::fabs(decalagePpm) <= 100000)) return "tone offset out of range (at most 10 %)";
    const double fin = duree ? *duree : delai + nbTrames * ModulateurImet::kPeriodeTrame + ModulateurImet::kDureeFermeture;
    if (std::string e = VerifierCalendrier(nbTrames, delai, duree, fin, canal.rate, "packets"); !e.empty()) return e;
    // The shortest cycle must still be a few samples long.
    if (4 * bauds * (1 + decalagePpm * 1e-6L) > 0.45L * canal.rate) return "bit rate too high for the sample rate";
    return {};
}

ModulateurImet::ModulateurImet(const SignalImet& signal, const PisteImet& piste) : signal_(signal), canal_(signal.canal) {
    if (const std::string e = signal.Verifier(); !e.empty()) Refuser(e);
    std::vector<PaquetImet> paquets;
    for (int k = 0; k < signal.nbTrames; ++k) paquets.push_back(ConstruirePaquetImet(piste.Trame(k)));
    Preparer(std::move(paquets));
}

ModulateurImet::ModulateurImet(const SignalImet& signal, std::vector<PaquetImet> paquets)
    : signal_(signal), canal_(signal.canal) {
    if (const std::string e = signal.Verifier(); !e.empty()) Refuser(e);
    Preparer(std::move(paquets));
}

void ModulateurImet::Preparer(std::vector<PaquetImet> paquets) {
    demiBit_ = static_cast<double>(1 / (2 * signal_.bauds * (1 + signal_.decalagePpm * 1e-6L)));
    const double demiBitsSeconde = kPeriodeTrame / demiBit_;
    for (const PaquetImet& p : paquets) {
        // The packet, three gap cycles and one cycle of slack to land on the next second.
        const auto emis = static_cast<std::int64_t>(OctetsEmisImet(p).size());
        if (static_cast<double>(emis * kDemiBitsOctet + 16) > demiBitsSeconde) Refuser("a packet would not fit in its second");
    }
    const double fin = signal_.duree ? *signal_.duree
                                     : signal_.delai + static_cast<double>(paquets.size()) * kPeriodeTrame + kDureeFermeture;
    total_ = static_cast<std::int64_t>(std::llround(fin * signal_.canal.rate));
    // A packet is handed over by the first bit of the one after it: that bit
    // (5 ms are plenty) must be in the file.
    std::size_t n = 0;
    while (n < paquets.size() && signal_.delai + static_cast<double>(n + 1) * kPeriodeTrame + 0.005 <= fin) ++n;
    paquets.resize(n);
    paquets_ = std::move(paquets);
    const double t0 = signal_.delai / demiBit_;
    longsRestants_ = std::max<std::int64_t>(3, static_cast<std::int64_t>(std::ceil(t0 / 4)));
}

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

std::int32_t ModulateurImet::CycleSuivant() {
    for (;;) {
        if (enPaquet_) {
            if (indexCycle_ < cycles_.size()) return cycles_[indexCycle_++];
            enPaquet_ = false;
            paquet_ += 1;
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
