#include "sim/SimM12.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "util/Rounding.h"

namespace sondalis {

namespace {

constexpr std::int64_t kMsSemaine = 7LL * 86400 * 1000;

void Refuser(const std::string& what) { throw std::invalid_argument(what); }

// Nearest whole count of value / scale, refused when it leaves [lo, hi].
std::int64_t Compte(long double value, long double scale, std::int64_t lo, std::int64_t hi, const char* champ) {
    const long double c = value / scale;
    if (!std::isfinite(c) || c < lo - 0.5L || c > hi + 0.5L) Refuser(std::string(champ) + " out of range");
    return std::clamp<std::int64_t>(RoundHalfEven(c), lo, hi);
}

void BE(TrameM12& b, int pos, int octets, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < octets; ++i)
        b[static_cast<std::size_t>(pos + i)] = static_cast<std::uint8_t>(u >> (8 * (octets - 1 - i)));
}

std::uint16_t CrcModbus(const TrameM12& b) {
    std::uint16_t c = 0xFFFF;
    auto ajouter = [&c](std::uint8_t o) {
        c ^= o;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
    };
    for (int i = 0; i < 3; ++i) ajouter(0xAA);
    for (int i = 0; i < kOctetsTrameM12 - 2; ++i) ajouter(b[static_cast<std::size_t>(i)]);
    return c;
}

}  // namespace

TelemetrieM12 PisteM12::Trame(int k) const {
    TelemetrieM12 t = depart;
    const long double s = k * ModulateurM12::kPeriodeTrame;
    DeriveSim(t.lat, t.lon, depart.vNord, depart.vEst, s);
    t.alt = depart.alt + depart.vMontee * s;
    t.gpsMs = ((depart.gpsMs + 1000LL * k) % kMsSemaine + kMsSemaine) % kMsSemaine;
    return t;
}

void SignerTrameM12(TrameM12& trame) {
    const std::uint16_t c = CrcModbus(trame);
    trame[kOctetsTrameM12 - 2] = static_cast<std::uint8_t>(c >> 8);
    trame[kOctetsTrameM12 - 1] = static_cast<std::uint8_t>(c);
}

TrameM12 ConstruireTrameM12(const TelemetrieM12& t) {
    TrameM12 b{};
    b[0] = 0x01;
    if (t.sats < 0 || t.sats > 255) Refuser("satellites out of range (0..255)");
    b[1] = static_cast<std::uint8_t>(t.sats);
    if (!(std::fabs(t.lat) <= 90)) Refuser("latitude out of range");
    BE(b, 3, 4, Compte(t.lat, 1e-6L, INT32_MIN, INT32_MAX, "latitude"));
    if (!std::isfinite(t.lon)) Refuser("longitude out of range");
    BE(b, 7, 4, Compte(LonSimSignee(t.lon), 1e-6L, INT32_MIN, INT32_MAX, "longitude"));
    BE(b, 11, 4, Compte(t.alt, 0.01L, INT32_MIN, INT32_MAX, "altitude"));
    BE(b, 15, 2, Compte(t.vEst, 0.01L, -32768, 32767, "east velocity"));
    BE(b, 17, 2, Compte(t.vNord, 0.01L, -32768, 32767, "north velocity"));
    BE(b, 19, 2, Compte(t.vMontee, 0.01L, -32768, 32767, "vertical velocity"));
    if (t.gpsMs < 0 || t.gpsMs >= kMsSemaine) Refuser("GPS time out of the week");
    BE(b, 21, 4, t.gpsMs);
    SignerTrameM12(b);
    return b;
}

std::string LigneJsonTrameM12(int k, const TelemetrieM12& t) {
    const std::int64_t s = t.gpsMs / 1000;
    std::string j = "{\"frame\":" + std::to_string(k) + ",\"type\":\"M12\",\"day\":" + std::to_string(s / 86400) +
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
    j += ",\"sats\":" + std::to_string(t.sats) + "}";
    return j;
}

// ---------------------------------------------------------------- signal

std::string SignalM12::Verifier() const {
    if (std::string e = canal.Verifier(); !e.empty()) return e;
    if (!(bauds >= 300 && bauds <= 100000)) return "bit rate out of range (300..100000 bit/s)";
    if (!(std::fabs(decalagePpm) <= 100000)) return "bit rate offset out of range (at most 10 %)";
    if (nbSync < 0 || nbSync > 100) return "sync bytes out of range (0..100)";
    const double fin = duree ? *duree : delai + nbTrames * ModulateurM12::kPeriodeTrame;
    if (std::string e = VerifierCalendrier(nbTrames, delai, duree, fin, canal.rate, "frames"); !e.empty()) return e;
    const long double bits = 10.0L * (nbSync + kOctetsTrameM12);
    if (bits / (bauds * (1 + decalagePpm * 1e-6L)) >= 0.9L * ModulateurM12::kPeriodeTrame)
        return "a frame would not fit in its second";
    if (bauds * 2 > canal.rate) return "bit rate too high for the sample rate";
    return {};
}

ModulateurM12::ModulateurM12(const SignalM12& signal, const PisteM12& piste) : signal_(signal), canal_(signal.canal) {
    if (const std::string e = signal.Verifier(); !e.empty()) Refuser(e);
    std::vector<TrameM12> trames;
    for (int k = 0; k < signal.nbTrames; ++k) trames.push_back(ConstruireTrameM12(piste.Trame(k)));
    Preparer(std::move(trames));
}

ModulateurM12::ModulateurM12(const SignalM12& signal, std::vector<TrameM12> trames)
    : signal_(signal), canal_(signal.canal) {
    if (const std::string e = signal.Verifier(); !e.empty()) Refuser(e);
    Preparer(std::move(trames));
}

void ModulateurM12::Preparer(std::vector<TrameM12> trames) {
    debitBits_ = static_cast<double>(signal_.bauds * (1 + signal_.decalagePpm * 1e-6L));
    nbBits_ = 10 * (signal_.nbSync + kOctetsTrameM12);
    const double fin = signal_.duree ? *signal_.duree : signal_.delai + static_cast<double>(trames.size()) * kPeriodeTrame;
    total_ = static_cast<std::int64_t>(std::llround(fin * signal_.canal.rate));
    // A frame is sent when it and the sample of its hand-over fit in the file.
    std::size_t n = 0;
    while (n < trames.size() && DebutTrame(static_cast<int>(n)) + DureeTrame() * signal_.canal.rate + 2 <= static_cast<double>(total_))
        ++n;
    trames.resize(n);
    trames_ = std::move(trames);
}

double ModulateurM12::DebutTrame(int k) const { return (signal_.delai + k * kPeriodeTrame) * signal_.canal.rate; }

// Line level of bit j of frame k: sync bytes then frame bytes, each as start,
// 8 data bits least significant first, stop; idle outside the frame.
int ModulateurM12::Bit(int k, std::int64_t j) {
    if (j < 0 || j >= nbBits_) return 1;
    const std::int64_t octet = j / 10, pos = j % 10;
    if (pos == 0) return -1;
    if (pos == 9) return 1;
    const std::uint8_t b =
        octet < signal_.nbSync ? 0xAA : trames_[static_cast<std::size_t>(k)][static_cast<std::size_t>(octet - signal_.nbSync)];
    return ((b >> (pos - 1)) & 1) ? 1 : -1;
}

double ModulateurM12::Niveau(std::int64_t n) {
    const double rate = signal_.canal.rate;
    const double t1 = (static_cast<double>(n) + 0.5) / rate;
    const double k = std::floor((t1 - signal_.delai) / kPeriodeTrame);
    if (k < 0 || k >= static_cast<double>(trames_.size())) return 1;
    const double tk = signal_.delai + k * kPeriodeTrame;
    const double c0 = ((static_cast<double>(n) - 0.5) / rate - tk) * debitBits_;
    const double c1 = (t1 - tk) * debitBits_;
    if (c1 <= 0 || c0 >= nbBits_) return 1;
    double somme = 0;
    for (double j = std::floor(c0); j < c1; ++j)
        somme += Bit(static_cast<int>(k), static_cast<std::int64_t>(j)) * (std::min(c1, j + 1) - std::max(c0, j));
    return somme / (c1 - c0);
}

std::int32_t ModulateurM12::Generer(std::int16_t* out, std::int32_t count) {
    std::int32_t i = 0;
    for (; i < count && suivant_ < total_; ++i, ++suivant_) out[i] = canal_.Sortie(Niveau(suivant_));
    return i;
}

}  // namespace sondalis
