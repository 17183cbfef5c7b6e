// SPDX-License-Identifier: GPL-3.0-or-later
// Simulated M12 and iMet flights through the station's WAV analysis: the
// simulator's WAV file goes through the same reading, dispatch, checks and
// decoding as a recording, and every frame must come back with its values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Station.h"
#include "sim/SimImet.h"
#include "sim/SimM12.h"
#include "sim/WavWriter.h"
#include "util/Format.h"
#include "util/Rounding.h"

namespace sondalis {
namespace {

enum class Famille { M12, Imet };

// Held on the heap through unique_ptr, so the view and the clock keep their addresses while the
// station uses them. station is declared last, so it is destroyed before the view and the clock it
// was started with.
struct Analyse {
    test::VueReleves vue;
    ManualClock clock;
    std::unique_ptr<Station> station;
};

// Writes the samples of a modulator to a WAV file and runs the station's analysis of it.
template <typename Modulateur>
std::unique_ptr<Analyse> Analyser(Modulateur& m, std::int32_t rate, const std::string& ini) {
    const std::string dir = test::TempDir();
    const std::string wav = dir + "/vol.wav";
    {
        WavWriter w;
        EXPECT_TRUE(w.Ouvrir(wav, rate)) << w.erreur();
        // Blocks of 65536 samples are written until the modulator returns 0.
        std::vector<std::int16_t> bloc(65536);
        while (const std::int32_t n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size())))
            EXPECT_TRUE(w.Ecrire(bloc.data(), n)) << w.erreur();
        // Closed inside the block, before the station reads the file.
        EXPECT_TRUE(w.Fermer()) << w.erreur();
    }
    auto a = std::make_unique<Analyse>();
    a->station = test::DemarrerStation(a->vue, a->clock, dir, "[Option]\r\nbHeureGPS_PC=1\r\nAffHexa=1\r\n" + ini);
    // The view gets the station pointer only once the start has returned it.
    a->vue.station = a->station.get();
    a->station->options.FichierWav = wav;
    EXPECT_TRUE(a->station->AnalyseFichierWav());
    return a;
}

// ---- what the decoder must find -------------------------------------------

long double Cap(long double nord, long double est) {
    // A bearing clockwise from north. The test track's east −45.12 and north 12.5 give about
    // −74.5°, which is wrapped to 285.5°.
    long double a = std::atan2(est, nord) * 180 / std::numbers::pi_v<long double>;
    return a < 0 ? a + 360 : a;
}

void ComparerM12(const TDonneesSonde& d, const TelemetrieM12& t) {
    EXPECT_EQ(d.TypeSonde.str(), "M12");
    EXPECT_EQ(d.Sats, t.sats);
    // Expected values first go through the frame's resolutions: 1e-6 degree, 0.01 m and 0.01 m/s,
    // rounded half to even, so they can be compared exactly.
    EXPECT_EQ(d.Lat, RoundHalfEven(t.lat / 1e-6L) / 1000000.0L);
    EXPECT_EQ(d.Lon, RoundHalfEven(LonSimSignee(t.lon) / 1e-6L) / 1000000.0L);
    EXPECT_EQ(d.Alti, Round32(RoundHalfEven(t.alt / 0.01L) / 100.0L));
    const long double est = RoundHalfEven(t.vEst / 0.01L) / 100.0L;
    const long double nord = RoundHalfEven(t.vNord / 0.01L) / 100.0L;
    EXPECT_EQ(d.VitesseVent, std::sqrt(est * est + nord * nord));
    EXPECT_EQ(d.AngleVent, Round32(Cap(nord, est)));
    EXPECT_EQ(d.Vmoc, RoundHalfEven(t.vMontee / 0.01L) / 100.0L);
    // The test track's gpsMs 604795000 gives s = 604795: Jour 6 at 23:59:55.
    const std::int64_t s = t.gpsMs / 1000;
    EXPECT_EQ(d.Jour, s / 86400);
    EXPECT_EQ(d.Heure, s % 86400 / 3600);
    EXPECT_EQ(d.Minute, s % 3600 / 60);
    EXPECT_EQ(d.Seconde, s % 60);
}

void ComparerImet(const TDonneesSonde& d, const std::string& texte, const TelemetrieImet& t) {
    // Positions are quantised in steps of 1/kParDegre degree.
    constexpr long double kParDegre = 11930464.0L;
    EXPECT_EQ(d.TypeSonde.str(), "IMET");
    EXPECT_EQ(d.Lat, RoundHalfEven(t.lat * kParDegre) / kParDegre);
    EXPECT_EQ(d.Lon, RoundHalfEven(LonSimSignee(t.lon) * kParDegre) / kParDegre);
    EXPECT_EQ(d.Alti, Round32(RoundHalfEven(t.alt * 1000) / 1000.0L));
    // Velocities come in steps of 1/200 m/s; −45.125 is exactly −9025 steps.
    const long double vx = RoundHalfEven(t.vEst * 200) / 200.0L;
    const long double vy = RoundHalfEven(t.vNord * 200) / 200.0L;
    EXPECT_EQ(d.VitesseVent, std::sqrt(vx * vx + vy * vy));
    EXPECT_EQ(d.AngleVent, Round32(Cap(vy, vx)));
    EXPECT_EQ(d.Vmoc, RoundHalfEven(t.vMontee * 200) / 200.0L);
    EXPECT_EQ(d.Heure, t.gpsS % 86400 / 3600);
    EXPECT_EQ(d.Minute, t.gpsS % 3600 / 60);
    EXPECT_EQ(d.Seconde, t.gpsS % 60);
    // For the test track's numero 0x0510, this is "[1296] (K7-Z2) ".
    const std::string tete = "[" + std::to_string(t.numero) + "] (" + t.serie + ") ";
    EXPECT_EQ(texte.substr(0, tete.size()), tete);
}

// A descent to the south-west near the end of the GPS week: negative
// velocities, negative coordinates, a frame number whose low byte is 0x10.
PisteM12 PisteM12Test() {
    PisteM12 p;
    // At one frame a second, the four frames fall at seconds 55 to 58 of one minute.
    p.depart = {.lat = -33.8765432, .lon = -70.6543211, .alt = 31234.567, .vEst = -45.12, .vNord = 12.5,
                .vMontee = -12.34, .gpsMs = 604795000, .sats = 11};
    return p;
}

PisteImet PisteImetTest() {
    PisteImet p;
    // 604796 ends in second 56, the offset the flight test subtracts for iMet.
    p.depart = {.lat = -33.8765432, .lon = -70.6543211, .alt = 31234.567, .vEst = -45.125, .vNord = 12.5,
                .vMontee = -12.34, .gpsS = 604796, .numero = 0x0510, .serie = "K7-Z2"};
    return p;
}

// ---- clean and noisy flights ----------------------------------------------

struct CasVol {
    const char* nom;
    Famille famille;
    std::int32_t rate;
    bool inverse;                 // the receiver's polarity flipped, and the family's inversion option set
    // No value means no noise is added.
    std::optional<double> snrDb;
    int minOk;                    // frames out of kNbTrames that must be decoded
};

// Four frames keep the GPS seconds within the minute for both tracks: 55 to 58 for M12, 56 to 59
// for iMet.
constexpr int kNbTrames = 4;

void PrintTo(const CasVol& c, std::ostream* os) { *os << c.nom; }

class VolFamilleTest : public ::testing::TestWithParam<CasVol> {};

TEST_P(VolFamilleTest, DecodesEveryFrameWithItsValues) {
    const CasVol& c = GetParam();
    Canal canal;
    canal.rate = c.rate;
    canal.inverse = c.inverse;
    canal.snrDb = c.snrDb;
    // A fixed seed, so the noisy runs repeat exactly.
    canal.graine = 7;
    std::unique_ptr<Analyse> a;
    if (c.famille == Famille::M12) {
        SignalM12 s;
        s.canal = canal;
        s.nbTrames = kNbTrames;
        ModulateurM12 m(s, PisteM12Test());
        // The modulator must produce exactly the requested count.
        ASSERT_EQ(m.NbTrames(), kNbTrames);
        // The inversion key is added only for the inverted cases.
        a = Analyser(m, c.rate, std::string("bM12=1\r\n") + (c.inverse ? "bInvM12=1\r\n" : ""));
    } else {
        SignalImet s;
        s.canal = canal;
        s.nbTrames = kNbTrames;
        ModulateurImet m(s, PisteImetTest());
        ASSERT_EQ(m.NbTrames(), kNbTrames);
        a = Analyser(m, c.rate, std::string("bImet=1\r\n") + (c.inverse ? "bInvImet=1\r\n" : ""));
    }
    const Station& st = *a->station;
    const std::size_t n = a->vue.releves.size();
    // Noisy cases may lose frames, down to minOk.
    EXPECT_GE(n, static_cast<std::size_t>(c.minOk));
    // Every frame counted as good produced one reading.
    EXPECT_EQ(st.trames.NbTramesOk, static_cast<std::int32_t>(n));
    // M12 counts every frame it finishes; iMet counts none.
    if (c.famille == Famille::Imet) {
        EXPECT_EQ(st.trames.NbTrames, 0);
    } else if (!c.snrDb) {
        EXPECT_EQ(st.trames.NbTrames, kNbTrames);
    }
    if (!c.snrDb) {
        ASSERT_EQ(n, static_cast<std::size_t>(kNbTrames));
        // decodees[k] == k means frame k was decoded from slot k.
        for (int k = 0; k < kNbTrames; ++k) EXPECT_EQ(a->vue.decodees[static_cast<std::size_t>(k)], k);  // a slot each
    }
    // Every frame that passed its check carries exactly what was sent; the GPS
    // second tells which frame it is (the flights send one a second).
    for (std::size_t i = 0; i < n; ++i) {
        const TDonneesSonde& d = a->vue.releves[i];
        // The test tracks start at second 55 for M12 and 56 for iMet, so k is the frame's index.
        const int k = d.Seconde - (c.famille == Famille::M12 ? 55 : 56);
        SCOPED_TRACE("decoded frame " + std::to_string(i) + ", sent as " + std::to_string(k));
        ASSERT_TRUE(k >= 0 && k < kNbTrames);
        if (c.famille == Famille::M12)
            ComparerM12(d, PisteM12Test().Trame(k));
        else
            ComparerImet(d, a->vue.textes[i], PisteImetTest().Trame(k));
    }
}

// Noisy cases: SNR is the signal amplitude squared over the noise power in
// the whole band, before the receiver's 7.5 kHz low-pass; the seed is fixed.
const CasVol kCasVols[] = {
    {"m12_44100", Famille::M12, 44100, false, std::nullopt, kNbTrames},
    {"m12_48000", Famille::M12, 48000, false, std::nullopt, kNbTrames},
    {"m12_44100_inverse", Famille::M12, 44100, true, std::nullopt, kNbTrames},
    {"m12_48000_inverse", Famille::M12, 48000, true, std::nullopt, kNbTrames},
    {"m12_96000", Famille::M12, 96000, false, std::nullopt, kNbTrames},  // slots wrap before every frame
    {"m12_snr_30dB", Famille::M12, 44100, false, 30.0, kNbTrames},
    {"m12_snr_24dB", Famille::M12, 48000, false, 24.0, 2},
    {"imet_44100", Famille::Imet, 44100, false, std::nullopt, kNbTrames},
    {"imet_48000", Famille::Imet, 48000, false, std::nullopt, kNbTrames},
    {"imet_44100_inverse", Famille::Imet, 44100, true, std::nullopt, kNbTrames},
    {"imet_48000_inverse", Famille::Imet, 48000, true, std::nullopt, kNbTrames},
    {"imet_22050", Famille::Imet, 22050, false, std::nullopt, kNbTrames},  // cycles counted at the file's rate
    {"imet_96000", Famille::Imet, 96000, false, std::nullopt, kNbTrames},
    {"imet_snr_20dB", Famille::Imet, 44100, false, 20.0, kNbTrames},
    {"imet_snr_12dB", Famille::Imet, 48000, false, 12.0, 1},
};

INSTANTIATE_TEST_SUITE_P(Sim, VolFamilleTest, ::testing::ValuesIn(kCasVols),
                         [](const auto& info) { return std::string(info.param.nom); });


// ---- the sensitive mode ----------------------------------------------------

// The receiver's 6 kHz low-pass, noise over the whole band: the same file
// analysed in both modes. The sensitive mode keeps every frame, with its
// values, never fewer than the exact mode, and hands over no bad frame.
struct CasSensible {
    const char* nom;
    Famille famille;
    double snrDb;
    double decalagePpm = 0;   // bit rate offset of the transmitter
    double amplitude = 8000;
};

void PrintTo(const CasSensible& c, std::ostream* os) { *os << c.nom; }

class VolSensibleTest : public ::testing::TestWithParam<CasSensible> {};

TEST_P(VolSensibleTest, KeepsEveryFrameWithItsValues) {
    const CasSensible& c = GetParam();
    Canal canal;
    // A 6 kHz low-pass and a fixed seed 9 for every case.
    canal.passeBas = 6000;
    canal.snrDb = c.snrDb;
    canal.amplitude = c.amplitude;
    canal.graine = 9;
    const std::string cle = c.famille == Famille::M12 ? "bM12=1\r\n" : "bImet=1\r\n";
    std::unique_ptr<Analyse> a[2];
    // Identical modulators for both passes, so the exact mode (0) and the sensitive mode (1) read
    // the same samples; a is indexed by the flag.
    for (const int sensible : {0, 1}) {
        const std::string ini = cle + "DemodSensible=" + std::to_string(sensible) + "\r\n";
        if (c.famille == Famille::M12) {
            SignalM12 s;
            s.canal = canal;
            s.decalagePpm = c.decalagePpm;
            s.nbTrames = kNbTrames;
            ModulateurM12 m(s, PisteM12Test());
            a[sensible] = Analyser(m, 44100, ini);
        } else {
            SignalImet s;
            s.canal = canal;
            s.decalagePpm = c.decalagePpm;
            s.nbTrames = kNbTrames;
            ModulateurImet m(s, PisteImetTest());
            a[sensible] = Analyser(m, 44100, ini);
        }
    }
    const Analyse& sens = *a[1];
    const Station& st = *sens.station;
    // The option must have reached the session.
    ASSERT_TRUE(st.session.sensible);
    EXPECT_GE(st.trames.NbTramesOk, a[0]->station->trames.NbTramesOk);
    ASSERT_EQ(sens.vue.releves.size(), static_cast<std::size_t>(kNbTrames));
    EXPECT_EQ(st.trames.NbTramesOk, kNbTrames);
    // Every frame handed over passed its check: as many as were counted.
    EXPECT_EQ(st.trames.NbTrames, c.famille == Famille::M12 ? kNbTrames : 0);
    for (int k = 0; k < kNbTrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(sens.vue.decodees[static_cast<std::size_t>(k)], k);  // a slot each
        const TDonneesSonde& d = sens.vue.releves[static_cast<std::size_t>(k)];
        if (c.famille == Famille::M12)
            ComparerM12(d, PisteM12Test().Trame(k));
        else
            ComparerImet(d, sens.vue.textes[static_cast<std::size_t>(k)], PisteImetTest().Trame(k));
    }
}

// ±10000 ppm is a 1% bit rate offset; amplitudes of 500 and 30000 are tried against the default
// 8000.
const CasSensible kCasSensibles[] = {
    {.nom = "m12_6dB", .famille = Famille::M12, .snrDb = 6},
    {.nom = "m12_6dB_fast", .famille = Famille::M12, .snrDb = 6, .decalagePpm = 10000},
    {.nom = "m12_6dB_slow", .famille = Famille::M12, .snrDb = 6, .decalagePpm = -10000},
    {.nom = "m12_6dB_amp500", .famille = Famille::M12, .snrDb = 6, .amplitude = 500},
    {.nom = "m12_6dB_amp30000", .famille = Famille::M12, .snrDb = 6, .amplitude = 30000},
    {.nom = "imet_6dB", .famille = Famille::Imet, .snrDb = 6},
    {.nom = "imet_6dB_fast", .famille = Famille::Imet, .snrDb = 6, .decalagePpm = 10000},
    {.nom = "imet_6dB_slow", .famille = Famille::Imet, .snrDb = 6, .decalagePpm = -10000},
};

INSTANTIATE_TEST_SUITE_P(Sim, VolSensibleTest, ::testing::ValuesIn(kCasSensibles),
                         [](const auto& info) { return std::string(info.param.nom); });

// ---- bad frames ------------------------------------------------------------

// The message lines that start with a frame's slot number, in order.
std::vector<std::string> LignesTrames(const test::RecordingView& vue) {
    // The station prints slots with "%2d", so lines for slots 0 to 9 start with a space and a
    // digit, as in " 1 N=1 …".
    std::vector<std::string> l;
    for (const std::string& s : vue.lignes)
        if (s.size() > 2 && s[0] == ' ' && s[1] >= '0' && s[1] <= '9') l.push_back(s);
    return l;
}

TEST(MauvaisesTrames, M12CrcFailureTakesTheBadFramePath) {
    std::vector<TrameM12> trames;
    // Three consecutive frames of the default track.
    for (int k = 0; k < 3; ++k) trames.push_back(ConstruireTrameM12(PisteM12{}.Trame(k)));
    trames[1][10] ^= 0x20;  // one bit of the longitude
    SignalM12 s;
    s.nbTrames = 3;
    ModulateurM12 m(s, trames);
    const auto a = Analyser(m, 44100, "bM12=1\r\n");
    const Station& st = *a->station;
    EXPECT_EQ(st.trames.NbTrames, 3);
    EXPECT_EQ(st.trames.NbTramesOk, 2);
    EXPECT_EQ(a->vue.decodees, (std::vector<int>{0, 2}));

    // The expected computed CRC covers three 0xAA and the frame without its last two bytes.
    std::vector<std::uint8_t> w = {0xAA, 0xAA, 0xAA};
    w.insert(w.end(), trames[1].begin(), trames[1].end() - 2);
    const std::string statut = "crc Err " + Format("%4x %4x", {trames[1][45] << 8 | trames[1][46], CrcModbus(w)});
    std::string hex;
    // The listing gives the three sync bytes and then the whole frame, each byte with a leading
    // space.
    for (const std::uint8_t b : std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA}) hex += Format(" %2.2x", {b});
    for (const std::uint8_t b : trames[1]) hex += Format(" %2.2x", {b});
    const std::vector<std::string> lignes = LignesTrames(a->vue);
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_EQ(lignes[0].substr(0, 16), " 0  0.2s sats= 8");
    // The bad line gives the slot, N=1, the status, then every byte the slot received.
    EXPECT_EQ(lignes[1], " 1 N=1 " + statut + " " + hex);
    EXPECT_EQ(lignes[2].substr(0, 16), " 2  2.2s sats= 8");
}

TEST(MauvaisesTrames, ImetCheckByteAndRangeFailuresTakeTheBadFramePath) {
    struct Cas {
        // Changes the packet after it is built.
        std::function<void(PaquetImet&)> modifier;
        // Re-signs the changed packet so its check byte passes and only the range check can fail.
        bool signer;
        std::string statut;  // empty: a good packet
    };
    auto ecrire32 = [](PaquetImet& p, std::size_t pos, std::int64_t v) {
        // Writes v little-endian into the four bytes from pos.
        for (std::size_t i = 0; i < 4; ++i) p[pos + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
    };
    // Case 1 breaks the check byte. Cases 2 to 5 put the time, latitude, altitude or serial out of
    // range behind a valid check byte; 50001500 is reported as 50002 after division by 1000 and
    // rounding.
    const std::vector<Cas> cas = {
        {[](PaquetImet&) {}, false, ""},
        {[](PaquetImet& p) { p[147] ^= 0x01; }, false, "crc Err "},
        {[&](PaquetImet& p) { ecrire32(p, 138, 604800); }, true, "Erreur heure 604800"},
        {[&](PaquetImet& p) { ecrire32(p, 142, 91LL * 11930464); }, true, "Erreur lat 91.000000"},
        {[&](PaquetImet& p) { ecrire32(p, 150, 50001500); }, true, "Erreur alti 50002"},
        {[](PaquetImet& p) { p[22] = 0x1F; }, true, "Erreur serie"},
        {[](PaquetImet&) {}, false, ""},
    };
    std::vector<PaquetImet> paquets;
    for (std::size_t k = 0; k < cas.size(); ++k) {
        PaquetImet p = ConstruirePaquetImet(PisteImet{}.Trame(static_cast<int>(k)));
        cas[k].modifier(p);
        // Unsigned packets keep the check byte computed when they were built.
        if (cas[k].signer) SignerPaquetImet(p);
        paquets.push_back(p);
    }
    SignalImet s;
    s.canal.rate = 48000;
    s.nbTrames = static_cast<int>(cas.size());
    ModulateurImet m(s, paquets);
    const auto a = Analyser(m, 48000, "bImet=1\r\n");
    const Station& st = *a->station;
    // iMet adds nothing to NbTrames; only packets 0 and 6 decode.
    EXPECT_EQ(st.trames.NbTrames, 0);
    EXPECT_EQ(st.trames.NbTramesOk, 2);
    EXPECT_EQ(a->vue.decodees, (std::vector<int>{0, 6}));

    const std::vector<std::string> lignes = LignesTrames(a->vue);
    // One slot line per packet, whether good or bad.
    ASSERT_EQ(lignes.size(), cas.size());
    for (std::size_t k = 0; k < cas.size(); ++k) {
        SCOPED_TRACE(k);
        if (cas[k].statut.empty()) {
            // Good packets: the slot, the packet's start time, the decoder's line.
            EXPECT_EQ(lignes[k].substr(0, 9), Format("%2d %4.1fs", {static_cast<int>(k), 0.2 + static_cast<double>(k)}) + "[");
            continue;
        }
        const std::string tete = Format("%2d N=0 ", {static_cast<int>(k)}) + cas[k].statut;
        EXPECT_EQ(lignes[k].substr(0, tete.size()), tete) << lignes[k].substr(0, 60);
        // Then every byte the slot received: the packet as stored.
        EXPECT_NE(lignes[k].find("  69 69 69 69 69 10 B9 01 "), std::string::npos) << lignes[k];
    }
}

TEST(MauvaisesTrames, NoiseAloneGivesNoFrame) {
    Canal canal;
    // Sortie(0) passes a zero signal through the channel, so only its noise comes out.
    canal.snrDb = 0;
    canal.graine = 3;
    CanalSim bruit(canal);
    struct Bruit {
        CanalSim& canal;
        // 3 × 44100 samples, three seconds at the analysed rate.
        std::int64_t reste = 3 * 44100;
        std::int32_t Generer(std::int16_t* out, std::int32_t n) {
            std::int32_t i = 0;
            // Returns fewer than n at the end and 0 after that, which ends Analyser's write loop.
            for (; i < n && reste > 0; ++i, --reste) out[i] = canal.Sortie(0);
            return i;
        }
    };
    // M12, iMet with the check byte on, then both in the sensitive mode.
    for (const char* famille : {"bM12=1\r\n", "bImet=1\r\nbCheckImet=1\r\n", "bM12=1\r\nDemodSensible=1\r\n",
                                "bImet=1\r\nDemodSensible=1\r\n"}) {
        // Each pass gets a fresh sample count but shares the same CanalSim.
        Bruit b{bruit};
        const auto a = Analyser(b, 44100, famille);
        EXPECT_EQ(a->station->trames.NbTramesOk, 0) << famille;
        EXPECT_TRUE(a->vue.decodees.empty()) << famille;
        // The sensitive mode hands over nothing that fails its check.
        if (a->station->session.sensible) {
            EXPECT_TRUE(LignesTrames(a->vue).empty()) << famille;
        }
    }
}

}  // namespace
}  // namespace sondalis
