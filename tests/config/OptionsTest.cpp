// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"
#include "config/Options.h"
#include "receiver/Scan.h"

namespace sondalis {
namespace {

// Flattens ListOptions into a key-to-value map, so whole option sets compare at once whatever the
// key order.
std::map<std::string, std::string> Valeurs(const Options& o) {
    std::map<std::string, std::string> m;
    for (const auto& kv : ListOptions(o)) m[kv.key] = kv.value;
    return m;
}

// Every call overwrites the same file in the temp directory. Warnings are copied out only when the
// caller asks for them.
Options Lire(const std::string& content, std::vector<std::string>* warnings = nullptr) {
    const std::string f = test::TempDir() + "/Sondalis.ina";
    test::WriteFile(f, content);
    std::vector<std::string> w;
    Options o = ReadOptions(f, w);
    if (warnings) *warnings = w;
    return o;
}

TEST(OptionsTest, EmptyMissingOrGarbageFilesGiveTheDefaults) {
    std::vector<std::string> w;
    // A path that does not exist reads as all defaults with no warning.
    const auto defauts = Valeurs(ReadOptions("/nonexistent/Sondalis.ina", w));
    EXPECT_EQ(defauts.at("ComPort"), "COM1");
    EXPECT_EQ(defauts.at("Bauds"), "4807.5");
    EXPECT_EQ(defauts.at("CorAltitude"), "48");
    EXPECT_EQ(defauts.at("TimeOutForcageGPGGA"), "10");
    EXPECT_EQ(defauts.at("TpEmissionSite"), "5");
    EXPECT_EQ(defauts.at("CptMarkers"), "2");
    EXPECT_EQ(defauts.at("CptFichierMarkers"), "5");
    EXPECT_EQ(defauts.at("EcrasementMarkerMn"), "240");
    EXPECT_EQ(defauts.at("ListeMax"), "20");
    EXPECT_EQ(defauts.at("LgTrame"), "100");
    EXPECT_EQ(defauts.at("TempoScan"), "1500");
    EXPECT_EQ(defauts.at("SeuilTrig"), "1000");
    EXPECT_EQ(defauts.at("AffAutomScope"), "1");
    EXPECT_EQ(defauts.at("bCRC"), "0");
    EXPECT_EQ(defauts.at("ListAff"), "0 1 2 3");
    EXPECT_EQ(defauts.at("BaudsM12"), "4800");
    EXPECT_TRUE(w.empty());

    EXPECT_EQ(Valeurs(Lire("")), defauts);
    // Fourteen bytes, given with their length so the string keeps what follows the NUL. They hold
    // invalid UTF-8, an unclosed section header and lines with empty keys, and still give the
    // defaults.
    EXPECT_EQ(Valeurs(Lire(std::string("\x00\xff\x01[Option\n=\n==x\n\xc3\x28", 14))), defauts);
    // A key under another section is not an option.
    EXPECT_EQ(Valeurs(Lire("[Autre]\nCorAltitude=5\n")), defauts);
}

TEST(OptionsTest, KeysAreReadWithoutRegardToCaseAndConverted) {
    // Section and key names match whatever their case. "0x10" converts as hexadecimal and spaces
    // around a value are trimmed. A value that does not convert leaves the default.
    const Options o = Lire(
        "[option]\n"
        "coraltitude=0x10\n"
        "BAUDSM12 = 4800.5\n"
        "AffAutomScope=0\n"
        "bCRC=7\n"
        "ListeMax=abc\n"
        "TpEmissionSite=2.5\n"
        "CptMarkers=$10\n"
        "CptFichierMarkers=0x10\n"
        "FichierWav=  vol 1.wav  \n"
        "bAlter=63185\n");
    EXPECT_EQ(o.CorAltitude, 16);
    EXPECT_EQ(o.BaudsM12, 4800.5L);
    EXPECT_FALSE(o.AffAutomScope);
    // Any nonzero integer makes a flag true: 7 gives true, while "$1" does not convert and leaves
    // false.
    EXPECT_TRUE(o.bCRC);
    EXPECT_EQ(o.ListeMax, 20);  // does not convert: default
    EXPECT_EQ(o.TpEmissionSite, 5);   // an integer key: 2.5 does not convert
    EXPECT_EQ(o.CptMarkers, 2);       // "$" is no prefix of the file: default
    EXPECT_EQ(o.CptFichierMarkers, 16);
    EXPECT_EQ(o.FichierWav, "vol 1.wav");
    // Hidden mode follows the bAlter value: 63185 turns it on and 1 does not.
    EXPECT_TRUE(o.HiddenMode());
    EXPECT_FALSE(Lire("[Option]\nbAlter=1\n").HiddenMode());
    EXPECT_EQ(Lire("[Option]\nTpEmissionSite=0x10\n").TpEmissionSite, 16);
    EXPECT_EQ(Lire("[Option]\nTpEmissionSite=-3\n").TpEmissionSite, -3);
    EXPECT_FALSE(Lire("[Option]\nbCRC=$1\n").bCRC);
}

TEST(OptionsTest, AWindowsWrittenFileLoads) {
    // A UTF-8 byte order mark before the section and CR LF line endings are both accepted.
    const Options o = Lire("\xEF\xBB\xBF[Option]\r\nCorAltitude=12\r\nComPort=/dev/ttyUSB0\r\nListAff=19 16\r\n");
    EXPECT_EQ(o.CorAltitude, 12);
    EXPECT_EQ(o.ComPort, "/dev/ttyUSB0");
    EXPECT_EQ(o.ListAff, "19 16");
}

TEST(OptionsTest, ValuesTheStationCannotHoldAreRefused) {
    std::vector<std::string> w;
    // Bauds 100 and LgTrame 205 are refused with one warning each, naming key and value, and the
    // defaults stay. 882 and 204 are accepted; "quatre" and −1 fall back to the defaults.
    Options o = Lire("[Option]\nBauds=100\nLgTrame=205\n", &w);
    EXPECT_EQ(o.Bauds, "4807.5");
    EXPECT_EQ(o.LgTrame, 100);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NE(w[0].find("Bauds=100"), std::string::npos);
    EXPECT_NE(w[1].find("LgTrame=205"), std::string::npos);

    o = Lire("[Option]\nBauds=882\nLgTrame=204\n", &w);
    EXPECT_EQ(o.Bauds, "882");
    EXPECT_EQ(o.LgTrame, 204);
    o = Lire("[Option]\nBauds=quatre\nLgTrame=-1\n", &w);
    EXPECT_EQ(o.Bauds, "4807.5");
    EXPECT_EQ(o.LgTrame, 100);
}

TEST(OptionsTest, SaveWritesExactlyTheSavedKeysAndKeepsEveryOtherLine) {
    const std::string f = test::TempDir() + "/Sondalis.ina";
    std::string error;
    Options o;
    // A default Options written to a new file gives CR LF endings and this fixed list of keys,
    // starting with Version. Keys such as bM12 or CptMarkers are not saved.
    ASSERT_TRUE(WriteSavedOptions(f, o, error));
    const std::string fresh = test::ReadFile(f);
    EXPECT_EQ(fresh,
              "[Option]\r\nVersion=V89 17 avril 2017\r\nFichierWav=\r\nComPort=COM1\r\nFichTrameDest=\r\n"
              "AffTramErr=0\r\nAffAutomScope=1\r\nTimeOutForcageGPGGA=10\r\nEmissionNmeaCom=0\r\n"
              "EnregistrementNmea=0\r\nAffDetail=0\r\nScanning=0\r\nAffReduit=0\r\nHeight=600\r\nWidth=600\r\n"
              "Top=600\r\nLeft=600\r\nListAff=0 1 2 3\r\nSelectEntreeSon=0\r\nBauds=4807.5\r\nCorAltitude=48\r\n"
              "AffCourbes=1\r\nDemodSensible=0\r\n");

    // Comments, blank and stray lines, the unsaved key bM12 and the [Autre] section all stay. A
    // saved key found in the section is rewritten in place under its canonical name. Saved keys
    // not found are added after the section's last line, before the blank line ahead of [Autre].
    test::WriteFile(f,
                    "; my station\n[Option]\nbM12=1\ncoraltitude=12\n   \n; keep me\nnot a key line\n\n[Autre]\nX=1\n");
    o.CorAltitude = 30;
    o.ListAff = "19 16";
    o.AffCourbes = false;
    o.DemodSensible = true;
    ASSERT_TRUE(WriteSavedOptions(f, o, error));
    const std::string after = test::ReadFile(f);
    EXPECT_EQ(after.substr(0, after.find("Version")),
              "; my station\n[Option]\nbM12=1\nCorAltitude=30\n   \n; keep me\nnot a key line\n");
    EXPECT_NE(after.find("ListAff=19 16\nSelectEntreeSon=0\nBauds=4807.5\nAffCourbes=0\nDemodSensible=1\n\n[Autre]\nX=1\n"), std::string::npos);
    EXPECT_EQ(after.find("\r"), std::string::npos);  // the file's own line ending
    std::vector<std::string> w;
    // Reading back gives the kept key and the saved keys together.
    const Options relu = ReadOptions(f, w);
    EXPECT_TRUE(relu.bM12);
    EXPECT_EQ(relu.CorAltitude, 30);
    EXPECT_EQ(relu.ListAff, "19 16");
    EXPECT_FALSE(relu.AffCourbes);
    EXPECT_TRUE(relu.DemodSensible);
}

// The writer must see the lines the loader saw, or a save changes what the
// next load reads: a CR alone ends a line for the loader (else the key after
// it is overwritten with the line before it), and the loader stops at a NUL
// byte (else the keys after it come to life).
TEST(OptionsTest, SaveKeepsWhatTheLoaderRead) {
    using namespace std::string_literals;
    const struct {
        const char* nom;
        std::string contenu;
    } cas[] = {
        {"CR only", "[Option]\rComPort=COM2\rEcrasementMarkerMn=77\rbM12=1\r"},
        {"stray CR", "[Option]\r\nScanning=1\rHostName=h.example\r\nbM12=1\r\n"},
        {"no end", "[Option]\nbM12=1\rEcrasementMarkerMn=77"},
        {"NUL", "[Option]\nbM12=1\nListAff=1 2\n\0\0\n[option]\nListAff=3 4\nbM12=0\n"s},
    };
    // For each layout, load, change ComPort, save and load again; the result must be exactly the
    // options that were saved.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string f = test::TempDir() + "/Sondalis.ina";
        test::WriteFile(f, c.contenu);
        std::vector<std::string> w;
        Options o = ReadOptions(f, w);
        ASSERT_TRUE(o.bM12);
        o.ComPort = "COM5";
        std::string error;
        ASSERT_TRUE(WriteSavedOptions(f, o, error));
        const Options relu = ReadOptions(f, w);
        EXPECT_EQ(Valeurs(relu), Valeurs(o));
    }
}

TEST(OptionsTest, AFileThatCannotBeWrittenIsReported) {
    std::string error;
    // A missing directory makes the save fail with a non-empty message.
    EXPECT_FALSE(WriteSavedOptions("/nonexistent-dir/Sondalis.ina", Options{}, error));
    EXPECT_FALSE(error.empty());
}

TEST(OptionsTest, ConfigurationNameHasNoDoubledSeparator) {
    // The file name is joined with one separator, whether the directory is the root or not.
    EXPECT_EQ(ConfigFileNameFor("/"), "/Sondalis.ina");
    EXPECT_EQ(ConfigFileNameFor("/home/sonde"), "/home/sonde/Sondalis.ina");
}

// Each frequency in kHz is divided by 12.5 and rounded to give its channel: 403000 → 32240 and
// 404500 → 32360.
TEST(ScanListTest, FrequenciesBecomeChannelsOf12500Hz) {
    ScanState scan;
    std::vector<std::string> w;
    ChargerListeFreq(scan, "403000 404500", w);
    ASSERT_EQ(scan.NbFreq, 2);
    EXPECT_EQ(scan.ListeFreq[0], 32240);
    EXPECT_EQ(scan.ListeFreq[1], 32360);
    ChargerListeFreq(scan, "403006 abc", w);  // 32240.48 rounds to 32240; not a number gives 0
    EXPECT_EQ(scan.ListeFreq[0], 32240);
    EXPECT_EQ(scan.ListeFreq[1], 0);
    EXPECT_TRUE(w.empty());

    // Channels that do not fit 16 bits are refused, not cut down to another frequency.
    ChargerListeFreq(scan, "403000 819200 -12 404500 819187", w);
    // 819200 → 65536 and −12 → −0.96 → −1 are dropped, with a warning each. 819187 → 65534.96 →
    // 65535 is the top channel and is kept, so three remain.
    ASSERT_EQ(scan.NbFreq, 3);
    EXPECT_EQ(scan.ListeFreq[0], 32240);
    EXPECT_EQ(scan.ListeFreq[1], 32360);
    EXPECT_EQ(scan.ListeFreq[2], 65535);
    EXPECT_EQ(w, (std::vector<std::string>{
                     "Option Freq : frequence 819200 kHz refusee (canal 65536 hors de 0 a 65535)",
                     "Option Freq : frequence -12 kHz refusee (canal -1 hors de 0 a 65535)"}));
    w.clear();

    // With 103 entries, the list keeps 101 and warns once.
    std::string longue;
    for (int i = 0; i < 103; ++i) longue += "403000 ";
    ChargerListeFreq(scan, longue, w);
    EXPECT_EQ(scan.NbFreq, 101);
    EXPECT_EQ(w.size(), 1u);
}

}  // namespace
}  // namespace sondalis
