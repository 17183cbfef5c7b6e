// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

#include "TestSupport.h"
#include "util/Clock.h"
#include "util/Format.h"
#include "util/Rounding.h"
#include "util/ShortString.h"
#include "util/UtilitairesGen.h"

namespace sondalis {
namespace {

// One case: a pattern, its arguments and the text Format must give.
struct FormatCase {
    const char* pattern;
    std::vector<FormatArg> args;
    const char* attendu;
};

// Passes the case's arguments to Format as a braced list, one spelling per count. Arguments past
// the third would be dropped, and no case here has more.
std::string Render(const FormatCase& c) {
    switch (c.args.size()) {
        case 0: return Format(c.pattern, {});
        case 1: return Format(c.pattern, {c.args[0]});
        case 2: return Format(c.pattern, {c.args[0], c.args[1]});
        default: return Format(c.pattern, {c.args[0], c.args[1], c.args[2]});
    }
}

// Exact halves round away from zero here: 0.125 is exact in binary and gives "0.13", unlike
// RoundHalfEven below. A width smaller than the text does not cut it ("%5.1f" gives six
// characters), while a string precision does ("%.2s").
TEST(FormatTest, RendersTheStationPatterns) {
    const std::vector<FormatCase> cases = {
        {"%2.1f", {3.14159}, "3.1"},
        {"%f", {2.5}, "2.50"},                    // bare %f: two decimals
        {"%3.2f", {1.986}, "1.99"},
        {"%3.2f", {0.125}, "0.13"},               // exact half: away from zero
        {"%3.2f", {-0.125}, "-0.13"},
        {"%2.1f", {-0.5}, "-0.5"},
        {"%-5.0f", {952.0}, "952  "},
        {"%2.0f", {4.5}, " 5"},
        {"%5.1f", {4807.75}, "4807.8"},
        {"%2.5f", {2.3469300}, "2.34693"},
        {"%2.2d", {5}, "05"},
        {"%2.0d", {0}, " 0"},                     // precision 0 still prints the zero
        {"%3d", {-7}, " -7"},
        {"%.3d", {-5}, "-005"},
        {"%4x %4x", {0x0A, 0xDD56}, "   A DD56"},
        {"%2.2X", {0x0f}, "0F"},
        {"%s%2.5f", {"E", 2.35123}, "E2.35123"},
        {"%3d%%", {50}, " 50%"},
        {"%-4s|", {"ab"}, "ab  |"},
        {"%.2s", {"abcdef"}, "ab"},
        {"T=%2.1f°C", {-22.04}, "T=-22.0°C"},
        {"%d", {}, "0"},                          // a missing argument prints as zero
        {"%1.0f", {1e20}, "100000000000000000000"},
    };
    // The pattern is streamed so that a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(Render(c), c.attendu) << c.pattern;
}

TEST(FormatTest, NonFiniteValuesHaveAText) {
    EXPECT_EQ(FormatFixed(std::numeric_limits<long double>::infinity(), 2), "INF");
    EXPECT_EQ(FormatFixed(std::nanl(""), 2), "NAN");
}

// Only exact halves go to the even neighbour: 2.5 gives 2, 12.5 gives 12 and 37.5 gives 38. Other
// values take the nearest, so 146.77 gives 147.
TEST(RoundingTest, HalvesGoToEven) {
    const std::vector<std::pair<long double, std::int64_t>> cases = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-2.5L, -2}, {18.346L, 18}, {146.77L, 147}, {12.5L, 12}, {37.5L, 38}};
    for (auto [x, r] : cases) EXPECT_EQ(RoundHalfEven(x), r) << static_cast<double>(x);
}

TEST(ShortStringTest, TruncatesOnAssignmentAndAppend) {
    // At most 6 characters are kept, so "M10G-extra" becomes "M10G-e". The later append keeps 4 of
    // its 7 characters.
    ShortString<6> s = "M10G-extra";
    EXPECT_EQ(s, "M10G-e");
    s = "M1";
    s.append("2345678");
    EXPECT_EQ(s, "M12345");
    EXPECT_EQ(s.size(), 6u);
}

// Each call removes the token and its delimiter from line. skipCount counts the two leading
// spaces, and endChar is the character that ended the token ('x' once the line runs out).
TEST(NextTokenTest, RemembersEndCharacterAndSkippedSpaces) {
    std::string line = "  12 34", token;
    TokenInfo info;
    NextToken(line, " ", token, &info);
    EXPECT_EQ(token, "12");
    EXPECT_EQ(line, "34");
    EXPECT_EQ(info.endChar, ' ');
    EXPECT_EQ(info.skipCount, 2);
    NextToken(line, " ", token, &info);
    EXPECT_EQ(token, "34");
    EXPECT_EQ(line, "");
    EXPECT_EQ(info.endChar, 'x');
}

// '-' is a delimiter, yet a leading one stays with its field. Two commas in a row yield an empty
// token.
TEST(NextTokenTest, LeadingMinusBelongsToTheFieldAndEmptyFieldsExist) {
    std::string line = "-5,7", token;
    NextToken(line, ",-", token);
    EXPECT_EQ(token, "-5");
    EXPECT_EQ(line, "7");

    line = "a,,b";
    NextToken(line, ",", token);
    NextToken(line, ",", token);
    EXPECT_EQ(token, "");
    EXPECT_EQ(line, "b");
}

TEST(ParseTest, IntegersAndWords) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    // '$' marks hex. A '-' may be followed by '+' ("-+3" is 3) but not the other way round. A
    // 20-digit value beyond the 64-bit range fails.
    const std::vector<Case> entiers = {{"$1f", true, 31}, {"-$10", true, -16}, {"+7", true, 7}, {"-+3", true, 3},
                                       {"12a", false, 0}, {"", false, 0},     {"$", false, 0},  {"-", false, 0}, {"-+", false, 0}, {"+-3", false, 0},
                                       {"1 2", false, 0}, {"99999999999999999999", false, 0}};
    for (const auto& c : entiers) {
        std::int64_t v = 0;
        EXPECT_EQ(ParseInteger(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Words take no sign and stop at 65535, in decimal or hex.
    const std::vector<Case> mots = {{"65535", true, 65535}, {"$FFFF", true, 65535}, {"65536", false, 0},
                                    {"-1", false, 0},       {"+1", false, 0},       {"", false, 0}};
    for (const auto& c : mots) {
        std::uint16_t w = 0;
        EXPECT_EQ(ParseWord(c.text, w), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w, c.value) << c.text;
        }
    }
    // The failed call on "x" still consumes it and zeroes v, so the next call reads the 5.
    std::string line = "x 5";
    std::int64_t v = 9;
    EXPECT_FALSE(NextInteger(line, v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(NextInteger(line, v));
    EXPECT_EQ(v, 5);
}

// Surrounding spaces and an exponent are accepted. A comma, "inf" and empty text are refused.
TEST(ParseTest, FloatsUseADotWhateverTheLocale) {
    long double v = 0;
    EXPECT_TRUE(ParseFloat(" 4807.5 ", v));
    EXPECT_EQ(v, 4807.5L);
    EXPECT_TRUE(ParseFloat("4.8e3", v));
    EXPECT_FALSE(ParseFloat("4807,5", v));
    EXPECT_FALSE(ParseFloat("inf", v));
    EXPECT_FALSE(ParseFloat("", v));
}

TEST(HexDumpTest, UpperCaseSpaceSeparated) {
    const std::uint8_t b[] = {0x0A, 0x1F, 0x00};
    EXPECT_EQ(HexDump(b), "0A 1F 00");
    EXPECT_EQ(HexDump(std::span<const std::uint8_t>()), "");
}

// AppendLine never creates a file and fails on an empty path or a directory. CreateTextFile
// empties an existing file, does nothing for an empty path, and throws with the path in its
// message when the folder is missing.
TEST(TextFileTest, AppendNeverCreatesAndCreateEmpties) {
    const std::string dir = test::TempDir();
    const std::string f = dir + "/log.txt";
    EXPECT_FALSE(AppendLine("x", f));
    EXPECT_FALSE(std::filesystem::exists(f));
    EXPECT_FALSE(AppendLine("x", ""));

    CreateTextFile(f);
    EXPECT_TRUE(AppendLine("un", f));
    EXPECT_TRUE(AppendLine("deux", f));
    EXPECT_EQ(test::ReadFile(f), "un\r\ndeux\r\n");
    CreateTextFile(f);
    EXPECT_EQ(test::ReadFile(f), "");

    CreateTextFile("");  // nothing to do
    try {
        CreateTextFile(dir + "/missing/dir/f.txt");
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Erreur Creation Fichier: " + dir + "/missing/dir/f.txt");
    }
    EXPECT_FALSE(AppendLine("x", dir));  // a directory is not a text file
}

// A file-size limit makes the disk refuse bytes past it, part of a write
// taken and the rest refused, as a full disk does.
class LimiteTaille {
public:
    // The old limit is read before it is changed so that the destructor can restore it. SIGXFSZ is
    // ignored, so a write past the limit fails with EFBIG instead of ending the process.
    explicit LimiteTaille(rlim_t octets) {
        ::getrlimit(RLIMIT_FSIZE, &avant_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = avant_;
        r.rlim_cur = octets;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~LimiteTaille() {
        ::setrlimit(RLIMIT_FSIZE, &avant_);
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit avant_{};
    void (*signal_)(int) = nullptr;
};

// The file already holds 12 bytes, so a limit of 20 takes 8 of the 18-byte line
// "abcdefghijklmnop\r\n". AppendLine must remove those 8 again and report EFBIG, and the next
// append succeeds once the limit is lifted.
TEST(TextFileTest, ALineTheDiskTakesInPartIsTakenBackAndTheReasonGiven) {
    const std::string f = test::TempDir() + "/liste.txt";
    CreateTextFile(f);
    ASSERT_TRUE(AppendLine("0123456789", f));
    std::string raison;
    {
        LimiteTaille limite(20);
        EXPECT_FALSE(AppendLine("abcdefghijklmnop", f, &raison));
    }
    EXPECT_EQ(test::ReadFile(f), "0123456789\r\n");
    EXPECT_EQ(raison, std::strerror(EFBIG));
    EXPECT_TRUE(AppendLine("ok", f));
    EXPECT_EQ(test::ReadFile(f), "0123456789\r\nok\r\n");
}

// A 100-byte write over a 16-byte limit fails, yet the old content stays and no ".tmp" beside the
// file is left behind. A missing folder reports ENOENT.
TEST(TextFileTest, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    const std::string dir = test::TempDir();
    const std::string f = dir + "/markers.xml";
    std::string raison;
    ASSERT_TRUE(EcrireFichierAtomique(f, "ancien\r\n", raison)) << raison;
    {
        LimiteTaille limite(16);
        EXPECT_FALSE(EcrireFichierAtomique(f, std::string(100, 'x'), raison));
    }
    EXPECT_EQ(raison, std::strerror(EFBIG));
    EXPECT_EQ(test::ReadFile(f), "ancien\r\n");
    EXPECT_FALSE(std::filesystem::exists(f + ".tmp"));
    EXPECT_FALSE(EcrireFichierAtomique(dir + "/absent/f.txt", "x", raison));
    EXPECT_EQ(raison, std::strerror(ENOENT));
    ASSERT_TRUE(EcrireFichierAtomique(f, "nouveau", raison));
    EXPECT_EQ(test::ReadFile(f), "nouveau");
}

// Noter returns a line only when a file's state changes: its first failure, or its first success
// after one. The state is kept per file, so b's second failure is silent while b is still down,
// and a's failure after recovering is told again.
TEST(TextFileTest, WriteFailuresAreToldOncePerOutage) {
    SuiviEcritures suivi;
    struct Pas {
        const char* fichier;
        bool ok;
        const char* ligne;
    };
    const Pas pas[] = {
        {"a", true, ""},
        {"a", false, "Ecriture impossible : a (plein)"},
        {"a", false, ""},
        {"b", false, "Ecriture impossible : b (plein)"},
        {"a", true, "Ecriture de nouveau possible : a"},
        {"a", true, ""},
        {"b", false, ""},
        {"a", false, "Ecriture impossible : a (plein)"},
    };
    for (const Pas& p : pas) EXPECT_EQ(suivi.Noter(p.fichier, p.ok, "plein"), p.ligne) << p.fichier << p.ok;
}

// ToDateTime counts days from 1899-12-30, with the time of day as a fraction: 20:05:09 is 72309 s,
// and 72309 / 86400 = 0.836909722 on top of 46368 days.
TEST(ClockTest, DateTimeAndPatterns) {
    LocalTime t{2026, 12, 12, 20, 5, 9, 0};
    const double dt = ToDateTime(t);
    EXPECT_NEAR(dt, 46368.836909722, 1e-6);
    LocalTime back = FromDateTime(dt);
    EXPECT_EQ(back.year, 2026);
    EXPECT_EQ(back.day, 12);
    EXPECT_EQ(back.second, 9);
    // In these patterns "nn" is minutes and "mm" is the month.
    EXPECT_EQ(FormatDateTime("yymmddhhnnss", t), "261212200509");
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd", t), "2026/12/12");
    EXPECT_EQ(ToDateTime(LocalTime{1899, 12, 30, 0, 0, 0, 0}), 0.0);

    // ManualClock moves only when told to, so the elapsed time is exactly the 1500 ms added.
    ManualClock c;
    const std::int64_t stamp = c.Stamp();
    c.AdvanceMs(1500);
    EXPECT_EQ(c.ElapsedMs(stamp), 1500);
}

}  // namespace
}  // namespace sondalis
