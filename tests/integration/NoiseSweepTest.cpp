// SPDX-License-Identifier: GPL-3.0-or-later
// Decode rate of simulated M10 flights against noise: the receiver's hiss at a
// few signal-to-noise ratios, through the WAV analysis.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Station.h"
#include "sim/SimM10.h"
#include "sim/WavWriter.h"

namespace sondalis {
namespace {

struct CasBruit {
    double snrDb;
    std::int32_t rate;
    int minOk;  // frames out of 100 whose check must pass
};

class NoiseSweepTest : public ::testing::TestWithParam<CasBruit> {};

// Writes a WAV of 100 modulated frames at the case's SNR and rate, has the station analyse that
// file, then checks the frames whose check passed against the case's floor.
TEST_P(NoiseSweepTest, DecodesAtLeastTheExpectedShare) {
    const CasBruit c = GetParam();
    const std::string dir = test::TempDir();
    SignalM10 s;
    s.rate = c.rate;
    s.nbTrames = 100;
    s.snrDb = c.snrDb;
    // A fixed value here makes each run produce the same signal, so the minOk floors hold from run
    // to run.
    s.graine = 21;
    ModulateurM10 m(s, PisteM10{});
    {
        WavWriter w;
        ASSERT_TRUE(w.Ouvrir(dir + "/bruit.wav", c.rate));
        std::vector<std::int16_t> bloc(65536);
        // Generer returns the number of samples it filled, up to 65536; the loop ends once that is
        // zero or negative, writing only n samples per block.
        for (std::int32_t n; (n = m.Generer(bloc.data(), 65536)) > 0;) w.Ecrire(bloc.data(), n);
        // The inner scope ends the writer before the station opens the file, and Fermer must
        // succeed first.
        ASSERT_TRUE(w.Fermer());
    }
    test::RecordingView vue;
    ManualClock clock;
    auto station = test::DemarrerStation(vue, clock, dir);
    station->options.FichierWav = dir + "/bruit.wav";
    ASSERT_TRUE(station->AnalyseFichierWav());
    EXPECT_GE(station->trames.NbTramesOk, c.minOk) << c.snrDb << " dB at " << c.rate << " Hz";
    // The analysis must never count more frames than the 100 modulated.
    EXPECT_LE(station->trames.NbTrames, 100);
    RecordProperty("frames_ok", station->trames.NbTramesOk);
}

INSTANTIATE_TEST_SUITE_P(Snr, NoiseSweepTest,
                         ::testing::Values(CasBruit{10, 44100, 98}, CasBruit{8, 44100, 88}, CasBruit{6, 44100, 60},
                                           CasBruit{8, 48000, 90}, CasBruit{5, 48000, 45}),
                         [](const auto& info) {
                             // Names a case from its values, e.g. CasBruit{8, 48000, 90} becomes
                             // "8dB_48000"; the cast cuts any fraction of snrDb.
                             return std::to_string(static_cast<int>(info.param.snrDb)) + "dB_" +
                                    std::to_string(info.param.rate);
                         });

}  // namespace
}  // namespace sondalis
