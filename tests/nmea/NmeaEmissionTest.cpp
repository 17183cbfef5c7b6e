// SPDX-License-Identifier: GPL-3.0-or-later
#include "NmeaFixture.h"

#include <filesystem>

#include "util/UtilitairesGen.h"

namespace sondalis {
namespace {

using test::NmeaFixture;

// The sentence Position(9, 5, 7) leads to; the same text as the Worked case of BuildGpggaTest.
constexpr const char* kPhrase = "$GPGGA,090507.00,4530.000000,N,00415.000000,E,1,07,0.1,1234,M,,,,0*2A";

class EmissionTest : public NmeaFixture {};

// Two frames open the port once, as COM1 at 4800, and each sentence goes out with CRLF; the
// recording file gets the same bytes, while NmeaLine keeps the last sentence without CRLF.
TEST_F(EmissionTest, EachFrameGoesToThePortOpenedOnceAt4800AndToTheRecordingFile) {
    st->options.EmissionNmeaCom = true;
    st->options.EnregistrementNmea = true;
    st->options.FichTrameDest = dir + "/enr.txt";
    // The recording file must exist beforehand; the next test shows a missing one is not created.
    CreateTextFile(st->options.FichTrameDest);
    Position(9, 5, 7);
    unite().EmitNmeaOutputs();
    unite().EmitNmeaOutputs();
    EXPECT_EQ(port.ouvertures, std::vector<std::string>{"COM1@4800"});
    EXPECT_EQ(port.ecrit, std::string(kPhrase) + "\r\n" + kPhrase + "\r\n");
    EXPECT_EQ(test::ReadFile(st->options.FichTrameDest), port.ecrit);
    EXPECT_EQ(st->nmea.NmeaLine, kPhrase);
    EXPECT_TRUE(vue.erreurs.empty());
}

// Only recording is on and its file is absent: the sentence is still built, but nothing is opened,
// created or sent over the network.
TEST_F(EmissionTest, SwitchedOffOutputsStayQuietAndAMissingFileIsNotCreated) {
    st->options.EnregistrementNmea = true;
    st->options.FichTrameDest = dir + "/absent.txt";
    Position(9, 5, 7);
    unite().EmitNmeaOutputs();
    EXPECT_EQ(st->nmea.NmeaLine, kPhrase);
    EXPECT_TRUE(port.ouvertures.empty());
    EXPECT_FALSE(std::filesystem::exists(st->options.FichTrameDest));
    EXPECT_TRUE(reseau.envois.empty());
}

// A refused open leaves PortOpenedByNmea false, so each frame tries again, while the error shows
// only once over two tries.
TEST_F(EmissionTest, APortThatDoesNotOpenIsNotBelievedOpenAndIsTriedAgain) {
    st->options.EmissionNmeaCom = true;
    port.refuse = true;
    Position(9, 5, 7);
    unite().EmitNmeaOutputs();
    unite().EmitNmeaOutputs();
    EXPECT_FALSE(st->nmea.PortOpenedByNmea);
    EXPECT_EQ(port.ouvertures.size(), 2u);
    ASSERT_EQ(vue.erreurs.size(), 1u);  // shown once, not at every frame
    EXPECT_EQ(vue.erreurs[0], "Port COM1 : ouverture impossible (refuse)");

    // Once the port accepts, the next frame opens it and is the first sentence written; the two
    // refused frames were never queued.
    port.refuse = false;
    unite().EmitNmeaOutputs();
    EXPECT_TRUE(st->nmea.PortOpenedByNmea);
    EXPECT_EQ(port.ecrit, std::string(kPhrase) + "\r\n");
    EXPECT_EQ(vue.lignes.back(), "Port COM1 ouvert");
}

// The port goes away mid-flight: every sentence still reaches the file, the
// timer (not only the next frame) opens the port again, and the forcing resumes.
TEST_F(EmissionTest, ALostPortIsReopenedByTheTimerAndTheRecordingMissesNothing) {
    st->options.EmissionNmeaCom = true;
    st->options.EnregistrementNmea = true;
    // A timeout of 10 lets forcing start after 11 Timer2 ticks.
    st->options.TimeOutForcageGPGGA = 10;
    st->options.FichTrameDest = dir + "/enr.txt";
    CreateTextFile(st->options.FichTrameDest);
    Position(9, 5, 7);
    unite().EmitNmeaOutputs();
    // The fake port is marked closed and its listener told, as on a real device loss.
    port.ouvert = false;
    port.listener->PortLost("Input/output error");
    port.refuse = true;
    Position(9, 5, 8);
    unite().EmitNmeaOutputs();
    for (int i = 0; i < 50; ++i) st->Timer1Timer();
    // Seven opens: the first frame's, the refused one of the 09:05:08 frame, and five retries over
    // 50 Timer1 ticks, one every tenth tick.
    EXPECT_EQ(port.ouvertures.size(), 7u);  // the frame's, then one a second
    // Each kind of failure is reported once, however often the retry fails.
    EXPECT_EQ(vue.erreurs, (std::vector<std::string>{"Port COM1 perdu : Input/output error",
                                                     "Port COM1 : ouverture impossible (refuse)"}));
    port.refuse = false;
    // Ten more ticks give the eighth open, which succeeds.
    for (int i = 0; i < 10; ++i) st->Timer1Timer();
    EXPECT_TRUE(st->nmea.PortOpenedByNmea);
    EXPECT_EQ(vue.lignes.back(), "Port COM1 ouvert");
    for (int i = 0; i < 11; ++i) st->Timer2Timer();
    // The forced sentence repeats the last one, 09:05:08, one second later as 090509; 090508
    // itself never reached the port but did reach the file.
    EXPECT_EQ(HeuresEcrites(), (std::vector<std::string>{"090507", "090509"}));
    const std::string enr = test::ReadFile(st->options.FichTrameDest);
    EXPECT_NE(enr.find(",090507.00,"), std::string::npos);
    EXPECT_NE(enr.find(",090508.00,"), std::string::npos);
    // Back and well: no more opens.
    for (int i = 0; i < 30; ++i) st->Timer1Timer();
    // Still eight opens: once the port is open the timer stops retrying.
    EXPECT_EQ(port.ouvertures.size(), 8u);
    EXPECT_EQ(vue.erreurs.size(), 2u);
}

// A port already opened by OuvrirPort at 9600 is used as it is, not reopened at 4800.
TEST_F(EmissionTest, APortOpenedByScanningKeepsItsRate) {
    ASSERT_TRUE(unite().OuvrirPort(9600));
    st->options.EmissionNmeaCom = true;
    Position(9, 5, 7);
    unite().EmitNmeaOutputs();
    EXPECT_EQ(port.ouvertures, std::vector<std::string>{"COM1@9600"});
    EXPECT_EQ(port.ecrit, std::string(kPhrase) + "\r\n");
}

// Latitude 200 cannot be carried: NmeaLine keeps the previous sentence, nothing more is written,
// and the view gets a line with "Position hors limites".
TEST_F(EmissionTest, APositionNoSentenceCanCarryKeepsTheLastSentence) {
    st->options.EmissionNmeaCom = true;
    Position(9, 5, 7);
    unite().EmitNmeaOutputs();
    st->donnees.Lat = 200;
    unite().EmitNmeaOutputs();
    EXPECT_EQ(st->nmea.NmeaLine, kPhrase);
    EXPECT_EQ(port.ecrit, std::string(kPhrase) + "\r\n");
    EXPECT_NE(vue.lignes.back().find("Position hors limites"), std::string::npos);
}

// With network output on, each sentence is one datagram, recorded here as address:port, a space,
// then the sentence with CRLF.
TEST_F(EmissionTest, NetworkOutputSendsEachSentenceAsOneDatagram) {
    st->nmea.EmissionReseau = true;
    Position(9, 5, 7);
    unite().EmitNmeaOutputs();
    EXPECT_EQ(reseau.envois, std::vector<std::string>{std::string("127.0.0.1:10110 ") + kPhrase + "\r\n"});

    // The two prompts take a broadcast address and a port that is not a number.
    vue.reponses = {"255.255.255.255", "abc"};
    unite().AdresseIP1();
    unite().PortReseau1();
    // Each prompt is recorded as its fields joined by '|'; the last field holds the address and
    // port in use before.
    EXPECT_EQ(vue.boites[0], "saisie Adr IP|broadcast:255.255.255.255 , Local:127.0.0.1 |127.0.0.1");
    EXPECT_EQ(vue.boites[1], "saisie Port Reseau |  |10110");
    unite().EmitNmeaOutputs();
    unite().EmitNmeaOutputs();
    // With port "abc" no datagram leaves over two frames, and the error is reported once.
    EXPECT_EQ(reseau.envois.size(), 1u);
    ASSERT_EQ(vue.erreurs.size(), 1u);
    EXPECT_EQ(vue.erreurs[0], "Emission reseau vers 255.255.255.255:abc impossible : port reseau 'abc' invalide");
}

// ---------------------------------------------------------------- forcing

struct CasForcage {
    // One forcing case: the timeout in Timer2 ticks, whether COM emission stays on, the ticks to
    // run, the first sentence's time and the forced times expected.
    const char* nom;
    std::int32_t timeout;
    bool emission;
    int ticks;
    std::uint16_t h, m, s;
    std::vector<std::string> forcees;
};

class ForcageTest : public NmeaFixture, public ::testing::WithParamInterface<CasForcage> {};

// One sentence is emitted and recorded first; the case's timeout and emission flag are set only
// afterwards, so cases differ only in how the timer behaves.
TEST_P(ForcageTest, RepeatsTheLastSentenceOneSecondLater) {
    const CasForcage& c = GetParam();
    st->options.EmissionNmeaCom = true;
    st->options.EnregistrementNmea = true;
    st->options.FichTrameDest = dir + "/enr.txt";
    CreateTextFile(st->options.FichTrameDest);
    Position(c.h, c.m, c.s);
    unite().EmitNmeaOutputs();
    const std::string enregistre = test::ReadFile(st->options.FichTrameDest);
    st->options.TimeOutForcageGPGGA = c.timeout;
    st->options.EmissionNmeaCom = c.emission;
    for (int i = 0; i < c.ticks; ++i) st->Timer2Timer();
    std::vector<std::string> heures = HeuresEcrites();
    // The first written time is the frame's own, not a forced one.
    heures.erase(heures.begin());
    EXPECT_EQ(heures, c.forcees);
    // Forced sentences are not recorded.
    EXPECT_EQ(test::ReadFile(st->options.FichTrameDest), enregistre);
}

// With timeout T a sentence is forced every T+1 ticks: 11 ticks give one, 10 none, 22 two, and
// with T=1, 2 ticks give one and 4 give two. A zero or negative timeout, or emission off, forces
// nothing. Each forced time is the previous one plus a second, carrying 12:34:59 to 12:35:00 and
// 23:59:59 to 00:00:00.
INSTANTIATE_TEST_SUITE_P(
    Cas, ForcageTest,
    ::testing::Values(CasForcage{"EleventhTick", 10, true, 11, 12, 34, 50, {"123451"}},
                      CasForcage{"NotBefore", 10, true, 10, 12, 34, 50, {}},
                      CasForcage{"TwiceStepsTwice", 10, true, 22, 12, 34, 50, {"123451", "123452"}},
                      CasForcage{"ZeroTimeout", 0, true, 50, 12, 34, 50, {}},
                      CasForcage{"NegativeTimeout", -3, true, 50, 12, 34, 50, {}},
                      CasForcage{"EmissionOff", 1, false, 50, 12, 34, 50, {}},
                      CasForcage{"SecondCarriesIntoMinute", 1, true, 2, 12, 34, 59, {"123500"}},
                      CasForcage{"CarriesIntoHourAndDay", 1, true, 4, 23, 59, 59, {"000000", "000001"}}),
    [](const auto& info) { return std::string(info.param.nom); });

// A frame after 5 ticks restarts the count: 10 further ticks force nothing and the 11th forces
// 123451, one second after the repeated 123450.
TEST_F(EmissionTest, ANewPositionRestartsTheForcingCount) {
    st->options.EmissionNmeaCom = true;
    Position(12, 34, 50);
    unite().EmitNmeaOutputs();
    for (int i = 0; i < 5; ++i) st->Timer2Timer();
    unite().EmitNmeaOutputs();
    for (int i = 0; i < 10; ++i) st->Timer2Timer();
    EXPECT_EQ(HeuresEcrites().size(), 2u);
    st->Timer2Timer();
    EXPECT_EQ(HeuresEcrites(), (std::vector<std::string>{"123450", "123450", "123451"}));
}

// With a sentence to repeat but the port never opened, forcing opens nothing and writes nothing.
TEST_F(EmissionTest, ForcingNeverOpensThePort) {
    st->options.EmissionNmeaCom = true;
    st->options.TimeOutForcageGPGGA = 1;
    st->nmea.NmeaLine = kPhrase;
    for (int i = 0; i < 5; ++i) st->Timer2Timer();
    EXPECT_TRUE(port.ouvertures.empty());
    EXPECT_TRUE(port.ecrit.empty());
}

// ---------------------------------------------------------------- menus and commands

TEST_F(EmissionTest, ScanningExcludesTheNmeaUsesOfThePort) {
    // The scanning menu is enabled only when neither NMEA emission nor reception is on, and both
    // NMEA menus only when scanning is off.
    const struct {
        bool emission, reception, scanning;
        bool scanningActif, nmeaActif;
    } cas[] = {
        {false, false, false, true, true}, {true, false, false, false, true}, {false, true, false, false, true},
        {false, false, true, true, false}, {true, true, true, false, false},
    };
    for (const auto& c : cas) {
        st->options.EmissionNmeaCom = c.emission;
        st->menus.ReceptionNmea.checked = c.reception;
        st->options.Scanning = c.scanning;
        unite().UpdateComMenus();
        EXPECT_EQ(st->menus.Scanning1.enabled, c.scanningActif);
        EXPECT_EQ(st->menus.EmissionNmeaCom.enabled, c.nmeaActif);
        EXPECT_EQ(st->menus.ReceptionNmea.enabled, c.nmeaActif);
    }
}

// Each call flips its option; emission on disables the scanning menu and both off enable it again,
// all without opening the port.
TEST_F(EmissionTest, TogglesDoNotOpenThePort) {
    unite().EmissionNmeaCom();
    EXPECT_TRUE(st->options.EmissionNmeaCom);
    EXPECT_FALSE(st->menus.Scanning1.enabled);
    unite().EnregistrementNmea();
    EXPECT_TRUE(st->options.EnregistrementNmea);
    unite().EmissionNmeaCom();
    unite().EnregistrementNmea();
    EXPECT_FALSE(st->options.EmissionNmeaCom);
    EXPECT_FALSE(st->options.EnregistrementNmea);
    EXPECT_TRUE(st->menus.Scanning1.enabled);
    EXPECT_TRUE(port.ouvertures.empty());
}

TEST_F(EmissionTest, ComPortSelRenamesAndReopensAnOpenPort) {
    // Answers are consumed in order: a cancel, then COM2, then /dev/ttyUSB0.
    vue.reponses = {std::nullopt, "COM2", "/dev/ttyUSB0"};
    unite().ComPortSel();
    EXPECT_EQ(st->options.ComPort, "COM1");
    // A closed port only changes its name.
    unite().ComPortSel();
    EXPECT_EQ(st->options.ComPort, "COM2");
    EXPECT_TRUE(port.ouvertures.empty());
    ASSERT_TRUE(unite().OuvrirPort(9600));
    // An open one is closed and opened again under the new name, so that the
    // next sentences leave by the port the menu shows.
    unite().ComPortSel();
    EXPECT_EQ(vue.boites[2], "saisie Comm|Invite|COM2");
    EXPECT_EQ(st->options.ComPort, "/dev/ttyUSB0");
    EXPECT_EQ(port.fermetures, 1);
    // The reopen keeps 9600 and follows exactly one close.
    EXPECT_EQ(port.ouvertures, (std::vector<std::string>{"COM2@9600", "/dev/ttyUSB0@9600"}));
    EXPECT_TRUE(st->nmea.PortOpenedByNmea);
    st->options.EmissionNmeaCom = true;
    Position(12, 0, 0);
    unite().EmitNmeaOutputs();
    // The next frame uses the reopened port without another open.
    EXPECT_EQ(port.ouvertures.size(), 2u);
    EXPECT_EQ(port.ecrit.rfind("$GPGGA,120000.00,", 0), 0u);
}

TEST_F(EmissionTest, ForcageGpggaTakesAnIntegerOnly) {
    // "15" is stored; "1,5" is refused with an error and 15 kept; a cancelled prompt changes
    // nothing.
    vue.reponses = {"15", "1,5", std::nullopt};
    unite().ForcageGPGGA();
    EXPECT_EQ(vue.boites[0], "Timeout Forcage GPGGA |en dixième de seconde, 0 = Pas de timeout|10");
    EXPECT_EQ(st->options.TimeOutForcageGPGGA, 15);
    unite().ForcageGPGGA();
    EXPECT_EQ(st->options.TimeOutForcageGPGGA, 15);
    ASSERT_EQ(vue.erreurs.size(), 1u);
    EXPECT_EQ(vue.erreurs[0], "'1,5' n'est pas un nombre entier valide");
    unite().ForcageGPGGA();
    EXPECT_EQ(st->options.TimeOutForcageGPGGA, 15);
}

TEST_F(EmissionTest, OuvrirFichEnrChoosesTheRecordingFile) {
    // The proposed name is built from the clock's year, month, day and hour, two digits each, and
    // dir fills the dialog's folder field.
    horloge.Set({2017, 4, 17, 9, 30, 0, 0});
    const std::string existant = dir + "/vol.txt";
    const struct {
        std::optional<std::string> choix;
        bool existe, oui;
        std::string fichier, contenu;
    } cas[] = {
        {dir + "/nouveau.dat", false, false, dir + "/nouveau.txt", ""},       // extension replaced, created
        {dir + "/vol", true, false, existant, "$GPGGA\r\n"},                  // kept: lines are appended
        {existant, true, true, existant, ""},                                 // emptied
        {std::nullopt, false, false, "NMEA_17-04-17-09.txt", ""},              // cancelled: proposed bare name
    };
    // A chosen name takes .txt in place of its own extension or in addition; an existing file is
    // kept for appending unless the overwrite is confirmed, then emptied; a cancel sets the bare
    // proposed name and creates nothing.
    for (const auto& c : cas) {
        st->options.FichTrameDest = dir + "/ancien.txt";
        vue.titre = "titre d'avant";
        // The existing file is rewritten with one line before each case, so every case starts from
        // the same content.
        if (c.existe) test::WriteFile(existant, "$GPGGA\r\n");
        vue.reponses = {c.choix};
        vue.oui = c.oui;
        vue.boites.clear();
        unite().OuvrirFichEnr();
        EXPECT_EQ(vue.boites[0], "txt file (*.txt) | *.txt|" + dir + "|NMEA_17-04-17-09.txt");
        EXPECT_EQ(st->options.FichTrameDest, c.fichier);
        if (c.existe) {
            EXPECT_EQ(vue.boites[1], " confirmation|Attention vous allez ecraser le fichier");
        }
        EXPECT_EQ(std::filesystem::exists(c.fichier), c.choix.has_value());
        if (c.choix) {
            EXPECT_EQ(test::ReadFile(c.fichier), c.contenu);
        }
        // The caption follows a confirmed name only.
        if (c.choix)
            EXPECT_NE(vue.titre.find(c.fichier), std::string::npos);
        else
            EXPECT_EQ(vue.titre, "titre d'avant");
    }
}

// COMn with n from 1 maps to /dev/ttyS(n-1) in either case, com12 to ttyS11; COM0, a bare COM,
// trailing characters and device paths pass through unchanged.
TEST(SerialDeviceName, ComNamesMapToSerialDevices) {
    const struct {
        const char *nom, *device;
    } cas[] = {{"COM1", "/dev/ttyS0"},   {"com12", "/dev/ttyS11"},         {"COM0", "COM0"},
               {"COM", "COM"},           {"COM1x", "COM1x"},               {"/dev/ttyUSB0", "/dev/ttyUSB0"},
               {"/tmp/pty/ttyA", "/tmp/pty/ttyA"}};
    for (const auto& c : cas) EXPECT_EQ(SerialDeviceName(c.nom), c.device) << c.nom;
}

}  // namespace
}  // namespace sondalis
