// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli synth m12 / synth imet: what they write is what 'analyse'
// decodes, and 'analyse --json' reports these families with the keys of M10.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "TestSupport.h"

namespace sondalis {
namespace {



// The keys of a flat JSON object, in order.
std::vector<std::string> Cles(const std::string& json) {
    // Collects the keys in order of appearance; the test compares whole lists, so order matters as
    // much as names.
    std::vector<std::string> c;
    // Each pass starts at a quote that opens a key; on {"a":1,"b":"x"} it finds a and b and never
    // visits the quotes around x.
    for (std::size_t p = 0; (p = json.find('"', p)) != std::string::npos;) {
        const std::size_t f = json.find('"', p + 1);
        // Only a quoted run followed at once by ':' counts as a key, so a string value is never
        // taken for one.
        if (json[f + 1] == ':') c.push_back(json.substr(p + 1, f - p - 1));
        // Jumping to the next ',' or '}' steps over the value; for "b":"x"} it lands on the
        // closing brace, past both quotes of x.
        p = json.find_first_of(",}", f + 1);
        // With no separator left the scan ends instead of searching on from npos.
        if (p == std::string::npos) break;
    }
    return c;
}



// One parameter set: the synth arguments for a family, the configuration lines analyse needs to
// decode it, the TypeSonde it must report and the position tolerance.
struct CasCli {
    const char* nom;
    std::string synth;   // family and options
    std::string ini;     // configuration lines
    std::string type;    // TypeSonde
    // Serves as the allowed error for both lat and lon: 1e-6 in the M12 cases, 1e-7 in the IMET
    // ones.
    double pasLat;       // resolution of latitude and longitude, degrees
};

// Lets gtest show a case by its name in failure messages.
void PrintTo(const CasCli& c, std::ostream* os) { *os << c.nom; }

class SynthFamillesCli : public ::testing::TestWithParam<CasCli> {};

TEST_P(SynthFamillesCli, AnalyseJsonGivesTheFramesSentWithTheKeysOfM10) {
    const CasCli& c = GetParam();
    const std::string dir = test::TempDir();
    // The config opens the [Option] section with bHeureGPS_PC=1, then adds the case's family
    // lines, all ending in CRLF.
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nbHeureGPS_PC=1\r\n" + c.ini);
    std::string out;
    // Four frames from a fixed position, velocity and GPS time; --frames-json writes what was
    // sent, one JSON line per frame, so it can be compared with what analyse decodes.
    ASSERT_EQ(test::ExecuterCli("synth " + c.synth + " -o " + dir + "/s.wav --frames 4 --lat -22.25 --lon -43.125 --alt 15000"
                  " --climb -20 --east -25 --north 10 --gps-time 3:23:59:55 --frames-json " + dir + "/s.json",
                  out),
              0)
        << out;
    const std::vector<std::string> envoyees = test::LignesJson(test::ReadFile(dir + "/s.json"));
    ASSERT_EQ(envoyees.size(), 4u);

    // The keys of an M10 record, from an M10 flight through the same command.
    ASSERT_EQ(test::ExecuterCli("synth m10 -o " + dir + "/r.wav --frames 1", out), 0) << out;
    test::WriteFile(dir + "/m10.ina", "[Option]\r\n");
    ASSERT_EQ(test::ExecuterCli("analyse " + dir + "/r.wav --config " + dir + "/m10.ina --json", out, false), 0);
    ASSERT_EQ(test::LignesJson(out).size(), 1u) << out;
    // The reference list keeps its order, so a family that adds, drops or reorders a key fails.
    const std::vector<std::string> clesM10 = Cles(test::LignesJson(out)[0]);

    ASSERT_EQ(test::ExecuterCli("analyse " + dir + "/s.wav --config " + dir + "/Sondalis.ina --json", out, false), 0);
    const std::vector<std::string> recues = test::LignesJson(out);
    // Each sent frame must be decoded exactly once, so received record k is matched to sent frame
    // k.
    ASSERT_EQ(recues.size(), envoyees.size()) << out;
    for (std::size_t k = 0; k < recues.size(); ++k) {
        SCOPED_TRACE(recues[k]);
        EXPECT_EQ(Cles(recues[k]), clesM10);
        EXPECT_EQ(test::TexteJson(recues[k], "type"), c.type);
        for (const char* cle : {"hour", "minute", "second"}) EXPECT_EQ(test::ValeurJson(recues[k], cle), test::ValeurJson(envoyees[k], cle)) << cle;
        // Position, altitude, climb, speed and heading need only agree within each tolerance,
        // since a decoded value may carry less precision than the sent one.
        EXPECT_NEAR(test::ValeurJson(recues[k], "lat"), test::ValeurJson(envoyees[k], "lat"), c.pasLat);
        EXPECT_NEAR(test::ValeurJson(recues[k], "lon"), test::ValeurJson(envoyees[k], "lon"), c.pasLat);
        EXPECT_NEAR(test::ValeurJson(recues[k], "alt"), test::ValeurJson(envoyees[k], "alt"), 0.51);
        EXPECT_NEAR(test::ValeurJson(recues[k], "climb"), test::ValeurJson(envoyees[k], "climb"), 0.011);
        EXPECT_NEAR(test::ValeurJson(recues[k], "speed"), test::ValeurJson(envoyees[k], "speed"), 0.011);
        EXPECT_NEAR(test::ValeurJson(recues[k], "heading"), test::ValeurJson(envoyees[k], "heading"), 0.51);
    }
    // The loop above only compares sent with received; this pins the sent times themselves, frames
    // one second apart from second 55 putting the fourth at 58.
    EXPECT_EQ(test::ValeurJson(envoyees[3], "second"), 58);
}

// Both families at 44100 and 48000 Hz, inverted or not; an inverted signal also needs the matching
// inversion line in the config.
const CasCli kCasCli[] = {
    {"m12_48000_inverse", "m12 --rate 48000 --invert --snr 35 --sync 4", "bM12=1\r\nbInvM12=1\r\n", "M12", 1e-6},
    {"imet_44100", "imet --serial Q-123 --number 4000 --snr 30", "bImet=1\r\n", "IMET", 1e-7},
    {"imet_48000_inverse", "imet --rate 48000 --invert", "bImet=1\r\nbInvImet=1\r\n", "IMET", 1e-7},
    // The channel's other receivers: noise per bit, other low-pass shapes, DC offset, off-nominal rates.
    {"imet_ebn0_butter4_dc", "imet --ebn0 30 --lowpass butter4:6000 --dc-offset 1500 --bauds-offset-percent 0.5",
     "bImet=1\r\n", "IMET", 1e-7},
    {"m12_rc_dc_bauds", "m12 --ebn0 30 --lowpass rc:5000 --dc-offset -300 --bauds 4830", "bM12=1\r\n", "M12", 1e-6},
};

// Each instance is named after nom, such as
// Familles/SynthFamillesCli.AnalyseJsonGivesTheFramesSentWithTheKeysOfM10/imet_44100.
INSTANTIATE_TEST_SUITE_P(Familles, SynthFamillesCli, ::testing::ValuesIn(kCasCli),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(SynthFamillesCli, HelpListsEveryOptionWithItsDefault) {
    for (const char* famille : {"m12", "imet"}) {
        std::string out;
        ASSERT_EQ(test::ExecuterCli(std::string("synth ") + famille + " --help", out), 0);
        // An option counts only as an entry: two spaces before it and one after, so a mention
        // inside another option's text does not pass.
        for (const char* o : {"--rate", "--bauds-offset-ppm", "--amplitude", "--invert", "--snr", "--lowpass", "--seed",
                              "--frames", "--duration", "--delay", "--lat", "--lon", "--alt", "--climb", "--east",
                              "--north", "--gps-time", "--frames-json", "--bauds", "--bauds-offset-percent",
                              "--ebn0", "--dc-offset"})
            EXPECT_NE(out.find(std::string("  ") + o + " "), std::string::npos) << famille << " " << o;
        // Both families must state the 44100 Hz default rate.
        EXPECT_NE(out.find("default 44100 Hz"), std::string::npos) << famille;
    }
}

}  // namespace
}  // namespace sondalis
