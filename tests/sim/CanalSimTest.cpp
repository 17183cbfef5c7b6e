// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's channel: noise given per bit, the low-pass shapes and their
// description on the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/CanalSim.h"

namespace sondalis {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(CanalSim, EbN0AndWholeBandSnrDifferByTheBitRateOverTheBand) {
    struct Cas {
        double ebN0, bauds, rate, puissance, snr;
    };
    // SNR = Eb/N0 + 10 log10(Rb / (fs/2)) - 10 log10(signal power / amplitude²).
    const Cas cas[] = {
        {10, 4800, 44100, 1, 10 + 10 * std::log10(4800 / 22050.0)},  // -6.62 dB
        {4, 4807.5, 48000, 1, 4 + 10 * std::log10(4807.5 / 24000.0)},
        {12, 2400, 44100, 0.5, 12 + 10 * std::log10(2400 / 22050.0) + 10 * std::log10(2.0)},
        {0, 22050, 44100, 1, 0},  // one bit per sample pair: the two agree
    };
    for (const Cas& c : cas) {
        EXPECT_NEAR(SnrDepuisEbN0(c.ebN0, c.bauds, c.rate, c.puissance), c.snr, 1e-12) << c.ebN0 << " " << c.bauds;
        EXPECT_NEAR(EbN0DepuisSnr(c.snr, c.bauds, c.rate, c.puissance), c.ebN0, 1e-12) << c.ebN0 << " " << c.bauds;
    }
}

TEST(CanalSim, NoiseSetByEbN0HasThatEnergyPerBitOverItsDensity) {
    // Measured on the samples: N0 = noise variance / (fs/2), Eb = amplitude² / Rb.
    const double ebN0 = 8, bauds = 4800, amplitude = 4000;
    Canal c;
    c.passeBas = 0;
    c.amplitude = amplitude;
    c.snrDb = SnrDepuisEbN0(ebN0, bauds, c.rate);
    CanalSim canal(c);
    double somme = 0;
    const int n = 400000;
    for (int i = 0; i < n; ++i) {
        const double x = canal.Sortie(0);
        somme += x * x;
    }
    const double n0 = somme / n / (c.rate / 2.0);
    EXPECT_NEAR(10 * std::log10(amplitude * amplitude / bauds / n0), ebN0, 0.05);
}

// Steady-state gain of a low-pass at f: a sine through Filtrer, its RMS
// over whole seconds once the start has died away.
double GainDb(const Canal& c, double f) {
    CanalSim canal(c);
    double somme = 0;
    const int debut = c.rate / 10, n = c.rate;
    for (int i = 0; i < debut + n; ++i) {
        const double y = canal.Filtrer(std::sin(2 * kPi * f * i / c.rate));
        if (i >= debut) somme += y * y;
    }
    return 10 * std::log10(2 * somme / n);
}

TEST(CanalSim, LowPassShapesFollowTheirPrototypeFromDcPastTheCutoff) {
    struct Cas {
        FormePasseBas forme;
        int ordre;  // |H|² = 1 / (1 + W^(2 ordre)), W the prewarped frequency over the cutoff
    };
    const double fc = 5000;
    for (const Cas& k : {Cas{FormePasseBas::Butter2, 2}, Cas{FormePasseBas::Butter4, 4}, Cas{FormePasseBas::RC, 1}}) {
        Canal c;
        c.forme = k.forme;
        c.passeBas = fc;
        const std::string nom = TextePasseBas(k.forme, fc);
        CanalSim dc(c);
        double y = 0;
        for (int i = 0; i < 2000; ++i) y = dc.Filtrer(1);
        EXPECT_NEAR(y, 1, 1e-9) << nom << ": gain 1 at DC";
        EXPECT_NEAR(GainDb(c, fc), -10 * std::log10(2.0), 0.02) << nom << ": -3 dB at the cutoff";
        for (const double f : {fc / 4, fc / 2, 2 * fc, 3 * fc}) {
            const double w = std::tan(kPi * f / c.rate) / std::tan(kPi * fc / c.rate);
            EXPECT_NEAR(GainDb(c, f), -10 * std::log10(1 + std::pow(w, 2 * k.ordre)), 0.05) << nom << " at " << f << " Hz";
        }
    }
}

TEST(CanalSim, NoLowPassGivesTheIdealSquareSignal) {
    Canal c;
    c.passeBas = 0;
    c.decalage = -250;
    CanalSim canal(c);
    for (const double niveau : {1.0, -1.0, 0.25, 0.0, 1.0, -0.5}) {
        EXPECT_EQ(canal.Sortie(niveau), static_cast<std::int16_t>(std::nearbyint(8000 * niveau - 250))) << niveau;
    }
}

TEST(CanalSim, AcCouplingPassesAStepAndTakesTheLevelAwayWithItsTimeConstant) {
    Canal c;
    c.passeBas = 0;
    c.decalage = 1000;  // a receiver's DC offset goes too
    c.passeHaut = 5;    // time constant 1 / (2 pi 5) = 31.8 ms
    CanalSim canal(c);
    EXPECT_NEAR(canal.Sortie(1.0), 9000, 10);  // the step passes whole
    int n = 1;
    for (; n < c.rate / 1000 * 32 - 1; ++n) canal.Sortie(1.0);
    EXPECT_NEAR(canal.Sortie(1.0), 9000 / std::exp(1.0), 90);  // one time constant on
    for (; n < c.rate; ++n) canal.Sortie(1.0);
    EXPECT_NEAR(canal.Sortie(1.0), 0, 2);
    EXPECT_NEAR(canal.Sortie(-1.0), -16000, 15);  // the next step falls its whole height from there
}

TEST(CanalSim, ReadsLowPassDescriptions) {
    struct Cas {
        const char* texte;
        bool ok;
        FormePasseBas forme;
        double coupure;
    };
    const Cas cas[] = {
        {"none", true, FormePasseBas::Butter2, 0},
        {"0", true, FormePasseBas::Butter2, 0},
        {"7500", true, FormePasseBas::Butter2, 7500},
        {"butter2:6000", true, FormePasseBas::Butter2, 6000},
        {"butter4:6000.5", true, FormePasseBas::Butter4, 6000.5},
        {"rc:5000", true, FormePasseBas::RC, 5000},
        {"butter3:6000", false, {}, 0},
        {"rc:", false, {}, 0},
        {"rc:0", false, {}, 0},
        {"butter2:6k", false, {}, 0},
        {"-5", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const Cas& c : cas) {
        FormePasseBas forme = FormePasseBas::RC;
        double coupure = -1;
        ASSERT_EQ(LirePasseBas(c.texte, forme, coupure), c.ok) << c.texte;
        if (!c.ok) continue;
        EXPECT_EQ(forme, c.forme) << c.texte;
        EXPECT_EQ(coupure, c.coupure) << c.texte;
        // The description reads back as the same filter.
        FormePasseBas f2 = FormePasseBas::RC;
        double c2 = -1;
        ASSERT_TRUE(LirePasseBas(TextePasseBas(forme, coupure), f2, c2)) << c.texte;
        EXPECT_EQ(c2, coupure);
        if (coupure > 0) {
            EXPECT_EQ(f2, forme);
        }
    }
}

}  // namespace
}  // namespace sondalis
