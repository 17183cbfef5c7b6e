// SPDX-License-Identifier: GPL-3.0-or-later
// The sensitive M10 path (DemodSensible=1) through the station's WAV analysis:
// simulated M10 and M20 flights at 44.1 kHz behind the receiver's 6 kHz
// low-pass, in noise, off the nominal rate, on square chips and with a DC
// offset. Every frame must come back, never fewer than the exact path finds
// in the same file, and nothing that is not a sent frame may ever be decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Station.h"
#include "sim/SimM10.h"
#include "sim/SimM20.h"
#include "sim/WavWriter.h"

namespace sondalis {
namespace {

constexpr int kNbTrames = 20;

// The frames a view saw decoded, as their bytes.
class VueOctets : public test::RecordingView {
public:
    void TrameDecodee(int slot) override {
        RecordingView::TrameDecodee(slot);
        const TTrame& t = station->trames[slot];
        octets.emplace_back(t.Octets.begin(), t.Octets.begin() + t.NbOctets);
    }
    Station* station = nullptr;
    std::vector<std::vector<std::uint8_t>> octets;
};

struct Resultat {
    int decodees = 0;
    int fausses = 0;  // decoded frames that were never sent
    int remises = 0;  // frames handed over, good or bad
};

// Analyses a WAV file with the given options; counts what came out.
Resultat Analyser(const std::string& dir, const std::string& wav, const std::string& ini,
                  const std::vector<std::vector<std::uint8_t>>& envoyees) {
    VueOctets vue;
    ManualClock clock;
    auto st = test::DemarrerStation(vue, clock, dir, "[Option]\r\nbHeureGPS_PC=1\r\n" + ini);
    vue.station = st.get();
    st->options.FichierWav = wav;
    EXPECT_TRUE(st->AnalyseFichierWav());
    Resultat r;
    r.decodees = static_cast<int>(vue.octets.size());
    r.remises = st->TramesRemises;
    for (const auto& o : vue.octets)
        if (std::find(envoyees.begin(), envoyees.end(), o) == envoyees.end()) r.fausses += 1;
    // Every decoded frame passed its check, and the count of good frames says so.
    EXPECT_EQ(st->trames.NbTramesOk, r.decodees);
    return r;
}

enum class Sonde { M10, M20 };

struct Cas {
    const char* nom;
    Sonde sonde = Sonde::M10;
    const char* ligne = "";  // the family's option ("bM20=1\r\n"): the M10 row when empty
    std::optional<double> snrDb = std::nullopt;
    long double bauds = 0;   // 0: the sonde's nominal rate
    long double ppm = 0;
    double passeBas = 6000;
    double decalage = 0;
    double amplitude = 8000;
};

void PrintTo(const Cas& c, std::ostream* os) { *os << c.nom; }

// Writes the flight to a WAV file; returns its frames.
std::vector<std::vector<std::uint8_t>> EcrireVol(const Cas& c, const std::string& wav) {
    SignalM10 s;
    s.bauds = c.bauds > 0 ? c.bauds : c.sonde == Sonde::M20 ? 4800 : 4807.5L;
    s.decalagePpm = c.ppm;
    s.snrDb = c.snrDb;
    s.passeBas = c.passeBas;
    s.decalage = c.decalage;
    s.amplitude = c.amplitude;
    s.nbTrames = kNbTrames;
    s.graine = 7;
    std::vector<std::vector<std::uint8_t>> trames;
    WavWriter w;
    EXPECT_TRUE(w.Ouvrir(wav, s.rate)) << w.erreur();
    std::vector<std::int16_t> bloc(65536);
    auto ecrire = [&](auto& m) {
        while (const std::int32_t n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size())))
            EXPECT_TRUE(w.Ecrire(bloc.data(), n));
        for (int k = 0; k < m.NbTrames(); ++k) trames.emplace_back(m.Trame(k).begin(), m.Trame(k).end());
    };
    if (c.sonde == Sonde::M20) {
        ModulateurM20 m(s, PisteM20{});
        ecrire(m);
    } else {
        ModulateurM10 m(s, PisteM10{});
        ecrire(m);
    }
    EXPECT_TRUE(w.Fermer()) << w.erreur();
    return trames;
}

class SensibleM10Test : public ::testing::TestWithParam<Cas> {};

TEST_P(SensibleM10Test, KeepsEveryFrameAndNeverFewerThanTheExactPath) {
    const Cas& c = GetParam();
    const std::string dir = test::TempDir();
    const std::string wav = dir + "/vol.wav";
    const auto envoyees = EcrireVol(c, wav);
    ASSERT_EQ(envoyees.size(), static_cast<std::size_t>(kNbTrames));

    const Resultat exact = Analyser(dir, wav, c.ligne, envoyees);
    const Resultat sensible = Analyser(dir, wav, std::string(c.ligne) + "DemodSensible=1\r\n", envoyees);
    EXPECT_EQ(sensible.decodees, kNbTrames);
    EXPECT_GE(sensible.decodees, exact.decodees);
    EXPECT_EQ(sensible.fausses, 0);
    EXPECT_EQ(exact.fausses, 0);
    RecordProperty("exact", exact.decodees);
    RecordProperty("sensible", sensible.decodees);
}

INSTANTIATE_TEST_SUITE_P(
    Vols, SensibleM10Test,
    ::testing::Values(Cas{.nom = "M10_4dB", .snrDb = 4}, Cas{.nom = "M10_6dB", .snrDb = 6},
                      Cas{.nom = "M10_10dB", .snrDb = 10}, Cas{.nom = "M10_plus1000ppm", .snrDb = 10, .ppm = 1000},
                      Cas{.nom = "M10_moins1000ppm", .snrDb = 10, .ppm = -1000},
                      Cas{.nom = "M10_4806", .snrDb = 10, .bauds = 4806}, Cas{.nom = "M10_4808", .snrDb = 10, .bauds = 4808},
                      Cas{.nom = "M10_carre", .passeBas = 0}, Cas{.nom = "M10_carre_bruit", .snrDb = 8, .passeBas = 0},
                      Cas{.nom = "M10_continu", .snrDb = 8, .decalage = 4000},
                      Cas{.nom = "M20_ligneM20_4dB", .sonde = Sonde::M20, .ligne = "bM20=1\r\n", .snrDb = 4},
                      Cas{.nom = "M20_ligneM20_plus1000ppm", .sonde = Sonde::M20, .ligne = "bM20=1\r\n", .snrDb = 10, .ppm = 1000},
                      Cas{.nom = "M20_ligneM20_moins1000ppm", .sonde = Sonde::M20, .ligne = "bM20=1\r\n", .snrDb = 10, .ppm = -1000},
                      Cas{.nom = "M20_ligneM10_4dB", .sonde = Sonde::M20, .snrDb = 4},
                      Cas{.nom = "M20_ligneM10_plus1000ppm", .sonde = Sonde::M20, .snrDb = 10, .ppm = 1000},
                      Cas{.nom = "M20_ligneM10_moins1000ppm", .sonde = Sonde::M20, .snrDb = 10, .ppm = -1000},
                      Cas{.nom = "M10_ligneM20_6dB", .ligne = "bM20=1\r\n", .snrDb = 6}),
    [](const auto& info) { return std::string(info.param.nom); });

// Nothing but the receiver's hiss, then flights so noisy that most frames are
// damaged: whatever the sensitive path locks on, no frame it decodes was not sent.
TEST(SensibleM10BruitTest, NeverDecodesAFrameThatWasNotSent) {
    const std::string dir = test::TempDir();
    for (const Cas& c : {Cas{.nom = "bruit", .snrDb = -30, .amplitude = 100}, Cas{.nom = "M10_0dB", .snrDb = 0},
                         Cas{.nom = "M20_0dB", .sonde = Sonde::M20, .snrDb = 0}}) {
        SCOPED_TRACE(c.nom);
        const std::string wav = dir + "/vol.wav";
        const auto envoyees = EcrireVol(c, wav);
        const Resultat r = Analyser(dir, wav, "DemodSensible=1\r\n", envoyees);
        EXPECT_EQ(r.fausses, 0);
        RecordProperty(std::string(c.nom) + "_decodees", r.decodees);
        RecordProperty(std::string(c.nom) + "_remises", r.remises);
    }
}

}  // namespace
}  // namespace sondalis
