// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli synth: the simulated signal it writes is what 'analyse' decodes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "TestSupport.h"

namespace sondalis {
namespace {





TEST(SynthCli, AnalyseDecodesTheFramesSynthSent) {
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nbHeureGPS_PC=1\r\nCorAltitude=0\r\n");
    std::string out;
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
    ASSERT_EQ(recues.size(), envoyees.size()) << out;
    for (std::size_t k = 0; k < recues.size(); ++k) {
        SCOPED_TRACE(recues[k]);
        EXPECT_EQ(test::TexteJson(recues[k], "type"), "M2k2");
        EXPECT_EQ(test::TexteJson(recues[k], "serial"), "0A1B2C3D4E");
        for (const char* cle : {"day", "hour", "minute", "second", "sats"})
            EXPECT_EQ(test::ValeurJson(recues[k], cle), test::ValeurJson(envoyees[k], cle)) << cle;
        EXPECT_NEAR(test::ValeurJson(recues[k], "lat"), test::ValeurJson(envoyees[k], "lat"), 1e-6);
        EXPECT_NEAR(test::ValeurJson(recues[k], "lon"), test::ValeurJson(envoyees[k], "lon"), 1e-6);
        EXPECT_NEAR(test::ValeurJson(recues[k], "alt"), test::ValeurJson(envoyees[k], "alt"), 0.51);
        EXPECT_NEAR(test::ValeurJson(recues[k], "climb"), test::ValeurJson(envoyees[k], "climb"), 0.01);
    }
    EXPECT_EQ(test::ValeurJson(envoyees[2], "day"), 4);  // 3:23:59:58 + 2 s
}

TEST(SynthCli, RefusesWhatItCannotWrite) {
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
    };
    for (const Cas& c : cas) {
        std::string out;
        EXPECT_EQ(test::ExecuterCli(c.args, out), c.code) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
}

TEST(SynthCli, HelpListsEveryOptionWithItsDefault) {
    std::string out;
    ASSERT_EQ(test::ExecuterCli("synth m10 --help", out), 0);
    for (const char* o : {"--rate", "--bauds-offset-ppm", "--bauds-offset-percent", "--amplitude", "--invert", "--snr",
                          "--lowpass", "--seed", "--frames", "--duration", "--delay", "--preamble", "--type", "--lat",
                          "--lon", "--alt", "--climb", "--east", "--north", "--gps-time", "--sats", "--serial",
                          "--battery", "--frames-json"})
        EXPECT_NE(out.find(std::string("  ") + o + " "), std::string::npos) << o;
    EXPECT_NE(out.find("default 44100 Hz"), std::string::npos);
    EXPECT_NE(out.find("default 7500 Hz; 0 = off"), std::string::npos);
}

}  // namespace
}  // namespace sondalis
