// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver protocol over a real serial line: a socat pty pair, the
// station's Qt serial adapter at one end, sondalis-cli receiver-sim at the
// other.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "QtSupport.h"
#include "SerieSupport.h"
#include "TestSupport.h"
#include "app/Station.h"
#include "decode/WavReader.h"
#include "platform/AttenteEvenements.h"
#include "platform/SerialPortQt.h"
#include "receiver/InterfaceFCx15.h"
#include "receiver/Scanning.h"

namespace sondalis {
namespace {

using Horloge = std::chrono::steady_clock;

// The event loop for a couple of milliseconds: long enough not to spin, short
// enough that an echo is seen as soon as it lands.
void AttendreEvenements() {
    // Runs a nested Qt event loop that a 2 ms single-shot timer ends, so queued serial reads get
    // delivered to BytesReceived.
    QEventLoop boucle;
    QTimer::singleShot(2, &boucle, &QEventLoop::quit);
    boucle.exec();
}

// The fixture is both the serial listener, which forwards received bytes to fcx.RxCom, and the
// scanning host, which collects its lines and receiver state.
class RecepteurSerieTest : public ::testing::Test, public SerialPortListener, public HoteScanning {
protected:
    // Creates the Qt application once for the suite, before any serial port object is used.
    static void SetUpTestSuite() { test::AppQt(); }

    // Order matters: the pty pair comes first, then a simulator ready on end b, then the station's
    // end a is opened, and last the listener and hooks are installed.
    void Demarrer(const std::vector<std::string>& options = {}) {
        dir = test::TempDir();
        // The counter gives every pair made in this process its own name (rx1, rx2, ...), also
        // when one test calls Demarrer several times.
        static int compteur = 0;
        paire = std::make_unique<test::PairePty>(dir, "rx" + std::to_string(++compteur));
        ASSERT_TRUE(paire->Demarrer()) << "socat did not make the pty pair";
        ASSERT_NO_FATAL_FAILURE(LancerSimulateur(options));
        std::string erreur;
        ASSERT_TRUE(serie.Open(paire->a, kBaudsRecepteur, erreur)) << erreur;
        serie.SetListener(this);
        // TraiteMessages spins the event loop while fcx waits for an echo, so the bytes arrive.
        // Message boxes go to boites and trace lines go to lignes.
        fcx.InstallerCrochets({.AfficheMessage = [this](const std::string& t) { boites.push_back(t); },
                               .AjouteLigne = [this](const std::string& t) { lignes.push_back(t); },
                               .TraiteMessages = [] { AttendreEvenements(); },
                               .PortCom = &serie});
    }
    // Detaches the listener so bytes arriving during teardown no longer reach the fixture.
    void TearDown() override { serie.SetListener(nullptr); }

    // The simulated receiver at end b of the pair.
    void LancerSimulateur(const std::vector<std::string>& options = {}) {
        // A simulator left running by a failed test ends on its own.
        std::vector<std::string> args = {SONDALIS_CLI, "receiver-sim", "--port", paire->b, "--trace", "--seconds", "120"};
        // Extra options follow the fixed ones, e.g. --silent or --pieces 60 --late 300.
        args.insert(args.end(), options.begin(), options.end());
        // A new process object replaces any earlier one, as a test that restarts the simulator
        // needs.
        sim_ = std::make_unique<test::ProcessusFils>();
        ASSERT_TRUE(sim_->Lancer(args, dir));
        // Waits up to 10 s for the simulator to print pret sur on its error stream before end a is
        // opened.
        ASSERT_TRUE(sim_->Attendre([&] { return sim_->erreurs.find("pret sur") != std::string::npos; }, 10000))
            << sim_->erreurs;
    }

    // SerialPortListener
    void BytesReceived(std::string_view bytes) override { fcx.RxCom(bytes); }
    // A lost port is recorded as a trace line starting with perdu.
    void PortLost(const std::string& reason) override { lignes.push_back("perdu " + reason); }
    // HoteScanning
    void AjouterLigne(const std::string& text) override { lignes.push_back(text); }
    void AfficherEtatRecepteur(const std::string& text) override { etat = text; }
    // Only the fixture's port is ever used, so the requested port number is ignored.
    bool OuvrirPortRecepteur(std::int32_t) override { return serie.IsOpen(); }

    // What the simulated receiver printed so far: groups ("<- ..") and tunings.
    std::vector<std::string> Journal() {
        // The always-false predicate simply waits 100 ms, letting the simulator's latest lines
        // come through.
        sim_->Attendre([] { return false; }, 100);
        return sim_->LignesSortie();
    }
    // Keeps only the tuning lines; rfind at position 0 tests for the accorde prefix.
    std::vector<std::string> Accords() {
        std::vector<std::string> a;
        for (const std::string& l : Journal())
            if (l.rfind("accorde ", 0) == 0) a.push_back(l);
        return a;
    }
    // Wall time since t0 in milliseconds.
    double Ms(Horloge::time_point t0) const {
        return std::chrono::duration<double, std::milli>(Horloge::now() - t0).count();
    }

    std::string dir, etat;
    std::unique_ptr<test::PairePty> paire;
    std::unique_ptr<test::ProcessusFils> sim_;
    SerialPortQt serie;
    SystemClock horloge;
    // Members are built in declaration order, so scan, fcx and horloge exist before scanning takes
    // references to them.
    InterfaceFCx15 fcx{horloge};
    ScanState scan;
    ScanRecepteur scanning{scan, fcx, *this, horloge};
    std::vector<std::string> lignes, boites;
};

// Identification is expected to send exactly three groups, with no error lines and the state text
// CS4 Ok.
TEST_F(RecepteurSerieTest, IdentificationPassesAndTheReadDataBehindTheEchoAreKept) {
    ASSERT_NO_FATAL_FAILURE(Demarrer());
    scanning.TestScanning(true, false);
    EXPECT_TRUE(scanning.Actif());
    EXPECT_EQ(etat, "CS4 Ok");
    // The streamed lignes[0] is evaluated only on failure, and failure here means lignes is not
    // empty.
    EXPECT_TRUE(lignes.empty()) << lignes[0];
    EXPECT_EQ(Journal(), (std::vector<std::string>{"<- A7", "<- E8 8D", "<- 0E"}));
}

// --bad-id makes the simulator answer as another receiver, so scanning stays off and both error
// lines are reported.
TEST_F(RecepteurSerieTest, AnotherReceiverFailsTheIdentification) {
    ASSERT_NO_FATAL_FAILURE(Demarrer({"--bad-id"}));
    scanning.TestScanning(true, false);
    EXPECT_FALSE(scanning.Actif());
    EXPECT_EQ(lignes, (std::vector<std::string>{"erreur verif", "erreur Version cs4"}));
}

// In these expectations the frequency is the channel times 12.5 kHz, e.g. 32240 × 12.5 = 403000.
TEST_F(RecepteurSerieTest, FrequencyWriteSendsExactlyTheBlockTheApplyAndTheReadBack) {
    ASSERT_NO_FATAL_FAILURE(Demarrer());
    ASSERT_TRUE(fcx.EcrireFrequence(32240));
    // Eleven groups in all: the 16-byte block, the apply, then the read-back after the simulator
    // reports the tuning.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"<- A4", "<- 11 01", "<- 10",
                                                   "<- CC 7D F0 DD 01 BD EF 2C C6 00 F7 11 00 7E E9 48",
                                                   "<- A4", "<- 11 00", "<- 01", "<- AA",
                                                   "accorde 403000 kHz (canal 32240)",
                                                   "<- A7", "<- 11 00", "<- 01"}));
    EXPECT_TRUE(lignes.empty()) << lignes[0];
}

// Every echo arrives in pieces and at least 300 ms late, and the write must still succeed.
TEST_F(RecepteurSerieTest, EchoesInPiecesAndLateEchoesAreAccepted) {
    ASSERT_NO_FATAL_FAILURE(Demarrer({"--pieces", "60", "--late", "300"}));
    const auto t0 = Horloge::now();
    ASSERT_TRUE(fcx.EcrireFrequence(32360)) << (lignes.empty() ? "" : lignes[0]);
    // Eleven groups, each at least 300 ms late.
    EXPECT_GT(Ms(t0), 11 * 300);
    EXPECT_EQ(Accords(), std::vector<std::string>{"accorde 404500 kHz (canal 32360)"});
}

// A wrong echo ends the exchange at the first group, in well under one timeout, and the trace text
// names what was sent and what came back.
TEST_F(RecepteurSerieTest, AWrongEchoStopsAtOnceWithItsTraceText) {
    ASSERT_NO_FATAL_FAILURE(Demarrer({"--wrong-echo"}));
    // TraceDetail 1 adds the NbTx/NbRx byte dump to the error line.
    fcx.TraceDetail = 1;
    const auto t0 = Horloge::now();
    EXPECT_FALSE(fcx.EcrireFrequence(32240));
    EXPECT_LT(Ms(t0), 500);
    ASSERT_FALSE(lignes.empty());
    EXPECT_EQ(lignes[0].rfind("Err different ", 0), 0u) << lignes[0];
    EXPECT_NE(lignes[0].find("  NbTx:1 A4 NbRx:1 FE"), std::string::npos) << lignes[0];
    EXPECT_EQ(Journal(), std::vector<std::string>{"<- A4"});
}

// A receiver that stops answering: the echo of n bytes is awaited 1000 + 10 n ms.
TEST_F(RecepteurSerieTest, ASilentReceiverTimesOutJustPastTheLimitForOneAndForSixteenBytes) {
    struct Cas {
        std::vector<std::string> options;
        double limiteMs;
        std::string debut;
    };
    for (const Cas& c : {Cas{{"--silent"}, 1010, "timout reception Com T="},
                         Cas{{"--silent-after", "3"}, 1160, "timout reception Com T="}}) {
        // Each case starts from no lines and with the previous case's port closed, because
        // Demarrer opens a new pair.
        lignes.clear();
        serie.Close();
        ASSERT_NO_FATAL_FAILURE(Demarrer(c.options));
        const auto t0 = Horloge::now();
        EXPECT_FALSE(fcx.EcrireFrequence(32240));
        const double ecoule = Ms(t0);
        ASSERT_EQ(lignes.size(), 1u);
        const std::string& l = lignes[0];
        ASSERT_EQ(l.rfind(c.debut, 0), 0u) << l;
        // The number after the prefix is the measured wait in ms; it must fall within 100 ms past
        // the limit.
        const double t = std::stod(l.substr(c.debut.size()));
        EXPECT_GT(t, c.limiteMs) << l;
        EXPECT_LT(t, c.limiteMs + 100) << l;
        // The caller gets control back less than 300 ms after the limit.
        EXPECT_LT(ecoule, c.limiteMs + 300);
        // The limit tells which send was left unanswered: above 1100 ms it is the 16-byte block,
        // otherwise the single A4 byte.
        EXPECT_NE(l.find(c.limiteMs > 1100 ? "NbTx:16 CC 7D F0" : "NbTx:1 A4"), std::string::npos) << l;
    }
}

// Four steps over three frequencies wrap around: the first step lands on the second entry, and the
// fourth lands on it again.
TEST_F(RecepteurSerieTest, ScanStepsThroughTheListInOrder) {
    ASSERT_NO_FATAL_FAILURE(Demarrer());
    std::vector<std::string> w;
    ChargerListeFreq(scan, "403000 404500 405300", w);
    scanning.TestScanning(true, false);
    ASSERT_TRUE(scanning.Actif());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(scanning.ProgrammerFreq());
    EXPECT_EQ(Accords(), (std::vector<std::string>{"accorde 404500 kHz (canal 32360)",
                                                   "accorde 405300 kHz (canal 32424)",
                                                   "accorde 403000 kHz (canal 32240)",
                                                   "accorde 404500 kHz (canal 32360)"}));
}

// ---------------------------------------------------------------- the station

// The station as the window runs it: exchanges wait in the event loop.
class VueQt final : public test::RecordingView {
public:
    // Lets the station's exchanges wait inside the Qt event loop, as they do in the window.
    void TraiterEvenements() override { QCoreApplication::processEvents(); }
    void AttendreEvenements(int ms) override { AttendreEvenementsQt(ms); }
    // Records only the LbTrame label texts and ignores every other label.
    void LabelModifie(Label which, const std::string& text) override {
        if (which == Label::LbTrame) lbTrame.push_back(text);
    }
    void MessageBox(const std::string& text) override { boites.push_back(text); }
    std::vector<std::string> lbTrame, boites;
};

class ScanStationTest : public RecepteurSerieTest {
protected:
    // The station loads a configuration that switches scanning on.
    void Ouvrir(const std::string& autres) {
        // ComPort names end a of the pair; autres adds the frequency list and TempoScan.
        test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nComPort=" + paire->a + "\r\nScanning=1\r\n" + autres);
        // The fixture's own port would hold the line: the station opens its own.
        serie.SetListener(nullptr);
        serie.Close();
        // The station's port has to be set before FormShow, which loads the configuration.
        st.SetComPort(&serieStation);
        st.FormShow(dir + "/Sondalis.ina");
    }
    void TearDown() override {
        // Detaches the station's port before the base teardown runs.
        st.SetComPort(nullptr);
        RecepteurSerieTest::TearDown();
    }
    std::int64_t Accordes() { return static_cast<std::int64_t>(Accords().size()); }

    VueQt vue;
    SerialPortQt serieStation;
    Station st{vue, horloge};
};

// With TempoScan=0, every audio buffer moves the scan one step, and the label shows the new
// frequency.
TEST_F(ScanStationTest, LoadingIdentifiesTheReceiverAndEveryBufferStepsWithTempoScanZero) {
    ASSERT_NO_FATAL_FAILURE(Demarrer());
    ASSERT_NO_FATAL_FAILURE(Ouvrir("Freq=403000 404500 405300\r\nTempoScan=0\r\n"));
    ASSERT_TRUE(st.scan.RecepteurOk) << (vue.lignes.empty() ? "" : vue.lignes[0]);
    EXPECT_EQ(st.LabelText(Label::LbTrame), "CS4 Ok");
    // With the receiver checked, both NMEA menus are expected to be disabled.
    EXPECT_FALSE(st.menus.EmissionNmeaCom.enabled);
    EXPECT_FALSE(st.menus.ReceptionNmea.enabled);
    st.DemarrerEcoute();
    // Half a second of silence at 44100 Hz; BufferAudio takes its length in bytes, so 22050
    // samples × 2 = 44100.
    const std::vector<std::int16_t> silence(22050, 0);
    std::vector<std::string> labels;
    for (int i = 0; i < 4; ++i) {
        st.BufferAudio(silence.data(), 44100);
        labels.push_back(st.LabelText(Label::LbTrame));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"404500kHz", "405300kHz", "403000kHz", "404500kHz"}));
    EXPECT_EQ(Accords(), (std::vector<std::string>{"accorde 404500 kHz (canal 32360)",
                                                   "accorde 405300 kHz (canal 32424)",
                                                   "accorde 403000 kHz (canal 32240)",
                                                   "accorde 404500 kHz (canal 32360)"}));
}

// Two decoded frames in the same buffer still cause a single step, taken after the buffer is
// handled.
TEST_F(ScanStationTest, TwoFramesInOneBufferCauseOneStep) {
    ASSERT_NO_FATAL_FAILURE(Demarrer());
    std::string sortie;
    ASSERT_EQ(test::ExecuterCli("synth m10 -o " + dir + "/deux.wav --frames 2", sortie), 0) << sortie;
    WavReader lecteur;
    ASSERT_TRUE(lecteur.Ouvrir(dir + "/deux.wav")) << lecteur.erreur();
    // Holds every sample of the file, and the file must fit in one block of kBlocWav.
    std::vector<std::int16_t> audio(static_cast<std::size_t>(lecteur.Frames()));
    ASSERT_LE(audio.size(), static_cast<std::size_t>(kBlocWav));
    ASSERT_EQ(lecteur.LireBloc(0, audio.data(), static_cast<std::int32_t>(audio.size())),
              static_cast<std::int32_t>(audio.size()));

    // TempoScan=9000 is long enough that the three silent buffers below cause no further step.
    ASSERT_NO_FATAL_FAILURE(Ouvrir("Freq=403000 404500\r\nTempoScan=9000\r\n"));
    ASSERT_TRUE(st.scan.RecepteurOk);
    st.DemarrerEcoute();
    // The length is given in bytes, twice the sample count.
    st.BufferAudio(audio.data(), static_cast<std::int32_t>(audio.size() * 2));
    EXPECT_EQ(vue.decodees.size(), 2u);
    // The frames end the dwell: the step comes when the buffer has been handled.
    EXPECT_EQ(Accordes(), 1);
    const std::vector<std::int16_t> silence(22050, 0);
    for (int i = 0; i < 3; ++i) st.BufferAudio(silence.data(), 44100);
    EXPECT_EQ(Accords(), std::vector<std::string>{"accorde 404500 kHz (canal 32360)"});
}

// The CLI analyse command opens the receiver too and prints the check; the good and bad
// identifications are tried in turn.
TEST_F(ScanStationTest, AnalyseReportsTheReceiverCheck) {
    for (const bool bon : {true, false}) {
        ASSERT_NO_FATAL_FAILURE(Demarrer(bon ? std::vector<std::string>{} : std::vector<std::string>{"--bad-id"}));
        std::string sortie;
        ASSERT_EQ(test::ExecuterCli("synth m10 -o " + dir + "/vol.wav --frames 2", sortie), 0) << sortie;
        test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nComPort=" + paire->a + "\r\nScanning=1\r\n");
        // Releases end a so the CLI can open the line.
        serie.SetListener(nullptr);
        serie.Close();
        ASSERT_EQ(test::ExecuterCli("analyse " + dir + "/vol.wav --config " + dir + "/Sondalis.ina", sortie), 0)
            << sortie;
        if (bon) {
            // A good receiver makes CS4 Ok the first line of the output.
            EXPECT_EQ(sortie.rfind("CS4 Ok\n", 0), 0u) << sortie;
        } else {
            EXPECT_NE(sortie.find("erreur verif\nerreur Version cs4\n"), std::string::npos) << sortie;
            EXPECT_EQ(sortie.find("CS4 Ok"), std::string::npos) << sortie;
        }
        // The file is decoded all the same; a file is not scanned.
        EXPECT_NE(sortie.find("NbOk =100 %"), std::string::npos) << sortie;
        EXPECT_EQ(Accordes(), 0);
    }
}

// The receiver goes away with its line while scanning (socat and the simulator
// end, the links are removed) and comes back under the same names: the loss is
// said once, the steps wait without a message box and without spinning, and
// scanning resumes on its own at the step after the line is back.
TEST_F(ScanStationTest, ScanningResumesWhenTheLineComesBack) {
    ASSERT_NO_FATAL_FAILURE(Demarrer());
    ASSERT_NO_FATAL_FAILURE(Ouvrir("Freq=403000 404500 405300\r\nTempoScan=0\r\n"));
    ASSERT_TRUE(st.scan.RecepteurOk);
    st.DemarrerEcoute();
    const std::vector<std::int16_t> silence(22050, 0);
    st.BufferAudio(silence.data(), 44100);
    ASSERT_EQ(st.LabelText(Label::LbTrame), "404500kHz");

    // Ends the simulator and socat, then removes both links so the names are gone.
    sim_.reset();
    paire->Arreter();
    ::unlink(paire->a.c_str());
    ::unlink(paire->b.c_str());
    // Waits up to 5 s for the station to report the loss.
    const auto fin = Horloge::now() + std::chrono::seconds(5);
    while (vue.erreurs.empty() && Horloge::now() < fin) AttendreEvenements();
    ASSERT_EQ(vue.erreurs.size(), 1u) << "the loss was not reported";
    EXPECT_EQ(vue.erreurs[0].rfind("Port " + paire->a + " perdu : ", 0), 0u) << vue.erreurs[0];
    // CPU time is sampled before the steps: while the line is gone, the process must use under
    // half the elapsed wall time, or it is spinning.
    const double cpu = test::TempsCpu(::getpid());
    const auto t0 = Horloge::now();
    for (int i = 0; i < 4; ++i) {
        st.BufferAudio(silence.data(), 44100);
        // 50 × 2 ms of event loop after each buffer, which gives any retries time to run.
        for (int k = 0; k < 50; ++k) AttendreEvenements();
    }
    EXPECT_LT(test::TempsCpu(::getpid()) - cpu, 0.5 * Ms(t0) / 1000);
    // The streamed element is evaluated only on failure, when the vector is not empty.
    EXPECT_TRUE(vue.boites.empty()) << vue.boites[0];
    EXPECT_LE(vue.erreurs.size(), 2u) << vue.erreurs.back();  // the loss, the first failed open
    // While the line is gone the scan holds at 404500 and the receiver stays marked good.
    EXPECT_EQ(st.LabelText(Label::LbTrame), "404500kHz");
    EXPECT_TRUE(st.scan.RecepteurOk);

    // Same link names as before, so the station reopens its configured port.
    ASSERT_TRUE(paire->Demarrer());
    ASSERT_NO_FATAL_FAILURE(LancerSimulateur());
    for (int i = 0; i < 2; ++i) st.BufferAudio(silence.data(), 44100);
    // The reopening is reported once, and both steps after it reach the new simulator: 405300,
    // then 403000.
    EXPECT_EQ(std::count(vue.lignes.begin(), vue.lignes.end(), "Port " + paire->a + " ouvert"), 1);
    EXPECT_EQ(st.LabelText(Label::LbTrame), "403000kHz");
    EXPECT_EQ(Accords(), (std::vector<std::string>{"accorde 405300 kHz (canal 32424)",
                                                   "accorde 403000 kHz (canal 32240)"}));
    EXPECT_TRUE(vue.boites.empty());
    EXPECT_LE(vue.erreurs.size(), 2u);
}

}  // namespace
}  // namespace sondalis
