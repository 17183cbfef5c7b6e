// SPDX-License-Identifier: GPL-3.0-or-later
// analyse --gpx/--kml: the track files of a simulated flight, read back by
// gpsbabel, hold every decoded fix at its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "TestSupport.h"

namespace sondalis {
namespace {

// One track point as read back; a column absent from the CSV leaves its field at 0.
struct Fix {
    double lat, lon, alt;
};

// gpsbabel's unicsv output: header "No,Latitude,Longitude,..." then one line
// a point, lines ending in CR LF.
std::vector<Fix> LireUnicsv(std::string texte) {
    // Dropping every CR leaves getline with bare fields; otherwise the last column of each line
    // would end in '\r'.
    std::erase(texte, '\r');
    std::vector<Fix> r;
    std::istringstream in(texte);
    std::string ligne;
    // The first line is the header; its column names locate the fields in every later line.
    std::getline(in, ligne);
    std::vector<std::string> entete;
    {
        std::istringstream l(ligne);
        for (std::string c; std::getline(l, c, ',');) entete.push_back(c);
    }
    while (std::getline(in, ligne)) {
        std::istringstream l(ligne);
        std::vector<std::string> champs;
        for (std::string c; std::getline(l, c, ',');) champs.push_back(c);
        Fix f{0, 0, 0};
        // Fields are matched to columns by header name, so column order does not matter; fields
        // past the header's width are ignored.
        for (std::size_t i = 0; i < champs.size() && i < entete.size(); ++i) {
            if (entete[i] == "Latitude") f.lat = std::strtod(champs[i].c_str(), nullptr);
            if (entete[i] == "Longitude") f.lon = std::strtod(champs[i].c_str(), nullptr);
            if (entete[i] == "Altitude") f.alt = std::strtod(champs[i].c_str(), nullptr);
        }
        // Every line after the header gives one Fix, even when no known column was found in it.
        r.push_back(f);
    }
    return r;
}

TEST(TraceExportCli, GpsbabelReadsBackEveryFix) {
    // Without gpsbabel on the PATH, command -v fails and the test is skipped rather than failed.
    if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel absent (scripts/install-deps)";
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nbHeureGPS_PC=1\r\nCorAltitude=0\r\n");
    std::string out;
    // Twelve frames at 48000 Hz from a fixed start, with a serial whose text the GPX must carry.
    ASSERT_EQ(test::ExecuterCli("synth m10 -o " + dir + "/s.wav --frames 12 --rate 48000 --snr 25"
                                " --lat 44.83721 --lon -0.57918 --alt 8000 --climb 5 --east 15 --north -7"
                                " --serial 0A1B2C3D4E --gps-time 2:23:59:55",
                                out),
              0)
        << out;
    // One analyse run writes the JSON records, the GPX and the KML together, so all three come
    // from the same decoding.
    ASSERT_EQ(test::ExecuterCli("analyse " + dir + "/s.wav --config " + dir + "/Sondalis.ina --json --gpx " + dir +
                                    "/t.gpx --kml " + dir + "/t.kml",
                                out, false),
              0)
        << out;
    const std::vector<std::string> trames = test::LignesJson(out);
    ASSERT_EQ(trames.size(), 12u) << out;
    const std::string gpx = test::ReadFile(dir + "/t.gpx");
    EXPECT_NE(gpx.find("serial=0A1B2C3D4E"), std::string::npos);

    // gpsbabel reads the GPX as a track (-t) and the KML twice, as a line (-t) and as points (-w);
    // each reading must give one point per decoded frame.
    struct Lecture {
        const char* quoi;
        std::string commande;
    } lectures[] = {
        {"gpx track", "gpsbabel -t -i gpx -f " + dir + "/t.gpx -o unicsv -F " + dir + "/gpx.csv"},
        {"kml line", "gpsbabel -t -i kml -f " + dir + "/t.kml -o unicsv -F " + dir + "/kml.csv"},
        {"kml points", "gpsbabel -w -i kml -f " + dir + "/t.kml -o unicsv -F " + dir + "/kmlw.csv"},
    };
    // Output files in the same order as lectures.
    const char* sorties[] = {"/gpx.csv", "/kml.csv", "/kmlw.csv"};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(lectures[k].quoi);
        ASSERT_EQ(std::system(lectures[k].commande.c_str()), 0);
        const std::vector<Fix> lus = LireUnicsv(test::ReadFile(dir + sorties[k]));
        // Point i is compared with JSON record i, so the points must keep the frame order.
        ASSERT_EQ(lus.size(), trames.size());
        for (std::size_t i = 0; i < lus.size(); ++i) {
            // Position must match within 1e-5 degrees and altitude within 0.51.
            EXPECT_NEAR(lus[i].lat, test::ValeurJson(trames[i], "lat"), 1e-5) << i;
            EXPECT_NEAR(lus[i].lon, test::ValeurJson(trames[i], "lon"), 1e-5) << i;
            EXPECT_NEAR(lus[i].alt, test::ValeurJson(trames[i], "alt"), 0.51) << i;
        }
    }
}

}  // namespace
}  // namespace sondalis
