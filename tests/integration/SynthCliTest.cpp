// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli synth: the simulated signal it writes is what 'analyse' decodes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "TestSupport.h"

namespace sondalis {
namespace {





// Round trip: synth writes the WAV and, through --frames-json, one JSON line per frame it encoded.
// analyse then decodes the WAV, and each decoded frame is compared field by field with the sent
// line at the same index, so count and order must both match.
TEST(SynthCli, AnalyseDecodesTheFramesSynthSent) {
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nbHeureGPS_PC=1\r\nCorAltitude=0\r\n");
    std::string out;
    // The fix lies south and west with a negative climb, and the signal is inverted at 20 dB SNR,
    // so signs and polarity are exercised along with the plain decode.
    ASSERT_EQ(test::ExecuterCli("synth m10 -o " + dir + "/s.wav --type m2k2 --frames 5 --rate 48000 --invert --snr 20"
                  " --lat -22.25 --lon -43.125 --alt 15000 --climb -20 --east 25 --north 10 --serial 0A1B2C3D4E"
                  " --gps-time 3:23:59:58 --frames-json " + dir + "/s.json",
                  out),
              0)
        << out;
    EXPECT_NE(out.find("5 M2k2 frames"), std::string::npos) << out;
    const std::vector<std::string> envoyees = test::LignesJson(test::ReadFile(dir + "/s.json"));
    ASSERT_EQ(envoyees.size(), 5u);

    ASSERT_EQ(test::ExecuterCli("analyse " + dir + "/s.wav --config " + dir + "/Sondalis.ina --json", out, false), 0);
    const std::vector<std::string> recues = test::LignesJson(out);
    // A lost or extra frame fails here, before the per-index loop would go on to compare unrelated
    // frames.
    ASSERT_EQ(recues.size(), envoyees.size()) << out;
    for (std::size_t k = 0; k < recues.size(); ++k) {
        SCOPED_TRACE(recues[k]);
        EXPECT_EQ(test::TexteJson(recues[k], "type"), "M2k2");
        EXPECT_EQ(test::TexteJson(recues[k], "serial"), "0A1B2C3D4E");
        // Time fields and satellite count must come back exactly; position, altitude and climb
        // below are compared within tolerances instead.
        for (const char* cle : {"day", "hour", "minute", "second", "sats"})
            EXPECT_EQ(test::ValeurJson(recues[k], cle), test::ValeurJson(envoyees[k], cle)) << cle;
        EXPECT_NEAR(test::ValeurJson(recues[k], "lat"), test::ValeurJson(envoyees[k], "lat"), 1e-6);
        EXPECT_NEAR(test::ValeurJson(recues[k], "lon"), test::ValeurJson(envoyees[k], "lon"), 1e-6);
        EXPECT_NEAR(test::ValeurJson(recues[k], "alt"), test::ValeurJson(envoyees[k], "alt"), 0.51);
        EXPECT_NEAR(test::ValeurJson(recues[k], "climb"), test::ValeurJson(envoyees[k], "climb"), 0.01);
    }
    // Index 2 is the third frame, so the day field shows the time carrying past midnight into the
    // next day.
    EXPECT_EQ(test::ValeurJson(envoyees[2], "day"), 4);  // 3:23:59:58 + 2 s
}

// Each case pairs a command line with its expected exit status and a fragment of its output: 2 for
// a rejected option, 1 for an output file that cannot be created, 0 for the two accepted M20
// serial spellings.
TEST(SynthCli, ChecksEveryOptionValue) {
    const std::string dir = test::TempDir();
    struct Cas {
        std::string args;
        int code;
        const char* message;
    };
    const std::vector<Cas> cas = {
        {"synth m12 -o " + dir + "/a.wav --sync 101", 2, "bad value"},
        {"synth imet -o " + dir + "/a.wav --serial ABC", 2, "bad value"},
        {"synth imet -o " + dir + "/a.wav --rate 8000 --lowpass 0", 2, "bit rate too high"},
        {"synth m10", 2, "no output file"},
        {"synth m10 -o " + dir + "/a.wav --snr", 2, "needs a value"},
        {"synth m10 -o " + dir + "/a.wav --lat 91", 2, "bad value"},
        {"synth m10 -o " + dir + "/a.wav --serial 0123", 2, "bad value"},
        {"synth m10 -o " + dir + "/a.wav --lowpass 30000", 2, "low-pass"},
        {"synth m10 -o " + dir + "/a.wav --fast", 2, "unknown option"},
        {"synth m10 -o " + dir + "/missing/a.wav", 1, "cannot create"},
        {"synth m10 -o " + dir + "/a.wav --snr 10 --ebn0 8", 2, "not both"},
        {"synth imet -o " + dir + "/a.wav --ebn0 8 --snr 10", 2, "not both"},
        {"synth m20 -o " + dir + "/a.wav --lowpass butter3:6000", 2, "bad value"},
        {"synth m12 -o " + dir + "/a.wav --lowpass rc:30000", 2, "low-pass"},
        {"synth imet -o " + dir + "/a.wav --dc-offset 40000", 2, "bad value"},
        {"synth m12 -o " + dir + "/a.wav --bauds 200", 2, "bad value"},
        {"synth m20 -o " + dir + "/a.wav --serial 0x1000000", 2, "bad value"},
        {"synth m20 -o " + dir + "/a.wav --serial 0x", 2, "bad value"},
        // The M20 serial word as its help writes it: decimal or 0x hex.
        {"synth m20 -o " + dir + "/a.wav --frames 1 --serial 0x39F52D", 0, "1 M20 frame"},
        {"synth m20 -o " + dir + "/a.wav --frames 1 --serial 3798317", 0, "1 M20 frame"},
    };
    // Status and message are checked separately, so a case fails on the wrong code even when the
    // text matches.
    for (const Cas& c : cas) {
        std::string out;
        EXPECT_EQ(test::ExecuterCli(c.args, out), c.code) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
}

TEST(SynthCli, HelpListsEveryOptionWithItsDefault) {
    std::string out;
    ASSERT_EQ(test::ExecuterCli("synth m10 --help", out), 0);
    // Each option is searched as two spaces, the name and a space, so --bauds is found only on its
    // own line and not as the start of --bauds-offset-ppm.
    for (const char* o : {"--rate", "--bauds-offset-ppm", "--bauds-offset-percent", "--amplitude", "--invert", "--snr",
                          "--lowpass", "--seed", "--frames", "--duration", "--delay", "--preamble", "--type", "--lat",
                          "--lon", "--alt", "--climb", "--east", "--north", "--gps-time", "--sats", "--serial",
                          "--battery", "--frames-json", "--bauds", "--ebn0", "--dc-offset"})
        EXPECT_NE(out.find(std::string("  ") + o + " "), std::string::npos) << o;
    EXPECT_NE(out.find("default 44100 Hz"), std::string::npos);
    EXPECT_NE(out.find("default 7500 Hz; 0 = off"), std::string::npos);
    EXPECT_NE(out.find("butter4:HZ"), std::string::npos);
}

// --ebn0 is --snr moved by 10 log10(bit rate / (rate/2)), at the bit rate the
// transmitter really sends and, for the iMet's sine tones, 3 dB up: both give
// the same file.
TEST(SynthCli, EbN0IsTheWholeBandSnrAtTheTransmittedBitRate) {
    // bauds is the rate actually sent after any offset, e.g. 4808 less 500 ppm is 4805.596 and
    // 4800 plus 1.5 % is 4872; puissance is 0.5 for the iMet's sine tones and 1 for the other
    // families.
    struct Cas {
        std::string options;
        double bauds;      // transmitted
        double puissance;  // of the signal, over amplitude²
        std::int32_t rate;
    };
    const Cas cas[] = {
        {"m10", 4807.5, 1, 44100},
        {"m20 --rate 48000", 4800, 1, 48000},
        {"m10 --bauds 4808 --bauds-offset-ppm -500", 4808 * (1 - 500e-6), 1, 44100},
        {"m12 --bauds-offset-percent 1.5 --lowpass butter4:6000", 4800 * 1.015, 1, 44100},
        {"imet --bauds 2300 --dc-offset -700 --lowpass rc:5000", 2300, 0.5, 44100},
    };
    const std::string dir = test::TempDir();
    for (const Cas& c : cas) {
        // Worked for m10: 10 log10(4807.5 / 22050) is about -6.62, so --ebn0 9 must give the same
        // file as --snr 2.38; the iMet's 0.5 power adds about 3.01 dB.
        const double snr = 9 + 10 * std::log10(c.bauds / (c.rate / 2.0)) - 10 * std::log10(c.puissance);
        char texte[40];
        // Seventeen significant digits print the double so that it parses back to the same value;
        // a shorter form could shift the noise level in its last bit and break the byte-for-byte
        // match.
        std::snprintf(texte, sizeof texte, "%.17g", snr);
        std::string out;
        const std::string commun = "synth " + c.options + " --frames 1 --seed 9 -o " + dir;
        // Both runs use seed 9, so any difference between the two files can only come from the
        // noise level.
        ASSERT_EQ(test::ExecuterCli(commun + "/e.wav --ebn0 9", out), 0) << c.options << "\n" << out;
        ASSERT_EQ(test::ExecuterCli(commun + "/s.wav --snr " + texte, out), 0) << c.options << "\n" << out;
        const std::string e = test::ReadFile(dir + "/e.wav");
        // The size floor keeps two empty or header-only files from passing the equality check
        // below.
        EXPECT_GT(e.size(), 40000u) << c.options;
        EXPECT_TRUE(e == test::ReadFile(dir + "/s.wav")) << c.options;
    }
}

// Every family's --lowpass reaches its channel: a bare cutoff is the 2nd-order
// Butterworth, 0 is none, and each shape gives its own signal.
TEST(SynthCli, LowPassShapeReachesEveryFamily) {
    const std::string dir = test::TempDir();
    for (const char* famille : {"m10", "m20", "m12", "imet"}) {
        std::vector<std::string> fichiers;
        // Files are kept in this order: index 0 and 1 being equal shows a bare cutoff is butter2,
        // and 4 and 5 being equal shows 0 means none.
        for (const char* forme : {"6000", "butter2:6000", "butter4:6000", "rc:6000", "none", "0"}) {
            std::string out;
            const std::string f = dir + "/" + famille + "-" + std::to_string(fichiers.size()) + ".wav";
            ASSERT_EQ(test::ExecuterCli(std::string("synth ") + famille + " --frames 1 --snr 20 --lowpass " + forme + " -o " + f,
                                        out),
                      0)
                << famille << " " << forme << "\n" << out;
            fichiers.push_back(test::ReadFile(f));
        }
        SCOPED_TRACE(famille);
        // These equalities also need two runs without --seed to produce the same noise.
        EXPECT_TRUE(fichiers[0] == fichiers[1]);
        EXPECT_TRUE(fichiers[4] == fichiers[5]);
        // butter4, rc and no filter must each change the output compared with the others and with
        // the default shape.
        for (const auto& [a, b] : {std::pair{0, 2}, {0, 3}, {2, 3}, {0, 4}, {3, 4}})
            EXPECT_FALSE(fichiers[static_cast<std::size_t>(a)] == fichiers[static_cast<std::size_t>(b)]) << a << " " << b;
    }
}

// --dc-offset shifts every family's output: its mean over a signal with no
// frame is the offset plus the resting level (the M12's idle line is high).
TEST(SynthCli, DcOffsetShiftsTheOutputOfEveryFamily) {
    const struct {
        const char* famille;
        double repos;
    } cas[] = {{"m10", 0}, {"m20", 0}, {"m12", 8000}, {"imet", 0}};
    const std::string dir = test::TempDir();
    for (const auto& c : cas) {
        std::string out;
        // With no frame and no filter, the samples hold only the resting level, any noise and the
        // offset, so their mean isolates the shift.
        ASSERT_EQ(test::ExecuterCli(std::string("synth ") + c.famille + " --frames 0 --duration 0.5 --lowpass none"
                                    " --dc-offset -1234 -o " + dir + "/d.wav",
                                    out),
                  0)
            << c.famille << "\n" << out;
        const std::string wav = test::ReadFile(dir + "/d.wav");
        // 0.5 s at the default 44100 Hz is 22050 samples of two bytes after the 44-byte WAV
        // header, which is the single 16-bit channel the loop below reads.
        ASSERT_EQ(wav.size(), 44u + 2 * 22050) << c.famille;
        double somme = 0;
        // Each sample is rebuilt little-endian from two bytes and cast to int16_t to restore its
        // sign; e.g. bytes 0x2E then 0xFB give -1234.
        for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
            somme += static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) | (static_cast<std::uint8_t>(wav[i + 1]) << 8));
        // For the M12 the expected mean is 8000 - 1234 = 6766; for the other families it is -1234,
        // each within 2.
        EXPECT_NEAR(somme / 22050, c.repos - 1234, 2) << c.famille;
    }
}

}  // namespace
}  // namespace sondalis
