// sondalis-cli synth: the simulated signal it writes is what 'analyse' decodes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace sondalis {
namespace {

// Runs the command-line tool; returns its exit status, out gets stdout (and stderr when asked).
int Cli(const std::string& args, std::string& out, bool avecErreurs = true) {
    const std::string cmd = std::string(SONDALIS_CLI) + " " + args + (avecErreurs ? " 2>&1" : " 2>/dev/null");
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lignes(const std::string& texte) {
    std::vector<std::string> l;
    std::istringstream in(texte);
    for (std::string s; std::getline(in, s);)
        if (!s.empty() && s.front() == '{') l.push_back(s);
    return l;
}

double Valeur(const std::string& json, const std::string& cle) {
    const std::size_t p = json.find("\"" + cle + "\":");
    if (p == std::string::npos) return -99999;
    return std::strtod(json.c_str() + p + cle.size() + 3, nullptr);
}

std::string Texte(const std::string& json, const std::string& cle) {
    const std::size_t p = json.find("\"" + cle + "\":\"");
    if (p == std::string::npos) return {};
    const std::size_t debut = p + cle.size() + 4;
    return json.substr(debut, json.find('"', debut) - debut);
}

TEST(SynthCli, AnalyseDecodesTheFramesSynthSent) {
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nbHeureGPS_PC=1\r\nCorAltitude=0\r\n");
    std::string out;
    ASSERT_EQ(Cli("synth m10 -o " + dir + "/s.wav --type m2k2 --frames 5 --rate 48000 --invert --snr 20"
                  " --lat -22.25 --lon -43.125 --alt 15000 --climb -20 --east 25 --north 10 --serial 0A1B2C3D4E"
                  " --gps-time 3:23:59:58 --frames-json " + dir + "/s.json",
                  out),
              0)
        << out;
    EXPECT_NE(out.find("5 M2k2 frames"), std::string::npos) << out;
    const std::vector<std::string> envoyees = Lignes(test::ReadFile(dir + "/s.json"));
    ASSERT_EQ(envoyees.size(), 5u);

    ASSERT_EQ(Cli("analyse " + dir + "/s.wav --config " + dir + "/Sondalis.ina --json", out, false), 0);
    const std::vector<std::string> recues = Lignes(out);
    ASSERT_EQ(recues.size(), envoyees.size()) << out;
    for (std::size_t k = 0; k < recues.size(); ++k) {
        SCOPED_TRACE(recues[k]);
        EXPECT_EQ(Texte(recues[k], "type"), "M2k2");
        EXPECT_EQ(Texte(recues[k], "serial"), "0A1B2C3D4E");
        for (const char* cle : {"day", "hour", "minute", "second", "sats"})
            EXPECT_EQ(Valeur(recues[k], cle), Valeur(envoyees[k], cle)) << cle;
        EXPECT_NEAR(Valeur(recues[k], "lat"), Valeur(envoyees[k], "lat"), 1e-6);
        EXPECT_NEAR(Valeur(recues[k], "lon"), Valeur(envoyees[k], "lon"), 1e-6);
        EXPECT_NEAR(Valeur(recues[k], "alt"), Valeur(envoyees[k], "alt"), 0.51);
        EXPECT_NEAR(Valeur(recues[k], "climb"), Valeur(envoyees[k], "climb"), 0.01);
    }
    EXPECT_EQ(Valeur(envoyees[2], "day"), 4);  // 3:23:59:58 + 2 s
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
        EXPECT_EQ(Cli(c.args, out), c.code) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
}

TEST(SynthCli, HelpListsEveryOptionWithItsDefault) {
    std::string out;
    ASSERT_EQ(Cli("synth m10 --help", out), 0);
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
