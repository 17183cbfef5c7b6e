// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Station.h"
#include "sim/SimM10.h"

namespace sondalis {
namespace {

// Each test starts from a fresh temporary directory and a station opened with an empty ini; the
// view and the manual clock live in the fixture, so they outlast any restart.
class StationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        Ouvrir("");
    }
    // Builds a new station over the same directory, view and clock and assigns it, so the station
    // held before is released.
    void Ouvrir(const std::string& ini) { station = test::DemarrerStation(view, clock, dir, ini); }
    // A slot finished by a demodulator: bytes, check result and status.
    TTrame& SlotFini(bool crcOk, int cor = 93) {
        // Fills the current slot the way a demodulator leaves it; byte 0x64 is 100, the length the
        // bad-frame listing counts, so NbOctets 101 is that length byte plus the 100 bytes it
        // announces.
        TTrame& t = station->trames.Courante();
        t.Octets[0] = 0x64;
        t.Octets[1] = 0x9F;
        t.Octets[2] = 0x20;
        t.NbOctets = 101;
        t.CrcOk = crcOk;
        t.Cor = cor;
        // The status text is what the frame listings print after "N=".
        t.Statut = crcOk ? "Crcok" : "crc Err 1234 5678";
        return t;
    }

    std::string dir;
    test::RecordingView view;
    ManualClock clock;
    std::unique_ptr<Station> station;
};

// Every counter is dirtied first so that each zero checked after IniRecTrame comes from the reset
// and not from the freshly opened station.
TEST_F(StationTest, SessionResetClearsCountersSlotZeroAndTheRecord) {
    Station& s = *station;
    s.trames.IndexTrame = 7;
    s.trames.NbTrames = 5;
    s.trames.NbTramesOk = 4;
    s.trames[0].NbEch = 100;
    s.trames[0].Statut = "Crcok";
    s.trames[3].NbEch = 50;
    s.donnees.Alti = 1000;
    s.session.EchSession = 99;
    s.session.ArretDemande = 1;
    s.session.EnCours = 1;
    s.session.CptBuffers = 12;
    s.AjouterLigne("avant");
    s.nmea.NmeaLine = "$GPGGA";

    s.IniRecTrame(48000);
    EXPECT_EQ(s.session.sampleRate, 48000);
    EXPECT_EQ(s.trames.IndexTrame, 0);
    EXPECT_EQ(s.trames.NbTrames, 0);
    EXPECT_EQ(s.trames.NbTramesOk, 0);
    EXPECT_EQ(s.trames[0].NbEch, 0);
    EXPECT_EQ(s.trames[0].Statut, "Crcok");  // a cleared slot keeps its status text
    EXPECT_EQ(s.trames[3].NbEch, 50);        // other slots keep the previous session's frames
    EXPECT_EQ(s.donnees.Alti, 0);
    EXPECT_EQ(s.session.EchSession, 0);
    EXPECT_EQ(s.session.ArretDemande, 0);
    EXPECT_EQ(s.session.EnCours, 0);
    EXPECT_EQ(s.session.CptBuffers, 0);
    EXPECT_TRUE(s.messages.lignes.empty());
    EXPECT_TRUE(s.nmea.NmeaLine.empty());
    // After the reset the marker counter is 9999 rather than zero.
    EXPECT_EQ(s.site.MarkerCounter, 9999);
    // The mean bit rate is set to 4807.5 whatever the sample rate passed in.
    EXPECT_EQ(s.BaudsMoyen, 4807.5L);
    // Tables derived from 48000 / 4807.5 = 9.9844 samples per bit.
    EXPECT_EQ(s.m10.IntervalleNominal(), 20);
    EXPECT_EQ(s.m10.Fenetre(), 160);
    EXPECT_EQ(s.m10.Etat(), 0);
}

TEST_F(StationTest, ManchesterTableAtTheDefaultRate) {
    station->IniRecTrame(44100);
    EXPECT_EQ(station->m10.IntervalleNominal(), 18);
    EXPECT_EQ(station->m10.Fenetre(), 147);
    const auto& f = station->m10.FiltreManchester();
    // Only the first ten taps are checked: a step from +1 to -1 at their midpoint.
    const std::vector<int> attendu = {1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
    for (std::size_t i = 0; i < attendu.size(); ++i) EXPECT_EQ(f[i], attendu[i]) << i;
}

// The last case sets both flags and expects the iMet result, so the iMet path takes precedence
// over the M12 path.
TEST_F(StationTest, SamplesGoToTheSelectedFamilyOnly) {
    // The M10 preamble search stores no sample; the iMet and M12 paths store
    // every one, and only the M12 path writes its decision level into Trace.
    struct Case {
        bool imet, m12;
        std::int32_t nbEch;
        bool trace;
    };
    for (const Case c : {Case{false, false, 0, false}, Case{true, false, 1000, false}, Case{false, true, 1000, true},
                         Case{true, true, 1000, false}}) {
        station->options.bImet = c.imet;
        station->options.bM12 = c.m12;
        station->IniRecTrame(44100);
        // A constant buffer; EchSession counts all 1000 samples on every path, even when the frame
        // slot stores none.
        std::vector<std::int16_t> buf(1000, 100);
        station->TraitementBuffer(buf.data(), static_cast<std::int32_t>(buf.size()));
        const TTrame& t = station->trames[0];
        EXPECT_EQ(t.NbEch, c.nbEch) << c.imet << c.m12;
        EXPECT_EQ(t.Trace[500] != 0, c.trace) << c.imet << c.m12;
        EXPECT_EQ(station->session.EchSession, 1000) << c.imet << c.m12;
    }
}

// BufferAudio takes a length in bytes: 44100 bytes are 22050 samples.
TEST_F(StationTest, BuffersArrivingDuringProcessingAreKeptAndProcessedInOrderAfterIt) {
    std::vector<std::int16_t> buf(22050, 0);
    station->options.AffDetail = true;
    // Buffers that come while one is processed (an exchange with the receiver
    // lets events in) wait their turn.
    station->session.EnCours = 1;
    station->BufferAudio(buf.data(), 44100);
    station->BufferAudio(buf.data(), 44100);
    // While EnCours is set, the buffers are only queued: no sample is counted and no line is
    // printed.
    EXPECT_EQ(station->session.EchSession, 0);
    EXPECT_EQ(station->session.CptBuffers, 0);
    EXPECT_TRUE(view.lignes.empty());

    // Once EnCours is clear, the next call runs the two queued buffers and then its own, so 3 ×
    // 22050 = 66150 samples and three buffers are counted, and EnCours is cleared again at the
    // end.
    station->session.EnCours = 0;
    station->BufferAudio(buf.data(), 44100);
    EXPECT_EQ(station->session.EchSession, 3 * 22050);
    EXPECT_EQ(station->session.TotalEch, 3 * 22050);
    EXPECT_EQ(station->session.CptBuffers, 3);
    EXPECT_EQ(station->session.EnCours, 0);
}

// At the 44100 Hz default, four seconds is 176400 samples, eight buffers of 22050; the ninth and
// tenth each push out the oldest one, which leaves buffers 3 to 10 queued.
TEST_F(StationTest, BeyondFourSecondsOfKeptAudioTheOldestBuffersAreDropped) {
    station->options.AffDetail = true;
    station->ScopeTrait = true;  // the raw display shows which buffer came last
    station->session.EnCours = 1;
    for (std::int16_t i = 1; i <= 10; ++i) {
        std::vector<std::int16_t> buf(22050, i);
        station->BufferAudio(buf.data(), 44100);
    }
    // One "Abandon Buffer Wave" line for each buffer dropped while busy.
    EXPECT_EQ(view.lignes, std::vector<std::string>(2, "Abandon Buffer Wave"));
    station->session.EnCours = 0;
    std::vector<std::int16_t> dernier(22050, 11);
    station->BufferAudio(dernier.data(), 44100);
    // The new one queues behind those kept, which makes one too many again:
    // 4..11 are processed, in order.
    EXPECT_EQ(view.lignes.size(), 3u);
    EXPECT_EQ(station->session.CptBuffers, 8);
    // With ScopeTrait set, TampAudio holds the last buffer handled, so 11 shows that the order was
    // kept.
    EXPECT_EQ(station->TampAudio()[0], 11);
}

// In raw scope mode the buffer is only copied for display: NbTampAudio is in samples (22050 from
// 44100 bytes), and EchSession stays at zero.
TEST_F(StationTest, RawScopeDisplayProcessesNothing) {
    std::vector<std::int16_t> buf(22050, -5);
    station->ScopeTrait = true;
    station->BufferAudio(buf.data(), 44100);
    EXPECT_EQ(station->session.EchSession, 0);
    EXPECT_EQ(station->NbTampAudio, 22050);
    EXPECT_EQ(station->TampAudio()[100], -5);
}

// Each call here carries 100 samples (200 bytes); an emission is forced only when publishing is
// checked, Nouveau is set and 41 buffers have passed.
TEST_F(StationTest, SilentDecodingForcesASiteEmissionEvery41Buffers) {
    std::vector<std::int16_t> buf(100, 0);
    auto buffers = [&](int n) {
        for (int i = 0; i < n; ++i) station->BufferAudio(buf.data(), 200);
    };
    station->donnees.Nouveau = 1;
    // Publishing off: nothing is forced to the web.
    buffers(41);
    EXPECT_EQ(station->site.NbEmissions, 0);
    station->menus.EmissionSite.checked = true;
    // The 41 buffers above already advanced the counter, so it is zeroed to start a clean count.
    station->session.CptBuffers = 0;
    buffers(40);
    EXPECT_EQ(station->site.NbEmissions, 0);
    buffers(1);
    EXPECT_EQ(station->site.NbEmissions, 1);
    // The forced call adds a marker and writes markers.xml, which publishes the position.
    EXPECT_EQ(station->site.MarkerList.size(), 2u);
    // The forced emission consumes Nouveau, so the next one needs a new value to publish.
    EXPECT_EQ(station->donnees.Nouveau, 0);
    station->donnees.Nouveau = 1;
    buffers(41);
    EXPECT_EQ(station->site.NbEmissions, 2);
    // A decoded field in between starts the count again.
    buffers(20);
    station->session.CptBuffers = 0;
    buffers(40);
    EXPECT_EQ(station->site.NbEmissions, 2);
    // Nothing new to publish: nothing forced.
    station->donnees.Nouveau = 0;
    buffers(100);
    EXPECT_EQ(station->site.NbEmissions, 2);
}

// One tick consumes the stop request: the flag is cleared and the view sees exactly one stop, and
// the second tick finds nothing to do.
TEST_F(StationTest, StopRequestStopsListeningOnTheNextTick) {
    station->session.ArretDemande = 1;
    station->Timer1Timer();
    EXPECT_EQ(station->session.ArretDemande, 0);
    EXPECT_EQ(view.stops, 1);
    station->Timer1Timer();
    EXPECT_EQ(view.stops, 1);
}

TEST_F(StationTest, RunningStateSwapsTheSessionCommands) {
    Menus& m = station->menus;
    station->SetRunning(true);
    EXPECT_FALSE(m.StartEcoute.enabled);
    EXPECT_FALSE(m.AnalyseFichierWav.enabled);
    EXPECT_TRUE(m.Stop.enabled);
    m.StartEcoute.checked = true;
    m.SondeMonitor.checked = true;
    // Stopping also unchecks StartEcoute and SondeMonitor, which were checked by hand just above.
    station->SetRunning(false);
    EXPECT_TRUE(m.StartEcoute.enabled);
    EXPECT_TRUE(m.SelectionnerWav.enabled);
    EXPECT_FALSE(m.Stop.enabled);
    EXPECT_FALSE(m.StartEcoute.checked);
    EXPECT_FALSE(m.SondeMonitor.checked);
}

// 4800 bauds gives 44100 / 4800 = 9.1875 samples per bit and is accepted; 800 gives 55.125 and is
// refused, as is text that is not a number, and the last accepted rate stays in force.
TEST_F(StationTest, BitRateBoxRefusesWhatTheTablesCannotHold) {
    EXPECT_TRUE(station->Bauds1Change("4800"));
    EXPECT_NEAR(static_cast<double>(station->m10.EchParBit()), 44100.0 / 4800, 1e-12);
    EXPECT_FALSE(station->Bauds1Change("800"));  // 55 samples per bit
    EXPECT_FALSE(station->Bauds1Change("abc"));
    EXPECT_EQ(station->session.Bauds, 4800.0L);
    // There are two refusals but only one entry in erreurs.
    EXPECT_EQ(view.erreurs.size(), 1u);
}

// With no family flag the caption names "M2K2 M10"; the WAV name appears only once bAlter holds
// the hidden-mode key, and the recording prefix only with EnregistrementTrameHex.
TEST_F(StationTest, CaptionFollowsFamilyHiddenModeAndRecording) {
    Options& o = station->options;
    o.FichierWav = "vol.wav";
    o.FichTrameDest = "trames.txt";
    EXPECT_EQ(station->Caption(), "Sondalis(M2K2 M10) " + std::string(17, ' ') + "trames.txt");
    o.bM12 = true;
    o.bAlter = kHiddenModeKey;
    o.EnregistrementTrameHex = true;
    EXPECT_EQ(station->Caption(), "Sondalis(M12) vol.wav" + std::string(17, ' ') + "Enreg. en cours --> trames.txt");
    // With both family flags set, the caption names Imet.
    o.bImet = true;
    EXPECT_EQ(station->Caption().substr(0, 15), "Sondalis(Imet) ");
}

// The bAlter value in the first ini opens the hidden menu entries and bAlter=1 in the second does
// not; FormatEXTDA is split on runs of blanks, and Freq lists two frequencies.
TEST_F(StationTest, LoadingAppliesHiddenModeExtdaNamesAndRefusals) {
    Ouvrir("[Option]\nbAlter=63185\nFormatEXTDA=lat  lng\nLgTrame=300\nFreq=403000 404500\n");
    EXPECT_TRUE(station->menus.AffTramErr.visible);
    EXPECT_TRUE(station->menus.LectureFichierNmeaSM.visible);
    EXPECT_EQ(station->ExtdaNames, (std::vector<std::string>{"lat", "lng"}));
    EXPECT_EQ(station->scan.NbFreq, 2);
    // LgTrame=300 is refused and 100 is kept; the refusal line is written before the session reset
    // and still survives it.
    EXPECT_EQ(station->options.LgTrame, 100);
    ASSERT_EQ(station->messages.lignes.size(), 1u);  // the refusal survives the session reset
    EXPECT_NE(station->messages.lignes[0].find("LgTrame=300"), std::string::npos);

    Ouvrir("[Option]\nbAlter=1\nFormatEXTDA=\n");
    EXPECT_FALSE(station->menus.AffTramErr.visible);
    EXPECT_TRUE(station->ExtdaNames.empty());
}

// SaveOptions writes ConfigFileName, which is dir/Sondalis.ina here; in a missing directory it
// returns false and reports a single error.
TEST_F(StationTest, ClosingWritesTheSavedKeys) {
    station->options.CorAltitude = 12;
    ASSERT_TRUE(station->SaveOptions());
    EXPECT_NE(test::ReadFile(dir + "/Sondalis.ina").find("CorAltitude=12\r\n"), std::string::npos);
    station->ConfigFileName = dir + "/absent/Sondalis.ina";
    EXPECT_FALSE(station->SaveOptions());
    EXPECT_EQ(view.erreurs.size(), 1u);
}

// The list keeps ListeMax plus one lines, which is 21 here: of the 25 lines added, l0 to l3 are
// dropped.
TEST_F(StationTest, MessageListKeepsListeMaxPlusOneLines) {
    for (int i = 0; i < 25; ++i) station->AjouterLigne("l" + std::to_string(i));
    ASSERT_EQ(station->messages.lignes.size(), 21u);
    EXPECT_EQ(station->messages.lignes.front(), "l4");
    EXPECT_EQ(station->messages.lignes.back(), "l24");

    // In reduced display a line only replaces Label1 and does not enter the list.
    station->options.AffReduit = true;
    station->AjouterLigne("reduit");
    EXPECT_EQ(station->LabelText(Label::Label1), "reduit");
    EXPECT_EQ(station->messages.lignes.back(), "l24");
}

// The message file name is the configured prefix followed by the clock's year, month, day, hour,
// minute and second as two-digit fields, plus ".txt"; every added line is appended with CRLF.
TEST_F(StationTest, MessageListFileReceivesEveryLine) {
    station->options.NomFichierListMsg = dir + "/msg";
    clock.Set({2026, 7, 14, 9, 5, 3, 0});
    station->StartSiteSession();
    EXPECT_EQ(station->site.MessageListFile, dir + "/msg260714090503.txt");
    station->AjouterLigne("bonjour");
    EXPECT_EQ(test::ReadFile(station->site.MessageListFile), "bonjour\r\n");
}

// A frame that fails its check makes TraiterTrame return false and pumps events once, and it is
// listed only when both AffTramErr and the hidden mode are on.
TEST_F(StationTest, BadFramesAreListedOnlyWhenAsked) {
    SlotFini(false);
    station->trames.NbTrames = 12;
    EXPECT_FALSE(station->TraiterTrame());
    EXPECT_TRUE(view.lignes.empty());
    EXPECT_EQ(view.pompes, 1);

    station->options.AffTramErr = true;
    EXPECT_FALSE(station->TraiterTrame());
    EXPECT_TRUE(view.lignes.empty());  // needs the hidden mode too

    station->options.bAlter = kHiddenModeKey;
    EXPECT_FALSE(station->TraiterTrame());
    ASSERT_EQ(view.lignes.size(), 1u);
    // Listing layout: slot number, N= frame count, status, Cor= value, then the bytes in hex.
    EXPECT_EQ(view.lignes[0].substr(0, 41), " 0 N=12 crc Err 1234 5678 Cor= 93 = 64 9F");
    // The hex part holds the length byte and the 100 bytes it announces.
    EXPECT_EQ(view.lignes[0].size(), std::string(" 0 N=12 crc Err 1234 5678 Cor= 93 =").size() + 101 * 3);
}

// With bCRC set, a frame whose check passed still goes down the bad-frame path: AffHexa lists it
// and nothing is decoded. The slot number is then put back to zero.
TEST_F(StationTest, CheckOptionSendsGoodFramesDownTheBadPath) {
    SlotFini(true);
    station->options.bCRC = true;
    station->options.AffHexa = true;
    station->trames.NbTrames = 12;
    station->trames.Courante().Numero = 5;  // as if it were slot 5
    EXPECT_FALSE(station->TraiterTrame());
    EXPECT_EQ(view.lignes.at(0).substr(0, 32), " 5 N=12 Crcok Cor= 93 = 64 9F 20");
    EXPECT_TRUE(view.decodees.empty());
    station->trames.Courante().Numero = 0;
}

// On the M12 path the listing has no Cor= field and shows all NbOctets bytes, here three.
TEST_F(StationTest, OtherFamiliesListEveryReceivedByte) {
    station->options.bM12 = true;
    station->IniRecTrame(44100);
    TTrame& t = SlotFini(false);
    t.NbOctets = 3;
    station->options.AffHexa = true;
    station->trames.NbTrames = 2;
    station->TraiterTrame();
    EXPECT_EQ(view.lignes.at(0), " 0 N=2 crc Err 1234 5678  64 9F 20");
}

// The hex record takes frames whose check failed too: each byte as " XX", and the line ends with
// CRLF.
TEST_F(StationTest, RecordsEveryFrameInHexWhenAsked) {
    const std::string f = dir + "/trames.txt";
    test::WriteFile(f, "");
    station->options.FichTrameDest = f;
    station->options.EnregistrementTrameHexT = true;
    TTrame& t = SlotFini(false);
    t.NbOctets = 2;
    station->TraiterTrame();
    EXPECT_EQ(test::ReadFile(f), " 64 9F\r\n");
}

// The leading integer of a clicked line picks the slot to show and brings the scope back to
// position 0, keeping the anchor; a line with no leading number, an empty line, 123 or a negative
// number leaves the shown slot as it was.
TEST_F(StationTest, ClickingALineShowsTheSlotItNames) {
    station->scope.position = 40;
    station->scope.ancre = 1;
    station->ListBox1Click(" 7 12.3s sats=7");
    EXPECT_EQ(station->trames.IndexAffiche, 7);
    EXPECT_EQ(station->scope.position, 0);
    EXPECT_EQ(station->scope.ancre, 1);
    for (const char* line : {"i= 93 nbTrame= 10", "", "123 too far", "-3 x"}) {
        station->ListBox1Click(line);
        EXPECT_EQ(station->trames.IndexAffiche, 7) << line;
    }
}

// 44100 × 12 + 13230 = 542430 samples, and 542430 / 44100 = 12.3 s.
TEST_F(StationTest, FramePrefixGivesSlotAndSecondsUnlessReduced) {
    station->trames.Courante().EchDebut = 44100 * 12 + 13230;
    EXPECT_EQ(station->PrefixeTrame(), " 0 12.3s");
    station->options.AffReduit = true;
    EXPECT_EQ(station->PrefixeTrame(), "");
}

}  // namespace
}  // namespace sondalis

namespace sondalis {
namespace {

// A simulated M10 flight at the given chip level.
std::vector<std::int16_t> VolM10(double amplitude) {
    // One frame at the simulator's default settings; the buffer is sized by NbEchantillons and
    // then cut to the count that Generer returns.
    SignalM10 s;
    s.nbTrames = 1;
    s.amplitude = amplitude;
    ModulateurM10 m(s, PisteM10{});
    std::vector<std::int16_t> v(static_cast<std::size_t>(m.NbEchantillons()));
    v.resize(static_cast<std::size_t>(m.Generer(v.data(), static_cast<std::int32_t>(v.size()))));
    return v;
}

// Each buffer is measured: full scale on a clipped flight, weak 40 dB below it.
TEST_F(StationTest, EachBufferMeasuresPeakAndRms) {
    // 327.67 is 32767 / 100, about -40 dBFS at the peak, and 8000 gives 20·log10(8000 / 32767) ≈
    // -12.2 dBFS.
    struct Cas {
        double amplitude;
        EtatNiveau etat;
        double creteMin, creteMax;
    } const cas[] = {
        {32767, EtatNiveau::Sature, -0.01, 0.0},
        {8000, EtatNiveau::Correct, -13, -10},
        {327.67, EtatNiveau::Faible, -42, -38},
    };
    for (const Cas& c : cas) {
        const std::vector<std::int16_t> v = VolM10(c.amplitude);
        // 2 × 22050 bytes, so only the first 22050 samples are measured.
        station->BufferAudio(v.data(), 2 * 22050);  // the first burst; between bursts the carrier is silence
        EXPECT_EQ(station->niveau.Etat(), c.etat) << c.amplitude;
        EXPECT_EQ(station->niveau.nbEchantillons, 22050);
        EXPECT_GE(station->niveau.CreteDbfs(), c.creteMin) << c.amplitude;
        EXPECT_LE(station->niveau.CreteDbfs(), c.creteMax) << c.amplitude;
        EXPECT_LT(station->niveau.EfficaceDbfs(), station->niveau.CreteDbfs());
    }
    // A full-scale square wave: RMS equals peak.
    std::vector<std::int16_t> carre(1000);
    // An alternating ±32767 wave has an RMS equal to its peak, so both read 0.0 dBFS and the line
    // reports it as saturated.
    for (std::size_t i = 0; i < carre.size(); ++i) carre[i] = i % 2 ? 32767 : -32767;
    NiveauEntree n;
    n.Mesurer(carre.data(), 1000);
    EXPECT_NEAR(n.EfficaceDbfs(), n.CreteDbfs(), 1e-9);
    EXPECT_EQ(LigneNiveau(n), "Niveau : crête 0.0 dBFS, efficace 0.0 dBFS (saturé)");
}

}  // namespace
}  // namespace sondalis
