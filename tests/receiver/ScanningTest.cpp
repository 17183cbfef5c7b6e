// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning over the simulated receiver: identification, the order of the
// scan list, the dwell paced by audio buffers and the early step after a frame.
#include <gtest/gtest.h>

#include "RecepteurFixture.h"
#include "receiver/Scanning.h"
#include "util/Format.h"

namespace sondalis {
namespace {

// Host double that records trace lines and the receiver state text, and counts every attempt to
// open the port.
class HoteFactice final : public HoteScanning {
public:
    explicit HoteFactice(test::LigneFactice& ligne) : ligne_(ligne) {}
    void AjouterLigne(const std::string& text) override { lignes.push_back(text); }
    void AfficherEtatRecepteur(const std::string& text) override { etat = text; }
    // An already open line counts as success without reopening; otherwise the line opens at the
    // requested rate, which LigneFactice records in bauds.
    bool OuvrirPortRecepteur(std::int32_t bitRate) override {
        ++ouvertures;
        if (ligne_.IsOpen()) return true;
        if (absent) return false;
        std::string e;
        return ligne_.Open("COM1", bitRate, e);
    }
    std::vector<std::string> lignes;
    std::string etat;
    int ouvertures = 0;
    bool absent = false;  // the line is gone: opening fails

private:
    test::LigneFactice& ligne_;
};

// Loads the scan list into etat, then reinstalls the protocol hooks so trace lines land in
// hote.lignes rather than r.lignes.
struct Scan {
    explicit Scan(const std::string& freq, const ConfigRecepteurSim& config = {})
        : r(config), hote(r.ligne), scanning(etat, r.fcx, hote, r.clock) {
        std::vector<std::string> w;
        ChargerListeFreq(etat, freq, w);
        r.fcx.InstallerCrochets({.AfficheMessage = [this](const std::string& t) { r.boites.push_back(t); },
                                 .AjouteLigne = [this](const std::string& t) { hote.lignes.push_back(t); },
                                 .TraiteMessages = [this] { r.ligne.Tic(); },
                                 .PortCom = &r.ligne});
    }
    // Audio buffers of 500 ms, each followed by the scan pacing; the receiver's
    // frequency after each.
    std::vector<int> Buffers(int n, std::int32_t tempo) {
        std::vector<int> f;
        for (int i = 0; i < n; ++i) {
            // Only the clock moves between buffers; no tick runs, so any receiver answer arrives
            // only during the next exchange.
            r.clock.AdvanceMs(500);
            scanning.CadenceBuffer(tempo);
            // A receiver never tuned reads as 0.
            f.push_back(r.ligne.sim.FrequenceKhz().value_or(0));
        }
        return f;
    }

    test::RecepteurFactice r;
    ScanState etat;
    HoteFactice hote;
    ScanRecepteur scanning;
};

TEST(ScanningTest, IdentifiedReceiverStepsThroughTheListFromItsSecondEntry) {
    Scan s("403000 404500 405300");
    // The line starts closed, so TestScanning must open it itself, here at 9600 baud.
    s.r.ligne.ouvert = false;
    s.scanning.TestScanning(true, false);
    ASSERT_TRUE(s.scanning.Actif());
    EXPECT_EQ(s.r.ligne.bauds, 9600);
    EXPECT_EQ(s.hote.etat, "CS4 Ok");
    EXPECT_EQ(s.r.ligne.sim.accords, 0);  // identification tunes nothing
    std::vector<int> f;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(s.scanning.ProgrammerFreq());
        f.push_back(s.r.ligne.sim.FrequenceKhz().value_or(0));
        EXPECT_EQ(s.etat.FreqCourante, f.back());
    }
    // Stepping starts at the second entry and wraps from the last entry back to the first.
    EXPECT_EQ(f, (std::vector<int>{404500, 405300, 403000, 404500}));
    EXPECT_TRUE(s.hote.lignes.empty());
}

TEST(ScanningTest, FailedIdentificationLeavesScanningOff) {
    for (const auto& config : {ConfigRecepteurSim{.identiteFausse = true}, ConfigRecepteurSim{.muet = true}}) {
        Scan s("403000", config);
        s.scanning.TestScanning(true, false);
        EXPECT_FALSE(s.scanning.Actif());
        ASSERT_FALSE(s.hote.lignes.empty());
        // A wrong identity and a silent receiver end in the same line, and no buffer tunes
        // anything afterwards.
        EXPECT_EQ(s.hote.lignes.back(), "erreur Version cs4");
        EXPECT_EQ(s.Buffers(4, 0), std::vector<int>(4, 0));
    }
    // Unchecked: nothing is identified and the port is left alone.
    Scan s("403000");
    s.scanning.TestScanning(true, false);
    s.scanning.TestScanning(false, false);
    EXPECT_FALSE(s.scanning.Actif());
    // Unchecking does not try the port again: the single opening is the one made when scanning was
    // checked.
    EXPECT_EQ(s.hote.ouvertures, 1);
}

TEST(ScanningTest, DwellIsPacedByBuffers) {
    struct Cas {
        std::int32_t tempo;
        std::vector<int> attendu;
    };
    // With a 1500 ms dwell and 500 ms buffers, the first step comes at the third buffer (1500 ms)
    // and the next at the sixth (3000 ms); with 0 every buffer steps.
    for (const Cas& c : {Cas{1500, {0, 0, 404500, 404500, 404500, 403000}},
                         Cas{0, {404500, 403000, 404500, 403000, 404500, 403000}}}) {
        Scan s("403000 404500");
        s.scanning.TestScanning(true, false);
        s.scanning.DebutSession();
        EXPECT_EQ(s.Buffers(6, c.tempo), c.attendu) << "TempoScan=" << c.tempo;
        // The state text shows the last tuned frequency in kHz.
        EXPECT_EQ(s.hote.etat, Format("%dkHz", {c.attendu.back()}));
    }
}

TEST(ScanningTest, FramesEndTheDwellAtTheNextBufferWithOneStepHoweverMany) {
    Scan s("403000 404500 405300");
    s.scanning.TestScanning(true, false);
    s.scanning.DebutSession();
    // Two frames decoded within one buffer.
    s.scanning.FinAttente();
    s.scanning.FinAttente();
    EXPECT_EQ(s.Buffers(3, 1500), (std::vector<int>{404500, 404500, 404500}));
    EXPECT_EQ(s.r.ligne.sim.accords, 1);
}

TEST(ScanningTest, AnEmptyListStepsSilently) {
    Scan s("");
    s.scanning.TestScanning(true, true);
    // With no entries nothing is tuned, and the state keeps the identification text.
    EXPECT_EQ(s.Buffers(4, 0), std::vector<int>(4, 0));
    EXPECT_EQ(s.hote.etat, "CS4 Ok");
    EXPECT_EQ(s.r.ligne.sim.accords, 0);
}

TEST(ScanningTest, TraceNamesEachFrequencyAndAFailedStepStillMovesOn) {
    // The identification exchange takes three groups (A7, E8 8D, 0E), so every later frequency
    // write goes unanswered.
    Scan s("403000 404500 405300", {.muetApres = 3});  // answers the identification only
    s.scanning.TestScanning(true, true);
    ASSERT_TRUE(s.scanning.Actif());
    s.hote.lignes.clear();
    EXPECT_FALSE(s.scanning.ProgrammerFreq());
    EXPECT_EQ(s.hote.lignes.front(), "Freq= 404500");
    EXPECT_FALSE(s.scanning.ProgrammerFreq());
    // After two failed steps the index has still moved on twice.
    EXPECT_EQ(s.etat.IndexFreq, 2);
    EXPECT_EQ(s.etat.FreqCourante, 405300);
}

TEST(ScanCanalTest, ChannelsAreRoundedHalvesToEvenAndRefusedBeyondSixteenBits) {
    ScanState scan;
    std::vector<std::string> w;
    // 6.25 kHz is half a channel: 403006.25 is not an integer, 403006 rounds down, 403019 up.
    ChargerListeFreq(scan, "403000 404500 403006 403019 819200 819194 abc", w);
    ASSERT_EQ(scan.NbFreq, 5);
    EXPECT_EQ(std::vector<int>(scan.ListeFreq.begin(), scan.ListeFreq.begin() + 5),
              (std::vector<int>{32240, 32360, 32240, 32242, 0}));
    EXPECT_EQ(w, (std::vector<std::string>{"Option Freq : frequence 819200 kHz refusee (canal 65536 hors de 0 a 65535)",
                                           "Option Freq : frequence 819194 kHz refusee (canal 65536 hors de 0 a 65535)"}));
    EXPECT_EQ(KhzDeCanal(32240), 403000);
    EXPECT_EQ(KhzDeCanal(1), 12);  // 12.5 to even
    // Halves go to the even value: 12.5 gives 12 and 37.5 gives 38.
    EXPECT_EQ(KhzDeCanal(3), 38);  // 37.5 to even
}

// The line goes away while scanning: the steps wait without a message box,
// each one tries the line again, and scanning goes on when it is back.
TEST(ScanningTest, ALostLineIsTriedAtEachStepAndScanningResumes) {
    Scan s("403000 404500 405300");
    s.scanning.TestScanning(true, false);
    s.scanning.DebutSession();
    EXPECT_EQ(s.Buffers(1, 0), std::vector<int>{404500});
    s.r.ligne.ouvert = false;
    s.hote.absent = true;
    const int avant = s.hote.ouvertures;
    // Each buffer tries to open the port once while the receiver stays on its last frequency.
    EXPECT_EQ(s.Buffers(3, 0), std::vector<int>(3, 404500));
    EXPECT_EQ(s.hote.ouvertures - avant, 3);
    EXPECT_TRUE(s.r.boites.empty());
    EXPECT_TRUE(s.hote.lignes.empty());
    EXPECT_TRUE(s.scanning.Actif());
    s.hote.absent = false;
    // Scanning continues from the entry after the last one tuned.
    EXPECT_EQ(s.Buffers(2, 0), (std::vector<int>{405300, 403000}));
    EXPECT_EQ(s.hote.etat, "403000kHz");
}

}  // namespace
}  // namespace sondalis
