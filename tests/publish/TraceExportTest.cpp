// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "publish/TraceExport.h"
#include "TestSupport.h"

namespace sondalis {
namespace {

// Builds a track point from a local second of the day and a position; every other PointVol field
// keeps its default.
PointVol Pt(std::int32_t seconde, double lat, double lon, double alt) {
    PointVol p;
    p.secondeJour = seconde;
    p.lat = lat;
    p.lon = lon;
    p.alt = alt;
    return p;
}

// Each search restarts one character past the previous match, so overlapping matches count: "aaa"
// holds "aa" twice.
std::size_t Compter(const std::string& s, const std::string& motif) {
    std::size_t n = 0;
    for (std::size_t i = s.find(motif); i != std::string::npos; i = s.find(motif, i + 1)) ++n;
    return n;
}

// Local times shown with OffsetHeure=2 across midnight: UTC in the files,
// the date moving on once; the year's end and a leap day handled.
TEST(TraceExportTest, TimesAreUtcAndCrossMidnightAndMonthEnds) {
    // Worked cases: offset 2 and 3605 s (01:00:05 local) gives 23:00:05 UTC on the day before;
    // offset 0 with s2=1 after s1 near midnight moves the date onto the leap day 29 February;
    // offset -1 with 23:30 local on 31 December gives 00:30 UTC on 1 January of the next year.
    struct Cas {
        int annee, mois, jour, offset;
        std::int32_t s1, s2;
        const char* t1;
        const char* t2;
    } cas[] = {
        {2024, 2, 28, 2, 1 * 3600 + 5, 23 * 3600 + 59 * 60 + 59, "2024-02-27T23:00:05Z", "2024-02-28T21:59:59Z"},
        {2024, 2, 28, 0, 23 * 3600 + 59 * 60 + 59, 1, "2024-02-28T23:59:59Z", "2024-02-29T00:00:01Z"},
        {2023, 12, 31, -1, 23 * 3600 + 30 * 60, 10, "2024-01-01T00:30:00Z", "2024-01-01T01:00:10Z"},
    };
    for (const Cas& c : cas) {
        MetaTrace m{"M10", "ABC", c.annee, c.mois, c.jour, c.offset};
        const std::string g = TraceGpx({Pt(c.s1, 45, 5, 100), Pt(c.s2, 45.1, 5.1, 200)}, m);
        // The </trkpt> suffix also requires the time to be the last element of its point.
        EXPECT_NE(g.find(std::string("<time>") + c.t1 + "</time></trkpt>"), std::string::npos) << c.t1 << "\n" << g;
        EXPECT_NE(g.find(std::string("<time>") + c.t2 + "</time></trkpt>"), std::string::npos) << c.t2;
        const std::string k = TraceKml({Pt(c.s1, 45, 5, 100), Pt(c.s2, 45.1, 5.1, 200)}, m);
        EXPECT_NE(k.find(std::string("<when>") + c.t2 + "</when>"), std::string::npos) << c.t2;
    }
}

TEST(TraceExportTest, PointsCoordinatesAndEscapedMetadata) {
    // The \x01 in the serial is absent from both expected outputs, while the five XML specials
    // come out as entities.
    const MetaTrace m{"M20", "A<&>\"'\x01Z", 2025, 6, 1, 0};
    const std::vector<PointVol> pts = {Pt(0, 48.8566123, -2.3522219, 35.25), Pt(1, -33.5, 151.25, 1200)};
    const std::string g = TraceGpx(pts, m);
    EXPECT_EQ(Compter(g, "<trkpt "), 2u);
    EXPECT_NE(g.find("lat=\"48.8566123\" lon=\"-2.3522219\""), std::string::npos);
    EXPECT_NE(g.find("<name>M20 A&lt;&amp;&gt;&quot;&apos;Z</name>"), std::string::npos) << g;
    EXPECT_NE(g.find("xmlns=\"http://www.topografix.com/GPX/1/1\""), std::string::npos);
    const std::string k = TraceKml(pts, m);
    // KML: longitude first.
    EXPECT_NE(k.find("-2.3522219,48.8566123,35.2"), std::string::npos) << k;
    EXPECT_EQ(Compter(k, "<Point>"), 2u);
    EXPECT_NE(k.find("<Data name=\"serial\"><value>A&lt;&amp;&gt;&quot;&apos;Z</value></Data>"), std::string::npos);
}

TEST(TraceExportTest, WritesWholeFileOrReportsFailure) {
    const std::string dir = test::TempDir();
    EXPECT_TRUE(EcrireTrace(dir + "/t.gpx", "abc"));
    EXPECT_EQ(test::ReadFile(dir + "/t.gpx"), "abc");
    // A successful write leaves no "t.gpx.tmp" beside the target.
    EXPECT_FALSE(std::filesystem::exists(dir + "/t.gpx.tmp"));
    // The parent directory does not exist, so the call must return false rather than create it.
    EXPECT_FALSE(EcrireTrace(dir + "/absent/t.gpx", "abc"));
}

}  // namespace
}  // namespace sondalis
