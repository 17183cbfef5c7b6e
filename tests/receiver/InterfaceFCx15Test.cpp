// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver protocol against the simulated receiver on a fake line: the
// bytes on the wire, the texts of every failure and the time limits, measured
// on a manual clock.
#include <gtest/gtest.h>

#include "RecepteurFixture.h"
#include "util/UtilitairesGen.h"

namespace sondalis {
namespace {

using test::Octets;
using test::RecepteurFactice;

// Reused in the expected wire bytes and in the time-out line of the third test case, where this
// 16-byte group is the one left unanswered.
const std::string kBloc403000 = "CC 7D F0 DD 01 BD EF 2C C6 00 F7 11 00 7E E9 48";  // channel 32240 = 0x7DF0

TEST(InterfaceFCx15Test, IdentificationReadsTheFourteenBytesThatFollowTheEchoAtOnce) {
    RecepteurFactice r;
    EXPECT_TRUE(r.fcx.VersionCs4());
    // A read command A7 at address E8 8D for 0x0E = 14 bytes.
    EXPECT_EQ(r.ligne.envoye, Octets("A7 E8 8D 0E"));
    // The receiver sent the count's echo and the 14 bytes in one write.
    EXPECT_EQ(r.ligne.sim.journal.size(), 3u);
    // A successful identification logs nothing and leaves the receive buffer empty.
    EXPECT_TRUE(r.lignes.empty());
    EXPECT_TRUE(r.fcx.TamponRx.empty());
}

TEST(InterfaceFCx15Test, ADifferentIdentificationFailsWithErreurVerif) {
    RecepteurFactice r({.identiteFausse = true});
    EXPECT_FALSE(r.fcx.VersionCs4());
    EXPECT_EQ(r.lignes, std::vector<std::string>{"erreur verif"});
}

TEST(InterfaceFCx15Test, FrequencyWriteSendsBlockApplyAndReadBackWithTheirTrace) {
    RecepteurFactice r;
    r.fcx.TraceDetail = 1;
    ASSERT_TRUE(r.fcx.EcrireFrequence(32240));
    // Three exchanges in order: 0x10 block bytes written at 11 01, one byte AA written at 11 00,
    // then that byte read back from 11 00.
    EXPECT_EQ(r.ligne.envoye, Octets("A4 11 01 10 " + kBloc403000 + " A4 11 00 01 AA A7 11 00 01"));
    EXPECT_EQ(r.ligne.sim.FrequenceKhz(), 403000);
    // With TraceDetail set, each exchange gives a header line, a data line and an empty line.
    EXPECT_EQ(r.lignes, (std::vector<std::string>{"Write A4, Adr 11 01, Nb 10, ",
                                                  "TxDatas " + kBloc403000 + ", ",
                                                  "",
                                                  "Write A4, Adr 11 00, Nb 01, ",
                                                  "TxDatas AA, ",
                                                  "",
                                                  "Read A7, Adr 11 00, Nb 01, ",
                                                  " AA",
                                                  ""}));
    // The template keeps the last code; the next write changes only bytes 1 and 2.
    ASSERT_TRUE(r.fcx.EcrireFrequence(0x1234));
    EXPECT_EQ(r.fcx.BlocFrequence()[1], 0x12);
    EXPECT_EQ(r.fcx.BlocFrequence()[2], 0x34);
    // Byte 3 still holds DD from the 403000 kHz block.
    EXPECT_EQ(r.fcx.BlocFrequence()[3], 0xDD);
}

TEST(InterfaceFCx15Test, EchoesInPiecesOrLateWithinTheLimitAreAccepted) {
    // Echo pieces 300 ms apart, or a whole echo 1000 ms late, both stay under the limit of 1000 +
    // 10 n ms.
    for (const auto& config : {ConfigRecepteurSim{.echoEnMorceaux = true, .morceauxMs = 300},
                               ConfigRecepteurSim{.retardMs = 1000}}) {
        RecepteurFactice r(config);
        EXPECT_TRUE(r.fcx.EcrireFrequence(32360));
        EXPECT_EQ(r.ligne.sim.FrequenceKhz(), 404500);
        EXPECT_TRUE(r.lignes.empty()) << r.lignes[0];
    }
}

// A silent receiver: the echo of an n-byte group is awaited 1000 + 10 n ms.
struct CasSilence {
    // Groups counted in sending order, starting from the command byte.
    int groupesRepondus;  // the receiver answers these, then falls silent
    // Milliseconds the wait must exceed before giving up.
    double limiteMs;
    // The single expected time-out line.
    std::string ligne;
};

class SilenceTest : public ::testing::TestWithParam<CasSilence> {};

TEST_P(SilenceTest, GivesUpJustPastTheLimitWithTheTimeoutLine) {
    const CasSilence& c = GetParam();
    RecepteurFactice r({.muetApres = c.groupesRepondus});
    const std::int64_t t0 = r.clock.MonotonicNs();
    EXPECT_FALSE(r.fcx.EcrireFrequence(32240));
    EXPECT_GT(r.MsDepuis(t0), c.limiteMs);
    // The upper bound allows 20 ms of slack plus 3 ms per answered group.
    EXPECT_LT(r.MsDepuis(t0), c.limiteMs + 20 + 3 * c.groupesRepondus);
    // Off or on, the trace flag changes nothing here: the timeout line is always written.
    EXPECT_EQ(r.lignes, std::vector<std::string>{c.ligne});
    EXPECT_EQ(r.ligne.sim.FrequenceKhz(), std::nullopt);
}

// Limits follow 1000 + 10 n: the unanswered group is A4 (1 byte, 1010 ms), then 11 01 (2 bytes,
// 1020 ms), then the 16-byte block (1160 ms); T is the first 1 ms tick past the limit.
INSTANTIATE_TEST_SUITE_P(
    Groupes, SilenceTest,
    ::testing::Values(CasSilence{0, 1010, "timout reception Com T=1011.00ms  NbTx:1 A4 NbRx:0 "},
                      CasSilence{1, 1020, "timout reception Com T=1021.00ms  NbTx:2 11 01 NbRx:0 "},
                      CasSilence{3, 1160, "timout reception Com T=1161.00ms  NbTx:16 " + kBloc403000 + " NbRx:0 "}));

TEST(InterfaceFCx15Test, AnEchoCutShortShowsWhatArrivedInTheTimeoutLine) {
    RecepteurFactice r({.echoEnMorceaux = true, .morceauxMs = 5000});
    // The A4 echo arrives, then the echo of 11 01 stops after its first byte, so the line shows
    // both sent bytes, the one received byte and the 2-byte limit of 1020 ms.
    EXPECT_FALSE(r.fcx.Write(0x1101, reinterpret_cast<const std::uint8_t*>("\x01\x02"), 2));
    EXPECT_EQ(r.lignes, std::vector<std::string>{"timout reception Com T=1021.00ms  NbTx:2 11 01 NbRx:1 11"});
}

TEST(InterfaceFCx15Test, AWrongEchoFailsAtOnceAndIsToldOnlyInTheTrace) {
    for (const bool trace : {false, true}) {
        RecepteurFactice r({.echoFaux = true});
        r.fcx.TraceDetail = trace;
        const std::int64_t t0 = r.clock.MonotonicNs();
        // The wrong echo is rejected without waiting out the limit, in under 5 ms.
        EXPECT_FALSE(r.fcx.EcrireFrequence(32240));
        EXPECT_LT(r.MsDepuis(t0), 5);
        EXPECT_EQ(r.ligne.envoye, Octets("A4"));  // nothing follows a failed group
        if (trace)
            EXPECT_EQ(r.lignes, (std::vector<std::string>{"Err different 1.00  NbTx:1 A4 NbRx:1 FE", ""}));
        else
            EXPECT_TRUE(r.lignes.empty());
    }
}

TEST(InterfaceFCx15Test, ReadDataThatNeverComeTimeOutAThousandMillisecondsAfterTheCollectionStarts) {
    RecepteurFactice r;
    std::uint8_t lu[2] = {};
    const std::int64_t t0 = r.clock.MonotonicNs();
    // Two bytes are asked at offset 0 and none ever arrive.
    EXPECT_FALSE(r.fcx.ReceptionDonnees(lu, 0, 2));
    EXPECT_GT(r.MsDepuis(t0), 1000);
    // The read gives up between 1000 and 1003 ms.
    EXPECT_LT(r.MsDepuis(t0), 1003);
    EXPECT_EQ(r.lignes, std::vector<std::string>{"timeout Com"});
}

TEST(InterfaceFCx15Test, ASilentReceiverFailsTheCheckWithoutErreurVerif) {
    RecepteurFactice r({.muet = true});
    // Silence ends in a time-out line instead of "erreur verif".
    EXPECT_FALSE(r.fcx.VersionCs4());
    ASSERT_EQ(r.lignes.size(), 1u);
    EXPECT_EQ(r.lignes[0].rfind("timout reception Com", 0), 0u);
}

// The line closes (its owner saw it go away) while an echo or read data are
// awaited: the wait ends there, without a time-out line or a message box.
TEST(InterfaceFCx15Test, ALineThatClosesWhileWaitingEndsTheWaitAtOnce) {
    for (const bool lecture : {false, true}) {
        RecepteurFactice r({.muet = true});
        // The hooks are replaced so that each wait tick can close the line on the 50th tick.
        r.fcx.InstallerCrochets({.AfficheMessage = [&](const std::string& t) { r.boites.push_back(t); },
                                 .AjouteLigne = [&](const std::string& t) { r.lignes.push_back(t); },
                                 .TraiteMessages =
                                     [&] {
                                         r.ligne.Tic();
                                         if (r.ligne.tics == 50) r.ligne.ouvert = false;
                                     },
                                 .PortCom = &r.ligne});
        const std::int64_t t0 = r.clock.MonotonicNs();
        std::uint8_t lu[1] = {};
        EXPECT_FALSE(lecture ? r.fcx.ReceptionDonnees(lu, 0, 1) : r.fcx.EcrireFrequence(32240));
        // The wait ends at the close, well before any time-out limit.
        EXPECT_LE(r.MsDepuis(t0), 51) << (lecture ? "read" : "echo");
        EXPECT_TRUE(r.lignes.empty()) << r.lignes[0];
        EXPECT_TRUE(r.boites.empty());
    }
}

TEST(InterfaceFCx15Test, AClosedPortShowsTheMessageBoxOnceAndSendsNothing) {
    RecepteurFactice r;
    r.ligne.ouvert = false;
    // Writing to a closed port shows one message box, sends no byte and adds no line.
    EXPECT_FALSE(r.fcx.Write(0x1100, &kAppliquerBloc, 1));
    EXPECT_EQ(r.boites, std::vector<std::string>{"port non connecté"});
    EXPECT_TRUE(r.ligne.envoye.empty());
    EXPECT_TRUE(r.lignes.empty());
}

TEST(InterfaceFCx15Test, TheReceiveBufferKeepsTwoHundredBytesAndSaysWhatItDropped) {
    RecepteurFactice r;
    r.fcx.RxCom(std::string(150, 'a'));
    EXPECT_TRUE(r.lignes.empty());
    // 150 + 100 bytes exceed the 200-byte capacity: the first 200 are kept and the last 50 are
    // dropped.
    r.fcx.RxCom(std::string(100, 'b'));
    EXPECT_EQ(r.fcx.TamponRx.size(), 200u);
    EXPECT_EQ(r.fcx.TamponRx.view(), std::string(150, 'a') + std::string(50, 'b'));
    EXPECT_EQ(r.lignes, std::vector<std::string>{"TamponRx plein : 50 octets perdus"});
    // RxLibre is left at 1 after the overflow.
    EXPECT_EQ(r.fcx.RxLibre, 1);
    // The next exchange starts from an empty buffer.
    EXPECT_TRUE(r.fcx.VersionCs4());
}

TEST(InterfaceFCx15Test, MoreDataThanAskedStayInTheBufferInsteadOfOverrunningTheReader) {
    RecepteurFactice r;
    std::uint8_t lu[3] = {0, 0, 0};
    r.fcx.RxCom("\x01\x02\x03\x04");
    // Two bytes are stored from index 1; lu[0] keeps its zero and the unread bytes stay buffered.
    EXPECT_TRUE(r.fcx.ReceptionDonnees(lu, 1, 2));
    EXPECT_EQ(lu[0], 0);
    EXPECT_EQ(lu[1], 1);
    EXPECT_EQ(lu[2], 2);
    EXPECT_EQ(r.fcx.TamponRx.view(), "\x03\x04");
}

}  // namespace
}  // namespace sondalis
