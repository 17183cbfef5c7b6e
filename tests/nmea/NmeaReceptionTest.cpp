// SPDX-License-Identifier: GPL-3.0-or-later
#include "NmeaFixture.h"

#include <random>

namespace sondalis {
namespace {

using test::NmeaFixture;

// Three sentences the reader accepts; the tests below change one character or split them to get
// refused or partial lines.
const std::string kGga = "$GPGGA,123456.00,4530.000000,N,00415.000000,E,1,07,0.1,1234.5,M,,,,0*3D";
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const std::string kExtda = "$EXTDA,45.1,-3.2,12000,*45";

class ReceptionTest : public NmeaFixture {
protected:
    // Reception is switched on once here; the lines it shows while opening the port are cleared so
    // that each test sees only what it receives.
    void SetUp() override {
        NmeaFixture::SetUp();
        unite().ComReceptionNmea();
        vue.lignes.clear();
    }
    // Each string is delivered as one separate read, so a line can be split across reads at any
    // chosen point.
    void Recevoir(const std::vector<std::string>& lectures) {
        for (const std::string& l : lectures) port.listener->BytesReceived(l);
    }
};

// ---------------------------------------------------------------- gathering lines

struct CasLignes {
    const char* nom;
    std::vector<std::string> lectures;
    std::vector<std::string> lignes;
};

class RassemblementTest : public ReceptionTest, public ::testing::WithParamInterface<CasLignes> {};

TEST_P(RassemblementTest, ListsExactlyTheseLines) {
    Recevoir(GetParam().lectures);
    EXPECT_EQ(vue.lignes, GetParam().lignes);
}

// Accepted lines are shown after "-> " and refused ones after three spaces. Only CR ends a line;
// LF is never kept in one, so "\n\r" and a "\n" after "\r" add nothing, and a stream with LF alone
// gives no line. A line longer than 250 characters is shown cut to 250, and the rest of it is
// dropped rather than becoming a new line.
INSTANTIATE_TEST_SUITE_P(
    Cas, RassemblementTest,
    ::testing::Values(
        CasLignes{"CrLf", {kGga + "\r\n"}, {"-> " + kGga}},
        CasLignes{"LfCr", {kGga + "\n\r"}, {"-> " + kGga}},
        CasLignes{"CrAlone", {kGga + "\r"}, {"-> " + kGga}},
        CasLignes{"LfNeverEndsALine", {"$GPXXX\n" + kRmc + "\n"}, {}},
        CasLignes{"TwoInOneRead", {kGga + "\r\n" + kRmc + "\r\n"}, {"-> " + kGga, "-> " + kRmc}},
        CasLignes{"SplitAcrossReads",
                  {kExtda.substr(0, 5), kExtda.substr(5) + "\r", "\n$GPRMC,1", kRmc.substr(8) + "\r\n"},
                  {"-> " + kExtda, "-> " + kRmc}},
        CasLignes{"BadChecksumAndOthers",
                  {kGga.substr(0, kGga.size() - 1) + "E\r\n", "\r\n", "$GPGSV,1,1*00\r\n", "bruit\r\n"},
                  {"   " + kGga.substr(0, kGga.size() - 1) + "E", "   ", "   $GPGSV,1,1*00", "   bruit"}},
        CasLignes{"LongLineCutAt250", {std::string(300, 'x') + "\r\n" + kRmc + "\r\n"},
                  {"   " + std::string(250, 'x'), "-> " + kRmc}}),
    [](const auto& info) { return std::string(info.param.nom); });

// Every cut point from 0 to the full length is tried, the empty first and empty last read
// included; each must give the same four lines.
TEST_F(ReceptionTest, AnySplitOfTheStreamGivesTheSameLines) {
    const std::string flux = kExtda + "\r\n" + kGga + "\r\n" + "$GPGGA,1*00\r\n" + kRmc + "\r\n";
    const std::vector<std::string> attendu = {"-> " + kExtda, "-> " + kGga, "   $GPGGA,1*00", "-> " + kRmc};
    for (std::size_t coupe = 0; coupe <= flux.size(); ++coupe) {
        vue.lignes.clear();
        Recevoir({flux.substr(0, coupe), flux.substr(coupe)});
        ASSERT_EQ(vue.lignes, attendu) << "cut at " << coupe;
    }
}

// ---------------------------------------------------------------- dispatch

TEST_F(ReceptionTest, AcceptedSentencesFillTheRecordAndFeedTheSite) {
    // Publishing is switched on so that accepted sentences also count as site emissions.
    st->menus.EmissionSite.checked = true;
    st->ExtdaNames = {"lat", "lng"};
    Recevoir({kExtda + "\r\n"});
    EXPECT_EQ(st->nmea.ExtdaValues, (std::vector<std::string>{"45.1", "-3.2", "12000"}));
    // One value per line, each ending in CRLF, then an empty line.
    EXPECT_EQ(test::ReadFile(dir + "/rs.txt"), "45.1\r\n-3.2\r\n12000\r\n\r\n");
    EXPECT_EQ(st->site.NbEmissions, 1);

    Recevoir({kGga + "\r\n"});
    EXPECT_EQ(st->site.NbEmissions, 2);
    EXPECT_EQ(st->donnees.TypeSonde, "1111");
    EXPECT_EQ(st->donnees.Alti, 1234);
    EXPECT_EQ(st->donnees.Vmoc, 0);

    // Speed and heading only: no site emission.
    Recevoir({kRmc + "\r\n"});
    EXPECT_EQ(st->site.NbEmissions, 2);
    // The heading 084.4 of the RMC sentence is stored as 84.
    EXPECT_EQ(st->donnees.AngleVent, 84);

    // Refused lines publish nothing; what the reader stored before failing stays.
    Recevoir({"$GPGGA,123500.00,45x0.0,N,00415.0,E,1,07,0.1,999,M,,,,0\r\n"});
    EXPECT_EQ(st->site.NbEmissions, 2);
    EXPECT_EQ(vue.lignes.back(), "   $GPGGA,123500.00,45x0.0,N,00415.0,E,1,07,0.1,999,M,,,,0");
    // The altitude read before the bad latitude stays, while the latitude keeps 45.5 from the
    // earlier GGA (4530.000000 is 45 degrees 30 minutes).
    EXPECT_EQ(st->donnees.Alti, 999);
    EXPECT_EQ(st->donnees.Lat, 45.5L);
    // Received sentences are not sent back out.
    EXPECT_TRUE(port.ecrit.empty());
}

// SetUp switched reception on, so this second call switches it off. The sentence already built
// must stay as it was, and the two timer ticks must still write GGA sentences with times one
// second apart.
TEST_F(ReceptionTest, OffDropsLinesWithoutDisturbingTheEmittedSentence) {
    unite().ComReceptionNmea();
    st->options.EmissionNmeaCom = true;
    st->options.TimeOutForcageGPGGA = 1;
    Position(12, 34, 50);
    unite().EmitNmeaOutputs();
    const std::string emise = st->nmea.NmeaLine.str();
    Recevoir({kGga + "\r\n"});
    EXPECT_TRUE(vue.lignes.empty());
    EXPECT_EQ(st->nmea.NmeaLine, emise);
    st->Timer2Timer();
    st->Timer2Timer();
    EXPECT_EQ(HeuresEcrites(), (std::vector<std::string>{"123450", "123451"}));
}

// Three forcing ticks happen while the first 20 characters are buffered; the line must still come
// out whole and accepted.
TEST_F(ReceptionTest, ForcingBetweenTwoPiecesOfALineDoesNotCorruptIt) {
    st->options.EmissionNmeaCom = true;
    st->options.TimeOutForcageGPGGA = 1;
    st->nmea.NmeaLine = "$GPGGA,precedente";
    Recevoir({kGga.substr(0, 20)});
    for (int i = 0; i < 3; ++i) st->Timer2Timer();
    Recevoir({kGga.substr(20) + "\r\n"});
    EXPECT_EQ(vue.lignes, std::vector<std::string>{"-> " + kGga});
}

// While scanning, the bytes go only to the receiver callback and are not buffered, so the CRLF
// received afterwards ends an empty line, shown as "   ".
TEST_F(ReceptionTest, WhileScanningBytesBelongToTheReceiver) {
    std::string recepteur;
    unite().ReceptionRecepteur = [&](std::string_view b) { recepteur += b; };
    st->options.Scanning = true;
    Recevoir({kGga + "\r\n"});
    st->options.Scanning = false;
    Recevoir({"\r\n"});
    EXPECT_EQ(recepteur, kGga + "\r\n");
    EXPECT_EQ(vue.lignes, std::vector<std::string>{"   "});
}

// A view whose first line lets more bytes in, as a dispatch that runs window events would.
class VueReentrante : public test::VueScriptee {
public:
    // The first line shown feeds an RMC sentence back into the unit from inside the display call,
    // before the rest of the current read has been handled.
    void LigneAjoutee(const std::string& text) override {
        RecordingView::LigneAjoutee(text);
        if (lignes.size() == 1 && unite) unite->ComPortRxChar(kRmc + "\r\n");
    }
    NmeaUnit* unite = nullptr;
};

// The nested sentence must come after both lines of the read that was being handled. Reception is
// switched on through the menu check alone, so no port is opened.
TEST(ReceptionReentrante, LinesStayInArrivalOrder) {
    VueReentrante vue;
    ManualClock horloge;
    Station st(vue, horloge);
    st.nmeaUnit.FichierRsTxt = test::TempDir() + "/rs.txt";
    st.menus.ReceptionNmea.checked = true;
    vue.unite = &st.nmeaUnit;
    st.nmeaUnit.ComPortRxChar(kGga + "\r\n" + kExtda + "\r\n");
    EXPECT_EQ(vue.lignes, (std::vector<std::string>{"-> " + kGga, "-> " + kExtda, "-> " + kRmc}));
}

// ---------------------------------------------------------------- the command and the port

TEST_F(NmeaFixture, ReceptionOnOpensAt4800AndRunsOffClosesAndStops) {
    // With a forcing timeout set and NMEA output switched on, switching reception on is expected
    // to start Timer2 as well.
    st->options.TimeOutForcageGPGGA = 10;
    st->options.EmissionNmeaCom = true;
    unite().ComReceptionNmea();
    EXPECT_TRUE(st->menus.ReceptionNmea.checked);
    // Reception opens COM1 at 4800 bit/s.
    EXPECT_EQ(port.ouvertures, std::vector<std::string>{"COM1@4800"});
    EXPECT_TRUE(st->nmea.PortOpenedByNmea);
    EXPECT_TRUE(st->menus.Stop.enabled);
    EXPECT_FALSE(st->menus.StartEcoute.enabled);
    EXPECT_FALSE(st->menus.Scanning1.enabled);
    EXPECT_TRUE(st->Timer2Actif);

    unite().ComReceptionNmea();
    EXPECT_FALSE(st->menus.ReceptionNmea.checked);
    EXPECT_FALSE(port.ouvert);
    EXPECT_FALSE(st->nmea.PortOpenedByNmea);
    EXPECT_FALSE(st->menus.Stop.enabled);
    EXPECT_FALSE(st->Timer2Actif);
    EXPECT_EQ(vue.stops, 1);
}

// After a refused open the error is shown once; nine Timer1 ticks do not retry, and the tenth one
// does.
TEST_F(NmeaFixture, ReceptionRetriesAPortThatDoesNotOpenAndOneThatIsLost) {
    port.refuse = true;
    unite().ComReceptionNmea();
    ASSERT_EQ(vue.erreurs.size(), 1u);
    for (int i = 0; i < 9; ++i) st->Timer1Timer();
    EXPECT_EQ(port.ouvertures.size(), 1u);
    port.refuse = false;
    st->Timer1Timer();  // a second later
    EXPECT_EQ(port.ouvertures.size(), 2u);
    EXPECT_TRUE(st->nmea.PortOpenedByNmea);
    EXPECT_EQ(vue.lignes.back(), "Port COM1 ouvert");

    // The other end goes away in the middle of a line.
    port.listener->BytesReceived(kGga.substr(0, 30));
    // The fake stays open until told otherwise, so the loss is made real before it is reported.
    port.ouvert = false;
    port.listener->PortLost("Input/output error");
    ASSERT_EQ(vue.erreurs.size(), 2u);
    EXPECT_EQ(vue.erreurs[1], "Port COM1 perdu : Input/output error");
    EXPECT_FALSE(st->nmea.PortOpenedByNmea);
    // Ten ticks reopen the port; the 30 characters from before the loss must not be joined to the
    // next line, which is shown accepted.
    for (int i = 0; i < 10; ++i) st->Timer1Timer();
    EXPECT_TRUE(port.ouvert);
    port.listener->BytesReceived(kRmc + "\r\n");
    EXPECT_EQ(vue.lignes.back(), "-> " + kRmc);

    // Switched off, nothing is retried.
    unite().ComReceptionNmea();
    for (int i = 0; i < 30; ++i) st->Timer1Timer();
    // Three opens: the refused one, the retry and the reopen after the loss.
    EXPECT_EQ(port.ouvertures.size(), 3u);
}

TEST_F(NmeaFixture, TestReplaysFeedTheFileLineByLine) {
    const std::string fichier = dir + "/rejeu.txt";
    // The file mixes CRLF and LF endings and its last line has no ending; when reading a file LF
    // also ends a line, unlike on the port.
    test::WriteFile(fichier, kGga + "\r\n" + kRmc + "\n" + std::string(260, 'y') + "\r\n" + kExtda);
    unite().FichierNmeaSM = fichier;
    st->site.LastEmissionTime = 5;
    ASSERT_TRUE(unite().LectureFichierNmeaSM());
    EXPECT_TRUE(st->menus.ReceptionNmea.checked);
    EXPECT_EQ(vue.lignes, (std::vector<std::string>{"-> " + kGga, "-> " + kRmc, "   " + std::string(250, 'y'),
                                                    "-> " + kExtda}));
    // A replay also resets the time of the last site emission.
    EXPECT_EQ(st->site.LastEmissionTime, 0);

    // Reception on already: it stays on for the replay.
    unite().FichierNmeaTest = fichier;
    vue.lignes.clear();
    ASSERT_TRUE(unite().LectureFichierNmeaTest());
    EXPECT_TRUE(st->menus.ReceptionNmea.checked);
    EXPECT_EQ(vue.lignes.size(), 4u);
}

TEST_F(NmeaFixture, AMissingReplayFileLeavesReceptionAlone) {
    // A missing file returns false with one error, without switching reception on or opening a
    // port.
    unite().FichierNmeaTest = dir + "/absent.txt";
    EXPECT_FALSE(unite().LectureFichierNmeaTest());
    EXPECT_FALSE(st->menus.ReceptionNmea.checked);
    EXPECT_TRUE(port.ouvertures.empty());
    ASSERT_EQ(vue.erreurs.size(), 1u);
    EXPECT_EQ(vue.erreurs[0], "Lecture impossible du fichier NMEA " + dir + "/absent.txt");
}

// Arbitrary bytes through the whole reception path.
TEST_F(ReceptionTest, SurvivesArbitraryBytes) {
    // A fixed seed makes a failure reproducible.
    std::mt19937 rng(4800);
    for (int i = 0; i < 3000; ++i) {
        std::string lecture(rng() % 400, '\0');
        // One byte in four is taken from the framing characters, so line ends, sentence starts and
        // checksum markers come up often.
        for (char& c : lecture) c = static_cast<char>(rng() % 4 == 0 ? "\r\n$*,"[rng() % 5] : rng() % 256);
        port.listener->BytesReceived(lecture);
        // However the bytes fall, the pending line never grows beyond 250 characters.
        ASSERT_LE(st->nmea.LigneRecue.size(), 250u);
    }
}

}  // namespace
}  // namespace sondalis
