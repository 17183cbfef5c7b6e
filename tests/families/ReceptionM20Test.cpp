// SPDX-License-Identifier: GPL-3.0-or-later
// Simulated M20 flights through the station's WAV analysis: the exact M10
// demodulator at the M20's rate, the frame check, the M20 field table. Every
// frame must come back with the values it was built from.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Station.h"
#include "demod/ChecksumM10.h"
#include "sim/SimM20.h"
#include "sim/WavWriter.h"
#include "util/Rounding.h"

namespace sondalis {
namespace {

// One flight variant: a field left at its default gives a clean 44100 Hz, non-inverted, firmware
// 5, full-length flight with no noise, and nom becomes the test's name.
struct CasM20 {
    const char* nom;
    std::int32_t rate = 44100;
    bool inverse = false;
    double decalage = 0;  // DC offset, sample units (the chips are ±8000)
    std::uint8_t firmware = 5;
    bool courte = false;
    std::optional<double> snrDb = std::nullopt;
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const CasM20& c, std::ostream* os) { *os << c.nom; }

constexpr int kNbTrames = 5;

// A descent to the south-west: negative coordinates and velocities.
PisteM20 Piste(const CasM20& c) {
    // Only firmware and courte come from the case, so the frame layout varies while the start
    // values stay fixed; piste.Trame(k) later gives the telemetry each frame was built from.
    PisteM20 p;
    p.depart = {.lat = -33.8765432, .lon = -70.6543211, .alt = 31234.56, .vEst = -45.12, .vNord = 12.5,
                .vMontee = -12.34, .gpsS = 604796, .serie = 0x39F52C, .compteur = 250, .pile = 2.9,
                .firmware = c.firmware, .courte = c.courte};
    return p;
}

class VolM20Test : public ::testing::TestWithParam<CasM20> {};

TEST_P(VolM20Test, DecodesEveryFrameWithItsValues) {
    const CasM20& c = GetParam();
    SignalM10 s;
    s.bauds = 4800;
    s.rate = c.rate;
    s.inverse = c.inverse;
    s.decalage = c.decalage;
    s.snrDb = c.snrDb;
    // A 6000 Hz low-pass, as a receiver has, so the demodulator sees rounded chips rather than
    // square ones.
    s.passeBas = 6000;
    s.nbTrames = kNbTrames;
    const PisteM20 piste = Piste(c);
    ModulateurM20 m(s, piste);
    // Both the recorded values and piste.Trame are indexed by the same k below, so the modulator
    // must plan exactly kNbTrames frames.
    ASSERT_EQ(m.NbTrames(), kNbTrames);

    const std::string dir = test::TempDir();
    const std::string wav = dir + "/m20.wav";
    {
        WavWriter w;
        ASSERT_TRUE(w.Ouvrir(wav, c.rate)) << w.erreur();
        std::vector<std::int16_t> bloc(65536);
        // Generer returns how many samples it wrote into the block, and zero ends the loop, so the
        // whole flight goes out in blocks of at most 65536 samples.
        while (const std::int32_t n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size())))
            ASSERT_TRUE(w.Ecrire(bloc.data(), n));
        ASSERT_TRUE(w.Fermer());
    }
    test::VueReleves vue;
    ManualClock clock;
    auto st = test::DemarrerStation(vue, clock, dir, "[Option]\r\nbM20=1\r\nbHeureGPS_PC=1\r\nCorAltitude=0\r\n");
    // The view needs the station pointer before the analysis calls back into it.
    vue.station = st.get();
    st->options.FichierWav = wav;
    ASSERT_TRUE(st->AnalyseFichierWav());
    EXPECT_EQ(st->FamilleSession().famille, Famille::M20);

    // Exactly one record per frame sent: a lost or extra frame fails here, before the loop indexes
    // the records.
    ASSERT_EQ(vue.releves.size(), static_cast<std::size_t>(kNbTrames));
    for (int k = 0; k < kNbTrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const TelemetrieM20 t = piste.Trame(k);
        const TDonneesSonde& d = vue.releves[static_cast<std::size_t>(k)];
        EXPECT_EQ(d.TypeSonde, "M20");
        EXPECT_EQ(d.NumSer, "309-3-03709");
        // The expected latitude is the sent value rounded half-even to 1e-6 degree, e.g.
        // -33.8765432 gives -33.876543.
        EXPECT_EQ(d.Lat, RoundHalfEven(t.lat / 1e-6L) / 1000000.0L);
        EXPECT_EQ(d.LonSignee(), RoundHalfEven(LonSimSignee(t.lon) / 1e-6L) / 1000000.0L);
        EXPECT_EQ(d.Alti, Round32(RoundHalfEven(t.alt / 0.01L) / 100.0L));
        EXPECT_EQ(d.Vmoc, RoundHalfEven(t.vMontee / 0.01L) / 100.0L);
        // The tolerance is one step of 3.3/255, about 0.0129 V.
        EXPECT_NEAR(static_cast<double>(d.Pile), 2.9, 3.3 / 255);
        // For the start value 604796 s this splits into day 6, hour 23, minute 59, second 56.
        EXPECT_EQ(d.Jour, t.gpsS / 86400);
        EXPECT_EQ(d.Heure, t.gpsS % 86400 / 3600);
        EXPECT_EQ(d.Minute, t.gpsS % 3600 / 60);
        EXPECT_EQ(d.Seconde, t.gpsS % 60);
        const std::string& ligne = vue.textes[static_cast<std::size_t>(k)];
        // The text line gives the hemispheres as letters, S and W for these negative coordinates.
        EXPECT_NE(ligne.find(" S33.8"), std::string::npos) << ligne;
        EXPECT_NE(ligne.find(" W70.6"), std::string::npos) << ligne;
        EXPECT_NE(ligne.find(" NSer=309-3-03709"), std::string::npos) << ligne;
    }
    EXPECT_EQ(st->trames.NbTramesOk, kNbTrames);
}

// Each case changes one condition from the clean default, except courte_firmware_7_48000, which
// combines three.
const CasM20 kCas[] = {
    {.nom = "propre_44100"},
    {.nom = "propre_48000", .rate = 48000},
    {.nom = "inverse", .inverse = true},
    {.nom = "decalage_continu", .decalage = 4000},
    {.nom = "firmware_7", .firmware = 7},
    {.nom = "trame_courte", .courte = true},
    {.nom = "courte_firmware_7_48000", .rate = 48000, .firmware = 7, .courte = true},
    {.nom = "bruit_20dB", .snrDb = 20},
};

INSTANTIATE_TEST_SUITE_P(Cas, VolM20Test, ::testing::ValuesIn(kCas),
                         [](const auto& info) { return std::string(info.param.nom); });

// The frame check catches any one byte changed after the sender computed it.
TEST(ControleM20, OneChangedByteIsRefused) {
    // Both frame lengths are checked.
    for (const bool courte : {false, true}) {
        TelemetrieM20 t;
        t.courte = courte;
        const std::vector<std::uint8_t> trame = ConstruireTrameM20(t);
        const int lg = trame[0];
        TTrame slot;
        std::copy(trame.begin(), trame.end(), slot.Octets.begin());
        std::int32_t ok = 0;
        // The check's verdict is read from slot.CrcOk, not from ok.
        ControleTrame(slot, lg, ok);
        ASSERT_EQ(slot.CrcOk, 1) << slot.Statut.str();
        // Byte 0, from which lg was taken, stays untouched.
        for (std::size_t i = 1; i < trame.size(); ++i) {
            for (const std::uint8_t masque : {0x01, 0x80, 0xFF}) {
                // The masks flip the lowest bit, the highest bit and all eight bits; the second
                // XOR restores the byte, so each change is tested alone against an otherwise valid
                // frame.
                slot.Octets[i] ^= masque;
                ControleTrame(slot, lg, ok);
                EXPECT_EQ(slot.CrcOk, 0) << "byte " << i << " mask " << int(masque);
                slot.Octets[i] ^= masque;
            }
        }
    }
}

}  // namespace
}  // namespace sondalis
