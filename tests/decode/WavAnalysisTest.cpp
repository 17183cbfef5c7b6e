// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "TestSupport.h"
#include "app/Station.h"
#include "decode/FrameText.h"
#include "decode/WavReader.h"
#include "sim/SimM10.h"
#include "sim/WavWriter.h"
#include "util/Format.h"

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
    // The count is in items across all channels, so the four shorts of a stereo case make two
    // frames; libsndfile converts each short to the file's own sample format.
    sf_write_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    // Closing writes the final chunk sizes into the header, so the file is only complete, and
    // readable as intended, after this call.
    sf_close(f);
}

// A canonical 44-byte header with any field values.
std::string Entete(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::uint32_t dataBytes) {
    // The four underscores hold the place of the RIFF size, which is overwritten just below once
    // the data size is known.
    std::string h = "RIFF____WAVEfmt ";
    auto u32 = [&](std::uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size counts everything after its own eight bytes: 44 − 8 = 36 header bytes plus the
    // samples, e.g. 40 for a data size of 4.
    const std::uint32_t riff = 36 + dataBytes;
    std::memcpy(h.data() + 4, &riff, 4);
    u32(16);
    // Format tag 1 is plain PCM.
    u16(1);
    u16(channels);
    u32(rate);
    // Byte rate and block align are derived from the other fields, e.g. 44100 × 1 × 16 / 8 = 88200
    // bytes per second, so only the field a case sets on purpose looks wrong.
    u32(rate * channels * bits / 8);
    u16(static_cast<std::uint16_t>(channels * bits / 8));
    u16(bits);
    h += "data";
    u32(dataBytes);
    return h;
}

// Overwrites the size field of the file's data chunk, as a recorder that
// stopped before finishing its header leaves it.
void ChangerTailleDonnees(const std::string& path, std::uint32_t taille) {
    std::string contenu = test::ReadFile(path);
    // The search starts past the 12-byte RIFF/WAVE header to find the data chunk's id; its size
    // field is the next four bytes.
    const std::size_t data = contenu.find("data", 12);
    ASSERT_NE(data, std::string::npos);
    // Only the size field changes: the file's length and its samples stay as written.
    std::memcpy(contenu.data() + data + 4, &taille, 4);
    test::WriteFile(path, contenu);
}

// Every sample of the file, as the reader gives them in blocks of the analysis' size.
std::vector<std::int16_t> ToutLire(WavReader& w) {
    std::vector<std::int16_t> tout, bloc(100000);
    // Each call asks for the position that the samples already collected reach, so blocks follow
    // one another; a return of zero or less ends the loop.
    for (std::int32_t n; (n = w.LireBloc(static_cast<std::int64_t>(tout.size()), bloc.data(), 100000)) > 0;)
        tout.insert(tout.end(), bloc.begin(), bloc.begin() + n);
    return tout;
}

TEST(WavReaderTest, CanonicalFileGivesItsSamplesBlockByBlock) {
    const std::string f = test::TempDir() + "/a.wav";
    std::vector<short> s(250000);
    // The values spread over the whole 16-bit range so that a misplaced sample shows; the unsigned
    // result wraps into a short, e.g. i = 1 gives 7919 − 32768 = −24849.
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
        // The position is an absolute sample index, which is why each block is checked against the
        // written vector at pos + i.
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
    // Stereo becomes the mean of its two channels, (1000 + 3000) / 2 = 2000 and (−2000 − 4000) / 2
    // = −3000; the 8-bit values are multiples of 256 so they survive, and the tolerance of 1
    // absorbs rounding in the wider formats.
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
        // Asking for ten samples returns only as many frames as the file holds, two in every case.
        ASSERT_EQ(w.LireBloc(0, out.data(), 10), static_cast<std::int32_t>(c.attendu.size())) << c.nom;
        for (std::size_t i = 0; i < c.attendu.size(); ++i) EXPECT_NEAR(out[i], c.attendu[i], 1) << c.nom << i;
    }
}

TEST(WavReaderTest, PcmSamplesRunToTheEndOfTheFileWhateverTheDataSizeSays) {
    const std::string dir = test::TempDir();
    std::vector<short> data(70000);  // even: an 8-bit file needs no pad byte
    // Neighbouring samples vary across the full range; the unsigned product wraps into a short as
    // in the test above.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<short>((i * 40503) % 65536 - 32768);
    struct Case {
        const char* nom;
        int channels, format;
    };
    const Case cases[] = {
        {"mono16", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16}, {"stereo16", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"u8", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},     {"stereo24", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"pcm32", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_32},  {"extensible", 2, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        const std::string f = dir + "/" + c.nom + ".wav";
        std::vector<short> d = data;
        // Trimmed to whole frames, though 70000 already divides by both channel counts used here.
        d.resize(data.size() / static_cast<std::size_t>(c.channels) * static_cast<std::size_t>(c.channels));
        EcrireWav(f, 44100, c.channels, c.format, d);
        WavReader w;
        ASSERT_TRUE(w.Ouvrir(f)) << c.nom;
        EXPECT_EQ(w.Avertissement(), "") << c.nom;
        // The intact file gives the reference samples that every damaged header must still yield.
        const std::vector<std::int16_t> attendu = ToutLire(w);  // as libsndfile converts them
        ASSERT_EQ(attendu.size(), d.size() / static_cast<std::size_t>(c.channels)) << c.nom;
        const auto n = static_cast<std::int64_t>(attendu.size());
        // Each declared size disagrees with the file: 0 as an unfinished header leaves it, a few
        // bytes, a size well short of the samples, and the largest 32-bit value.
        for (std::uint32_t taille : {0u, 2u * c.channels, static_cast<std::uint32_t>(n / 2 * c.channels), 0xFFFFFFFFu}) {
            ChangerTailleDonnees(f, taille);
            WavReader v;
            ASSERT_TRUE(v.Ouvrir(f)) << c.nom << taille;
            EXPECT_EQ(v.SampleRate(), 44100);
            // Frames gives the count the file really holds, not the header's.
            EXPECT_EQ(v.Frames(), n);
            EXPECT_NE(v.Avertissement().find(Format("le fichier en contient %d, lus jusqu'a la fin", {n})),
                      std::string::npos) << v.Avertissement();
            // The samples match the intact file's, so the declared size changes only the warning.
            EXPECT_EQ(ToutLire(v), attendu) << c.nom << " " << taille;
            // Reaching the file's real end is not an interruption.
            EXPECT_FALSE(v.LectureInterrompue());
        }
    }
}

TEST(WavReaderTest, DataSizeAndFileLengthThatAgree) {
    const std::string dir = test::TempDir();
    // A chunk of tags after the samples explains the longer file: only the samples are read.
    std::string h = Entete(44100, 1, 16, 4) + std::string("\x10\x00\xF0\xFF", 4) + "LIST" +
                    std::string("\x04\x00\x00\x00", 4) + "INFO";
    // The data chunk declares 4 bytes and holds them; the LIST chunk after them accounts for the
    // rest of the file, so no warning is given.
    test::WriteFile(dir + "/tags.wav", h);
    WavReader w;
    ASSERT_TRUE(w.Ouvrir(dir + "/tags.wav")) << w.erreur();
    EXPECT_EQ(w.Avertissement(), "");
    EXPECT_EQ(ToutLire(w), (std::vector<std::int16_t>{16, -16}));

    // An odd data size is followed by a pad byte.
    test::WriteFile(dir + "/impair.wav", Entete(8000, 1, 8, 3) + "\x80\x81\x7F" + std::string(1, '\0'));
    // 8-bit samples are unsigned around 128 and widen as (byte − 128) × 256, so 0x80, 0x81 and
    // 0x7F give 0, 256 and −256; the pad byte makes the length agree with a size of 3, so nothing
    // is reported.
    ASSERT_TRUE(w.Ouvrir(dir + "/impair.wav")) << w.erreur();
    EXPECT_EQ(w.Avertissement(), "");
    EXPECT_EQ(ToutLire(w), (std::vector<std::int16_t>{0, 256, -256}));

    // Shorter than its header says: what is there is read, and said.
    test::WriteFile(dir + "/tronque.wav", Entete(44100, 1, 16, 20) + std::string("\x10\x00\xF0\xFF\x01", 5));
    // The header claims 20 bytes, ten samples; five bytes follow, two whole samples and a stray
    // byte, which is dropped.
    ASSERT_TRUE(w.Ouvrir(dir + "/tronque.wav")) << w.erreur();
    EXPECT_EQ(w.Avertissement(), "Fichier Wav tronque : l'entete annonce 10 echantillons, le fichier n'en contient que 2");
    EXPECT_EQ(ToutLire(w), (std::vector<std::int16_t>{16, -16}));
    // A shortfall found when opening is not an interrupted read.
    EXPECT_FALSE(w.LectureInterrompue());
}

TEST(WavReaderTest, ExtraChunksBeforeTheDataAreSkipped) {
    const std::string f = test::TempDir() + "/list.wav";
    std::string h = Entete(44100, 1, 16, 4);
    // A LIST chunk between "fmt " and "data", as many recorders write.
    const std::string list = std::string("LIST") + std::string("\x04\x00\x00\x00", 4) + "INFO";
    // Offset 36 is the end of the fmt chunk (12 + 8 + 16), just before the data chunk.
    h.insert(36, list);
    // The RIFF size already counts the four sample bytes appended next: 56 − 8 + 4 = 52.
    const std::uint32_t riff = static_cast<std::uint32_t>(h.size() - 8 + 4);
    std::memcpy(h.data() + 4, &riff, 4);
    h += std::string("\x10\x00\xF0\xFF", 4);
    test::WriteFile(f, h);
    WavReader w;
    ASSERT_TRUE(w.Ouvrir(f)) << w.erreur();
    std::int16_t out[4];
    // There is room for four, but only the two samples of the data chunk come back.
    ASSERT_EQ(w.LireBloc(0, out, 4), 2);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], -16);
}

// A chunk before the data that claims more bytes than the file holds (a
// damaged 4 GB LIST): refused with a message at once, not handed to the
// sound-file library, which never returned from such a header.
TEST(WavReaderTest, AChunkRunningPastTheEndBeforeTheDataIsRefused) {
    const std::string f = test::TempDir() + "/liste-longue.wav";
    std::string h = Entete(44100, 1, 16, 4);
    // The LIST size field claims more than the file holds; Ouvrir must fail and name the chunk in
    // its error.
    h.insert(36, std::string("LIST") + std::string("\x04\x00\xFF\xFF", 4) + "INFO");
    h += std::string("\x10\x00\xF0\xFF", 4);
    test::WriteFile(f, h);
    WavReader w;
    EXPECT_FALSE(w.Ouvrir(f));
    EXPECT_EQ(w.erreur(), "Fichier Wav invalide : " + f + " (le bloc 'LIST' depasse la fin du fichier)");
}

class WavAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        station = test::DemarrerStation(view, clock, dir);
    }
    bool Analyser(const std::string& f) {
        // The station takes the file from its options, so the path must be set before the analysis
        // starts.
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
    // Cut at 30 bytes, the header ends inside the fmt chunk.
    test::WriteFile(dir + "/tronque.wav", Entete(44100, 1, 16, 1000).substr(0, 30));
    test::WriteFile(dir + "/zero.wav", Entete(0, 1, 16, 4) + "abcd");
    test::WriteFile(dir + "/absurde.wav", Entete(1000000, 1, 16, 4) + "abcd");
    // The same with an unfinished header's data size, which the reader handles itself.
    test::WriteFile(dir + "/zero0.wav", Entete(0, 1, 16, 0) + "abcd");
    test::WriteFile(dir + "/absurde0.wav", Entete(1000000, 1, 16, 0) + "abcd");
    test::WriteFile(dir + "/canaux0.wav", Entete(44100, 5000, 16, 0) + "abcd");
    for (const char* nom : {"absent.wav", "texte.wav", "tronque.wav", "zero.wav", "absurde.wav", "zero0.wav",
                            "absurde0.wav", "canaux0.wav"}) {
        // Both records are cleared for each file, so each case must raise exactly one error on its
        // own.
        view.erreurs.clear();
        view.lignes.clear();
        EXPECT_FALSE(Analyser(dir + "/" + nom)) << nom;
        EXPECT_EQ(view.erreurs.size(), 1u) << nom;
        EXPECT_TRUE(view.lignes.empty()) << nom;  // no run, no report
        // The menus must return to idle: Stop disabled and the analysis entry enabled again.
        EXPECT_FALSE(station->menus.Stop.enabled) << nom;  // back to idle
        EXPECT_TRUE(station->menus.AnalyseFichierWav.enabled) << nom;
    }
    EXPECT_NE(view.erreurs.size(), 0u);
}

TEST_F(WavAnalysisTest, HeaderOnlyFileYieldsOnlyTheTotalsAndNoSummary) {
    test::WriteFile(dir + "/vide.wav", Entete(48000, 1, 16, 0));
    // What the previous run showed does not stay.
    for (const Label l : {Label::Label1, Label::LbTrame, Label::Label5, Label::LbTypeSonde}) station->SetLabel(l, "avant");
    // Labels filled before the run must be emptied by it, even though no frame is found.
    ASSERT_TRUE(Analyser(dir + "/vide.wav"));
    for (const Label l : {Label::Label1, Label::Label5, Label::LbTypeSonde}) EXPECT_EQ(station->LabelText(l), "");
    // With no samples the level shows −90.0 dBFS and, unlike the all-zero long file below, no
    // (trop faible) mark.
    EXPECT_EQ(view.lignes, (std::vector<std::string>{"NbTrame Ok=0 XNbTrameX=0 X=0", "0 bonnes / 0 verrouillées",
                                                     "Niveau : crête -90.0 dBFS, efficace -90.0 dBFS",
                                                     "Aucune trame trouvée"}));
    EXPECT_EQ(station->LabelText(Label::LbTrame), "");
    EXPECT_EQ(station->session.sampleRate, 48000);
    // EchParBit follows the rate in the header: 48000 / 4807.5 ≈ 9.984.
    EXPECT_NEAR(static_cast<double>(station->m10.EchParBit()), 48000.0 / 4807.5, 1e-12);
    EXPECT_TRUE(view.erreurs.empty());
}

TEST_F(WavAnalysisTest, NoiseDecodesToNothing) {
    std::vector<short> s(44100 * 5);
    // A linear congruential generator with a fixed seed makes the same noise on every run.
    std::uint32_t x = 12345;
    for (auto& v : s) {
        x = x * 1664525u + 1013904223u;
        // The top 16 bits, centred and divided by 4, stay within about ±8192, a quarter of full
        // scale.
        v = static_cast<short>(static_cast<int>(x >> 16) - 32768) / 4;
    }
    // Then repeating byte patterns: square waves at the bit rate's sub-multiples.
    for (int period : {2, 4, 9, 18, 37}) {
        // Each half of the square lasts period samples, one second of signal at each of the five
        // periods.
        for (int i = 0; i < 44100; ++i) s.push_back((i / period) % 2 ? 8000 : -8000);
    }
    EcrireWav(dir + "/bruit.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, s);
    ASSERT_TRUE(Analyser(dir + "/bruit.wav"));
    EXPECT_EQ(station->trames.NbTrames, 0);
    EXPECT_EQ(station->trames.NbTramesOk, 0);
    // Only the last three lines are checked; the counts above already cover the totals.
    const std::vector<std::string> fin(view.lignes.end() - 3, view.lignes.end());
    EXPECT_EQ(fin[0], "0 bonnes / 0 verrouillées");
    EXPECT_EQ(fin[1].rfind("Niveau : crête -12.", 0), 0u) << fin[1];  // 8000 of 32768, without a mark
    // A signal this loud gets no parenthesised mark after its level.
    EXPECT_EQ(fin[1].find('('), std::string::npos) << fin[1];
    EXPECT_EQ(fin[2], "Aucune trame trouvée");
}

// Five M10 frames at 44100 Hz, written with a complete header.
std::string FichierCinqTrames(const std::string& dir) {
    SignalM10 s;
    s.nbTrames = 5;
    ModulateurM10 m(s, PisteM10{});
    const std::string f = dir + "/m10.wav";
    WavWriter w;
    EXPECT_TRUE(w.Ouvrir(f, s.rate)) << w.erreur();
    std::vector<std::int16_t> bloc(65536);
    // Generer fills up to a block and returns 0 once all five frames are out; each block is
    // written as it comes.
    for (std::int32_t n; (n = m.Generer(bloc.data(), 65536)) > 0;) EXPECT_TRUE(w.Ecrire(bloc.data(), n));
    // Fermer completes the header, so the file starts with its true data size before any test
    // damages it.
    EXPECT_TRUE(w.Fermer()) << w.erreur();
    // The path is the same on every call, so calling again restores the file.
    return f;
}

TEST_F(WavAnalysisTest, AnUnfinishedHeaderLosesNoFrame) {
    const std::string f = FichierCinqTrames(dir);
    // The writer's header is 44 bytes; the rest is samples of two bytes each.
    const auto octets = static_cast<std::uint32_t>(test::ReadFile(f).size() - 44);
    for (std::uint32_t taille : {0u, octets / 2}) {
        ChangerTailleDonnees(f, taille);
        view.lignes.clear();
        ASSERT_TRUE(Analyser(f));
        EXPECT_EQ(station->trames.NbTramesOk, 5) << taille;
        // Whatever the header says, every sample is read: octets / 2.
        EXPECT_EQ(station->EchWavLus, octets / 2);
        ASSERT_FALSE(view.lignes.empty());
        // The first line states both counts, the header's taille / 2 and the file's.
        EXPECT_EQ(view.lignes.front(), Format("Fichier Wav : l'entete annonce %d echantillons, le fichier en contient %d, "
                                              "lus jusqu'a la fin", {taille / 2, octets / 2}));
        // The warning appears once, and is not repeated in the report.
        EXPECT_EQ(std::count_if(view.lignes.begin(), view.lignes.end(),
                                [](const std::string& l) { return l.rfind("Fichier Wav", 0) == 0; }),
                  1);
        ASSERT_GE(view.lignes.size(), 3u);
        // All five frames decode, and the totals stand third from the end.
        EXPECT_EQ(view.lignes[view.lignes.size() - 3], "NbTrame Ok=5 XNbTrameX=0 X=0");
        EXPECT_EQ(view.lignes[view.lignes.size() - 2], "5 bonnes / 5 verrouillées");
        EXPECT_TRUE(view.erreurs.empty());
    }
}

// A view that runs an action after each block the analysis reads.
class VueBlocs : public test::RecordingView {
public:
    void Progression(std::int64_t done, std::int64_t) override {
        // Progression runs after each block with the samples done so far, and the action receives
        // that count.
        if (apresBloc) apresBloc(done);
    }
    std::function<void(std::int64_t)> apresBloc;
};

TEST(WavAnalysisInterrupted, AReadErrorIsNoEndOfFile) {
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/Sondalis.ina", "");
    const std::string f = FichierCinqTrames(dir);
    const std::int64_t echantillons = static_cast<std::int64_t>(test::ReadFile(f).size() - 44) / 2;
    // The header complete (libsndfile reads it) or unfinished (read directly).
    for (std::uint32_t taille : {static_cast<std::uint32_t>(2 * echantillons), 0u}) {
        ChangerTailleDonnees(f, taille);
        VueBlocs vue;
        ManualClock clock;
        Station st(vue, clock);
        st.FormShow(ConfigFileNameFor(dir));
        st.options.FichierWav = f;
        // The file loses its end while the first block is analysed.
        vue.apresBloc = [&](std::int64_t fait) {
            // After the first block of 100000 samples the file is cut to 44 + 2 × 150000 bytes, so
            // reading stops halfway through the second block.
            if (fait == 100000) {
                ASSERT_EQ(::truncate(f.c_str(), 44 + 2 * 150000), 0);
            }
        };
        // The run still succeeds: the cut is reported in the lines, not raised as an error.
        ASSERT_TRUE(st.AnalyseFichierWav());
        // EchWavLus counts what was actually read, 150000, not what the header promised.
        EXPECT_EQ(st.EchWavLus, 150000) << taille;
        const std::string attendu =
            Format("Lecture interrompue a l'echantillon 150000 : fin de fichier inattendue (%d echantillons attendus)",
                   {echantillons});
        ASSERT_NE(std::find(vue.lignes.begin(), vue.lignes.end(), attendu), vue.lignes.end()) << taille;
        // The report, then the summary's note.
        EXPECT_EQ(vue.lignes.back(), "Analyse incomplete");
        EXPECT_EQ(vue.lignes[vue.lignes.size() - 4].rfind("NbTrame Ok=", 0), 0u);
        EXPECT_NE(vue.lignes[vue.lignes.size() - 3].find(" verrouillées"), std::string::npos);
        // LbTrame still gets the summary although the analysis was cut short.
        EXPECT_NE(st.LabelText(Label::LbTrame), "");  // the summary keeps its form
        // The full file again for the next case.
        ASSERT_EQ(FichierCinqTrames(dir), f);
    }
}

TEST(WavAnalysisLong, MoreSamplesThanA32BitSizeCanHoldRunToTheEnd) {
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/Sondalis.ina", "");
    // 2^31 + 100000 samples is more than a signed 32-bit count holds.
    constexpr std::int64_t kEchantillons = (std::int64_t{1} << 31) + 100000;
    const std::string f = dir + "/long.wav";
    // Zeros are silence: a sparse file takes no room on the disk. The 32-bit
    // size field holds what is left of the size modulo 2^32.
    test::WriteFile(f, Entete(44100, 1, 16, static_cast<std::uint32_t>(2 * kEchantillons)));
    // Extending the file with truncate fills it with zeros, up to the real sample count.
    ASSERT_EQ(::truncate(f.c_str(), 44 + 2 * kEchantillons), 0);
    test::RecordingView vue;
    ManualClock clock;
    Station st(vue, clock);
    st.FormShow(ConfigFileNameFor(dir));
    st.options.FichierWav = f;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(st.AnalyseFichierWav());
    // The duration of the run in seconds is recorded as a test property, not checked.
    RecordProperty("secondes", static_cast<int>(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    // Every sample is read, past 2^32 bytes.
    EXPECT_EQ(st.EchWavLus, kEchantillons);
    // All-zero samples give −90.0 dBFS with the (trop faible) mark, and no error is raised.
    EXPECT_EQ(vue.lignes, (std::vector<std::string>{
                              Format("Fichier Wav : l'entete annonce 100000 echantillons, le fichier en contient %d, "
                                     "lus jusqu'a la fin", {kEchantillons}),
                              "NbTrame Ok=0 XNbTrameX=0 X=0", "0 bonnes / 0 verrouillées",
                              "Niveau : crête -90.0 dBFS, efficace -90.0 dBFS (trop faible)", "Aucune trame trouvée"}));
    EXPECT_TRUE(vue.erreurs.empty());
    // The long file is removed so that it does not stay in the temporary directory.
    std::remove(f.c_str());
}

TEST(StatReportTest, CountsThenPercentagesThenTotals) {
    StatCorTable t{};
    // The table is indexed from 85, so i = 93 goes to slot 8; rows left at zero are left out of
    // the report.
    t[93 - 85] = {10, 9, 0, 0};
    t[85 - 85] = {8, 1, 0, 0};
    t[100 - 85] = {8, 3, 0, 0};
    // Rows come out by ascending i whatever order they were set in, first as counts, then as whole
    // percentages of each row's frames (1/8 = 12.5 shows as 12, 9/10 as 90, 3/8 = 37.5 as 38),
    // then the total passed in, 13.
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
