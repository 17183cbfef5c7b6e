#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>

#include "TestSupport.h"
#include "app/Station.h"
#include "decode/FrameText.h"
#include "decode/WavReader.h"

namespace sondalis {
namespace {

// Writes a WAV file of the given format with libsndfile.
void EcrireWav(const std::string& path, int rate, int channels, int format, const std::vector<short>& interleaved) {
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_write_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    sf_close(f);
}

// A canonical 44-byte header with any field values.
std::string Entete(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::uint32_t dataBytes) {
    std::string h = "RIFF____WAVEfmt ";
    auto u32 = [&](std::uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t riff = 36 + dataBytes;
    std::memcpy(h.data() + 4, &riff, 4);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(static_cast<std::uint16_t>(channels * bits / 8));
    u16(bits);
    h += "data";
    u32(dataBytes);
    return h;
}

TEST(WavReaderTest, CanonicalFileGivesItsSamplesBlockByBlock) {
    const std::string f = test::TempDir() + "/a.wav";
    std::vector<short> s(250000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<short>((i * 7919) % 65536 - 32768);
    EcrireWav(f, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, s);
    WavReader w;
    ASSERT_TRUE(w.Ouvrir(f));
    EXPECT_EQ(w.SampleRate(), 44100);
    std::vector<std::int16_t> bloc(100000);
    std::int64_t pos = 0;
    std::vector<std::int32_t> tailles;
    std::int32_t n;
    do {
        n = w.LireBloc(pos, bloc.data(), 100000);
        for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(bloc[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(pos + i)]);
        tailles.push_back(n);
        pos += n;
    } while (n >= 48640);
    EXPECT_EQ(tailles, (std::vector<std::int32_t>{100000, 100000, 50000, 0}));
}

TEST(WavReaderTest, OtherRecorderFormatsBecome16BitMono) {
    const std::string dir = test::TempDir();
    struct Case {
        const char* nom;
        int channels, format;
        std::vector<short> data;
        std::vector<std::int16_t> attendu;
    };
    const std::vector<Case> cases = {
        {"stereo", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000, 3000, -2000, -4000}, {2000, -3000}},
        {"u8", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, {256, -512}, {256, -512}},
        {"pcm24", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {1234, -1234}, {1234, -1234}},
        {"pcm32", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_32, {1234, -1234}, {1234, -1234}},
        {"float", 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {16384, -16384}, {16384, -16384}},
        {"extensible", 1, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, {7, -7}, {7, -7}},
    };
    for (const Case& c : cases) {
        const std::string f = dir + "/" + c.nom + ".wav";
        EcrireWav(f, 48000, c.channels, c.format, c.data);
        WavReader w;
        ASSERT_TRUE(w.Ouvrir(f)) << c.nom;
        std::vector<std::int16_t> out(10);
        ASSERT_EQ(w.LireBloc(0, out.data(), 10), static_cast<std::int32_t>(c.attendu.size())) << c.nom;
        for (std::size_t i = 0; i < c.attendu.size(); ++i) EXPECT_NEAR(out[i], c.attendu[i], 1) << c.nom << i;
    }
}

TEST(WavReaderTest, ExtraChunksBeforeTheDataAreSkipped) {
    const std::string f = test::TempDir() + "/list.wav";
    std::string h = Entete(44100, 1, 16, 4);
    // A LIST chunk between "fmt " and "data", as many recorders write.
    const std::string list = std::string("LIST") + std::string("\x04\x00\x00\x00", 4) + "INFO";
    h.insert(36, list);
    const std::uint32_t riff = static_cast<std::uint32_t>(h.size() - 8 + 4);
    std::memcpy(h.data() + 4, &riff, 4);
    h += std::string("\x10\x00\xF0\xFF", 4);
    test::WriteFile(f, h);
    WavReader w;
    ASSERT_TRUE(w.Ouvrir(f)) << w.erreur();
    std::int16_t out[4];
    ASSERT_EQ(w.LireBloc(0, out, 4), 2);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], -16);
}

class WavAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        test::WriteFile(dir + "/Sondalis.ina", "");
        station = std::make_unique<Station>(view, clock);
        station->FormShow(ConfigFileNameFor(dir));
    }
    bool Analyser(const std::string& f) {
        station->options.FichierWav = f;
        return station->AnalyseFichierWav();
    }
    std::string dir;
    test::RecordingView view;
    ManualClock clock;
    std::unique_ptr<Station> station;
};

TEST_F(WavAnalysisTest, BadFilesGetAClearMessageAndNoRun) {
    test::WriteFile(dir + "/texte.wav", "ceci n'est pas un fichier audio, mais du texte\n");
    test::WriteFile(dir + "/tronque.wav", Entete(44100, 1, 16, 1000).substr(0, 30));
    test::WriteFile(dir + "/zero.wav", Entete(0, 1, 16, 4) + "abcd");
    test::WriteFile(dir + "/absurde.wav", Entete(1000000, 1, 16, 4) + "abcd");
    for (const char* nom : {"absent.wav", "texte.wav", "tronque.wav", "zero.wav", "absurde.wav"}) {
        view.erreurs.clear();
        view.lignes.clear();
        EXPECT_FALSE(Analyser(dir + "/" + nom)) << nom;
        EXPECT_EQ(view.erreurs.size(), 1u) << nom;
        EXPECT_TRUE(view.lignes.empty()) << nom;  // no run, no report
        EXPECT_FALSE(station->menus.Stop.enabled) << nom;  // back to idle
        EXPECT_TRUE(station->menus.AnalyseFichierWav.enabled) << nom;
    }
    EXPECT_NE(view.erreurs.size(), 0u);
}

TEST_F(WavAnalysisTest, HeaderOnlyFileYieldsOnlyTheTotalsAndNoSummary) {
    test::WriteFile(dir + "/vide.wav", Entete(48000, 1, 16, 0));
    ASSERT_TRUE(Analyser(dir + "/vide.wav"));
    EXPECT_EQ(view.lignes, (std::vector<std::string>{"NbTrame Ok=0 XNbTrameX=0 X=0"}));
    EXPECT_EQ(station->LabelText(Label::LbTrame), "");
    EXPECT_EQ(station->session.sampleRate, 48000);
    EXPECT_NEAR(static_cast<double>(station->m10.EchParBit()), 48000.0 / 4807.5, 1e-12);
    EXPECT_TRUE(view.erreurs.empty());
}

TEST_F(WavAnalysisTest, NoiseDecodesToNothing) {
    std::vector<short> s(44100 * 5);
    std::uint32_t x = 12345;
    for (auto& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<short>(static_cast<int>(x >> 16) - 32768) / 4;
    }
    // Then repeating byte patterns: square waves at the bit rate's sub-multiples.
    for (int period : {2, 4, 9, 18, 37}) {
        for (int i = 0; i < 44100; ++i) s.push_back((i / period) % 2 ? 8000 : -8000);
    }
    EcrireWav(dir + "/bruit.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, s);
    ASSERT_TRUE(Analyser(dir + "/bruit.wav"));
    EXPECT_EQ(station->trames.NbTrames, 0);
    EXPECT_EQ(station->trames.NbTramesOk, 0);
    EXPECT_EQ(view.lignes.back(), "NbTrame Ok=0 XNbTrameX=0 X=0");
}

TEST(StatReportTest, CountsThenPercentagesThenTotals) {
    StatCorTable t{};
    t[93 - 85] = {10, 9, 0, 0};
    t[85 - 85] = {8, 1, 0, 0};
    t[100 - 85] = {8, 3, 0, 0};
    EXPECT_EQ(RapportStatCor(t, 13),
              (std::vector<std::string>{
                  "i= 85 nbTrame=  8 NbTramCrcO=1 XnbTrame=0 XNbTramCrcOk=0",
                  "i= 93 nbTrame= 10 NbTramCrcO=9 XnbTrame=0 XNbTramCrcOk=0",
                  "i=100 nbTrame=  8 NbTramCrcO=3 XnbTrame=0 XNbTramCrcOk=0",
                  "i= 85 nbTrame=  8 NbTramCrcOk= 12 XnbTrame=  0 XNbTramCrcOk=  0",
                  "i= 93 nbTrame= 10 NbTramCrcOk= 90 XnbTrame=  0 XNbTramCrcOk=  0",
                  "i=100 nbTrame=  8 NbTramCrcOk= 38 XnbTrame=  0 XNbTramCrcOk=  0",
                  "NbTrame Ok=13 XNbTrameX=0 X=0",
              }));
}

}  // namespace
}  // namespace sondalis
