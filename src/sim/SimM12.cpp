// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimM12.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "util/Rounding.h"

namespace sondalis {

namespace {

// Milliseconds in one GPS week. It is the modulus for the frame time in PisteM12::Trame and the
// exclusive upper bound checked before the time field is written.
constexpr std::int64_t kMsSemaine = kSecondesSemaineSim * 1000;

// Reflected CRC-16 with polynomial 0xA001 and start value 0xFFFF (CRC-16/MODBUS). It runs over
// bytes 0..44 and leaves out the two CRC bytes themselves.
std::uint16_t CrcModbus(const TrameM12& b) {
    std::uint16_t c = 0xFFFF;
    auto ajouter = [&c](std::uint8_t o) {
        c ^= o;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
    };
    // Three 0xAA bytes always enter the CRC first. This does not depend on SignalM12::nbSync, so a
    // frame sent with 0 or 10 sync bytes carries the same CRC.
    for (int i = 0; i < 3; ++i) ajouter(0xAA);
    for (int i = 0; i < kOctetsTrameM12 - 2; ++i) ajouter(b[static_cast<std::size_t>(i)]);
    return c;
}

}  // namespace

TelemetrieM12 PisteM12::Trame(int k) const {
    TelemetrieM12 t = depart;
    AvancerVolSim(t, k * ModulateurM12::kPeriodeTrame);
    // The time comes from depart plus k seconds, not from the moved copy, so it wraps at the
    // week's end. For example, 604799000 + 2000 lands on 1000.
    t.gpsMs = DansLaSemaineSim(depart.gpsMs + 1000LL * k, kMsSemaine);
    return t;
}

// Needs to be called again after any byte 0..44 changes. The CRC goes high byte at 45, low byte at
// 46.
void SignerTrameM12(TrameM12& trame) {
    const std::uint16_t c = CrcModbus(trame);
    trame[kOctetsTrameM12 - 2] = static_cast<std::uint8_t>(c >> 8);
    trame[kOctetsTrameM12 - 1] = static_cast<std::uint8_t>(c);
}

void EcrireBlocGpsM12(std::span<std::uint8_t> b, int pos, const TelemetrieM12& t) {
    // Byte pos+1 is never written here, so it keeps whatever the buffer held (zero in a fresh
    // frame).
    if (t.sats < 0 || t.sats > 255) RefuserSim("satellites out of range (0..255)");
    b[static_cast<std::size_t>(pos)] = static_cast<std::uint8_t>(t.sats);
    // Written as a negated test so that NaN is refused as well as values beyond ±90.
    if (!(std::fabs(t.lat) <= 90)) RefuserSim("latitude out of range");
    EcrireBESim(b, pos + 2, 4, CompteSim(t.lat / 1e-6L, INT32_MIN, INT32_MAX, "latitude"));
    if (!std::isfinite(t.lon)) RefuserSim("longitude out of range");
    EcrireBESim(b, pos + 6, 4, CompteSim(LonSimSignee(t.lon) / 1e-6L, INT32_MIN, INT32_MAX, "longitude"));
    // Each value becomes a count of its unit. For example, 1000 m gives 100000 cm and vEst 3 m/s
    // gives 300. Velocities are limited to about ±327.67 m/s by the 16-bit range.
    EcrireBESim(b, pos + 10, 4, CompteSim(t.alt / 0.01L, INT32_MIN, INT32_MAX, "altitude"));
    EcrireBESim(b, pos + 14, 2, CompteSim(t.vEst / 0.01L, -32768, 32767, "east velocity"));
    EcrireBESim(b, pos + 16, 2, CompteSim(t.vNord / 0.01L, -32768, 32767, "north velocity"));
    EcrireBESim(b, pos + 18, 2, CompteSim(t.vMontee / 0.01L, -32768, 32767, "vertical velocity"));
    if (t.gpsMs < 0 || t.gpsMs >= kMsSemaine) RefuserSim("GPS time out of the week");
    EcrireBESim(b, pos + 20, 4, t.gpsMs);
}

TrameM12 ConstruireTrameM12(const TelemetrieM12& t) {
    // Value-initialised, so bytes 25..44 stay zero as the layout requires.
    TrameM12 b{};
    b[0] = 0x01;
    // With the block at 1, sats falls at byte 1, lat at 3 and GPS ms at 21, matching the M12
    // layout.
    EcrireBlocGpsM12(b, 1, t);
    SignerTrameM12(b);
    return b;
}

std::string LigneJsonTrameM12(int k, const TelemetrieM12& t) {
    std::string j = "{\"frame\":" + std::to_string(k) + ",\"type\":\"M12\"";
    // The whole seconds of the week, truncated: 129600999 ms gives 129600 s.
    AjouterHeureJsonSim(j, t.gpsMs / 1000);
    AjouterVolJsonSim(j, t);
    j += ",\"sats\":" + std::to_string(t.sats) + "}";
    return j;
}

// ---------------------------------------------------------------- signal

std::string SignalM12::Verifier() const {
    // The channel is checked first, so its refusal is the one reported.
    if (std::string e = canal.Verifier(); !e.empty()) return e;
    if (!(bauds >= 300 && bauds <= 100000)) return "bit rate out of range (300..100000 bit/s)";
    if (!(std::fabs(decalagePpm) <= 100000)) return "bit rate offset out of range (at most 10 %)";
    if (nbSync < 0 || nbSync > 100) return "sync bytes out of range (0..100)";
    const double fin = duree ? *duree : delai + nbTrames * ModulateurM12::kPeriodeTrame;
    if (std::string e = VerifierCalendrier(nbTrames, delai, duree, fin, canal.rate, "frames"); !e.empty()) return e;
    // Ten line bits per byte: start, 8 data, stop. With 3 sync bytes that makes 500 bits, about
    // 0.104 s at 4800 bit/s.
    const long double bits = 10.0L * (nbSync + kOctetsTrameM12);
    if (bits / (bauds * (1 + decalagePpm * 1e-6L)) >= 0.9L * ModulateurM12::kPeriodeTrame)
        return "a frame would not fit in its second";
    // Keeps at least two samples per bit.
    if (bauds * 2 > canal.rate) return "bit rate too high for the sample rate";
    return {};
}

ModulateurM12::ModulateurM12(const SignalM12& signal, const PisteM12& piste)
    : ModulateurM12(signal, TramesVerifieesSim(signal, [&piste](int k) { return ConstruireTrameM12(piste.Trame(k)); })) {}

ModulateurM12::ModulateurM12(const SignalM12& signal, std::vector<TrameM12> trames)
    : signal_(signal), canal_(signal.canal) {
    // Checked here too because this constructor also takes frames that did not come from a flight.
    if (const std::string e = signal.Verifier(); !e.empty()) RefuserSim(e);
    Preparer(std::move(trames));
}

void ModulateurM12::Preparer(std::vector<TrameM12> trames) {
    // The offset scales the nominal rate. For example, 4800 bit/s at +100 ppm gives 4800.48 bit/s.
    debitBits_ = static_cast<double>(signal_.bauds * (1 + signal_.decalagePpm * 1e-6L));
    nbBits_ = 10 * (signal_.nbSync + kOctetsTrameM12);
    // Without duree, the length follows the number of frames given, not nbTrames.
    const double fin = signal_.duree ? *signal_.duree : signal_.delai + static_cast<double>(trames.size()) * kPeriodeTrame;
    total_ = static_cast<std::int64_t>(std::llround(fin * signal_.canal.rate));
    // A frame is sent when it and the sample of its hand-over fit in the file.
    std::size_t n = 0;
    // Frames are kept in order until the first that does not fit, with a 2-sample margin. For
    // example, at 48000 Hz with delai 0.2 and 10 frames, total is 489600 and frame 9 ends near
    // 446602, so all 10 fit.
    while (n < trames.size() && DebutTrame(static_cast<int>(n)) + DureeTrame() * signal_.canal.rate + 2 <= static_cast<double>(total_))
        ++n;
    trames.resize(n);
    trames_ = std::move(trames);
    // repos = 1 keeps the line at the idle (1) level between frames.
    salves_ = {.rate = static_cast<double>(signal_.canal.rate),
               .delai = signal_.delai,
               .periode = kPeriodeTrame,
               .debit = debitBits_,
               .nbSalves = static_cast<double>(trames_.size()),
               .nbSymboles = static_cast<double>(nbBits_),
               .repos = 1};
}

double ModulateurM12::DebutTrame(int k) const { return (signal_.delai + k * kPeriodeTrame) * signal_.canal.rate; }

// Line level of bit j of frame k: sync bytes then frame bytes, each as start,
// 8 data bits least significant first, stop; idle outside the frame.
int ModulateurM12::Bit(int k, std::int64_t j) {
    // Bits outside the frame read as idle, which the mean over a sample needs at the frame's
    // edges.
    if (j < 0 || j >= nbBits_) return 1;
    const std::int64_t octet = j / 10, pos = j % 10;
    if (pos == 0) return -1;
    if (pos == 9) return 1;
    // For example, with nbSync 3, j = 37 is byte 3 (frame byte 0, 0x01) at position 7. That is
    // data bit 6, which is 0, so the level is -1.
    const std::uint8_t b =
        octet < signal_.nbSync ? 0xAA : trames_[static_cast<std::size_t>(k)][static_cast<std::size_t>(octet - signal_.nbSync)];
    return ((b >> (pos - 1)) & 1) ? 1 : -1;
}

double ModulateurM12::Niveau(std::int64_t n) {
    return NiveauMoyenSim(salves_, n, [this](int k, std::int64_t j) { return Bit(k, j); });
}

std::int32_t ModulateurM12::Generer(std::int16_t* out, std::int32_t count) {
    std::int32_t i = 0;
    // suivant_ only advances, so samples come out strictly in order across calls, and the
    // channel's filter and noise state follow that same order.
    for (; i < count && suivant_ < total_; ++i, ++suivant_) out[i] = canal_.Sortie(Niveau(suivant_));
    return i;
}

}  // namespace sondalis
