// SPDX-License-Identifier: GPL-3.0-or-later
// The SondeMonitor bridge driven tick by tick through the station, with a fake
// document object that answers from a table and can be slow, fail or vanish.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <map>

#include "TestSupport.h"
#include "app/MenuModel.h"
#include "app/Station.h"
#include "bridge/VarianteSM.h"
#include "util/Format.h"

namespace sondalis {
namespace {

// Stands in for the document object. Every answer comes from the items table, keyed by item index.
// Each call costs time on the shared ManualClock. The call lists and counters let a test check
// what the bridge asked for, how long it allowed, and whether it let go.
class FauxSondeMonitor final : public FournisseurSondeMonitor {
public:
    explicit FauxSondeMonitor(ManualClock& c) : clock(c) {}

    // Fails with a reason while joignable is false, and otherwise counts one creation. A test can
    // make the start fail without touching the table.
    bool Creer(std::string& raison) override {
        if (!joignable) {
            raison = "personne ne repond";
            return false;
        }
        ++creations;
        return true;
    }
    // Records the index and the allowed time before anything else, so calls that time out still
    // appear in appels and delais. The hook runs next, which lets a test tick the timer or stop
    // the station while the call waits. A call slower than its allowance moves the clock by the
    // allowance only and answers HorsDelai: with msParAppel 300 and 200 ms allowed, the clock
    // moves 200 ms. An index missing from the table answers Echoue.
    ReponseSM GetSondeData(std::int32_t index, std::int32_t delaiMs) override {
        appels.push_back(index);
        delais.push_back(delaiMs);
        if (pendantAppel) pendantAppel(index);
        if (msParAppel > delaiMs) {
            clock.AdvanceMs(delaiMs);
            return ReponseSM::HorsDelai();
        }
        clock.AdvanceMs(msParAppel);
        const auto it = items.find(index);
        return it == items.end() ? ReponseSM::Echoue("index inconnu") : it->second;
    }
    // Only counts, so a test can check that the bridge releases the object exactly once.
    void Liberer() override { ++liberations; }

    // A whole fix, with the types the bridge is documented to receive.
    void Fix(const std::string& horodatage, double lat, double vent = 90) {
        // Item 0 holds the type text, 6 the time stamp, 1 the latitude and 4 the wind direction.
        // The other items get fixed values that the tests check in the record.
        items[0] = ReponseSM::De(std::string("M10-ABCDEF"));
        items[6] = ReponseSM::De(horodatage);
        items[1] = ReponseSM::De(lat);
        items[2] = ReponseSM::De(-5.5);
        items[3] = ReponseSM::De(1234.5);  // halves to even: 1234
        items[4] = ReponseSM::De(vent);
        items[5] = ReponseSM::De(7.25);
        items[8] = ReponseSM::De(3.3);
        items[9] = ReponseSM::De(-12.5);
        items[10] = ReponseSM::De(std::int64_t{55});
        items[11] = ReponseSM::De(std::string("ABCDEFGH"));
        items[12] = ReponseSM::De(5.24);
    }

    ManualClock& clock;
    std::map<int, ReponseSM> items;
    bool joignable = true;
    // Cost of each call on the clock in ms. The default of 10 keeps a full 12-item poll at 120 ms,
    // far inside the 2 s a poll may take.
    int msParAppel = 10;
    // Runs inside each call with the item index. It is empty unless a test sets it, and then calls
    // simply answer.
    std::function<void(int)> pendantAppel;
    // Releve clears appels before each poll, but nothing clears delais, so front() is the first
    // call ever made and back() the latest.
    std::vector<int> appels, delais;
    int creations = 0, liberations = 0;
};

// Order in which a complete poll asks for the items: type and time stamp first, then the rest. A
// poll that stops early gives a prefix of this list.
const std::vector<int> kOrdreItems = {0, 6, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12};

class PontSondeMonitorTest : public ::testing::Test {
protected:
    // The provider is set before any test starts the bridge. The table holds a whole fix, so a
    // poll succeeds unless the test changes an item.
    void SetUp() override {
        station = test::DemarrerStation(view, clock, test::TempDir());
        station->SetFournisseurSondeMonitor(&objet);
        objet.Fix("2024-05-01 12:34:56", 45.123456);
    }
    // An ASSERT inside a void helper only returns from the helper, so the calling test goes on
    // even if the menu failed.
    void Demarrer() {
        ASSERT_EQ(ExecuterMenu(*station, "SondeMonitor"), ResultatMenu::Fait);
        ASSERT_TRUE(station->menus.SondeMonitor.checked);
    }
    // Each Timer1Timer call is one timer tick; once started, the bridge polls on every 51st tick.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) station->Timer1Timer();
    }
    // One poll's worth of ticks; the calls it made.
    std::vector<int> Releve() {
        objet.appels.clear();
        Ticks(51);
        return objet.appels;
    }

    test::RecordingView view;
    ManualClock clock;
    // Declared after clock, which it refers to, so the clock is built first.
    FauxSondeMonitor objet{clock};
    // Members are destroyed in reverse order, so the station goes first and never outlives the
    // provider it points to.
    std::unique_ptr<Station> station;
};

TEST_F(PontSondeMonitorTest, FirstPollOnThe51stTickReadsTheItemsInOrderAndListsTheFix) {
    // With EmissionSite checked, the listed fix also counts as one site emission.
    station->menus.EmissionSite.checked = true;
    Demarrer();
    EXPECT_TRUE(station->menus.Stop.enabled);
    EXPECT_FALSE(station->menus.StartEcoute.enabled);
    // 50 ticks make no call; the 51st runs the whole poll at once, with the per-item delay on
    // every call.
    Ticks(50);
    EXPECT_TRUE(objet.appels.empty());
    station->Timer1Timer();
    EXPECT_EQ(objet.appels, kOrdreItems);
    EXPECT_EQ(objet.delais.front(), PontSondeMonitor::kDelaiItemMs);
    ASSERT_EQ(view.lignes.size(), 1u);
    EXPECT_EQ(view.lignes[0], "12:34:56 1234m 45.12346 -5.50000 5.2m/s");
    EXPECT_EQ(station->site.NbEmissions, 1);

    const TDonneesSonde& d = station->donnees;
    EXPECT_EQ(d.TypeSonde, "M10-AB");
    EXPECT_EQ(d.TexteSM, "ABCDEF");
    // Item 4 is 90, turned by half a turn: 90 + 180 = 270.
    EXPECT_EQ(d.AngleVent, 270);
    EXPECT_DOUBLE_EQ(static_cast<double>(d.Lon), -5.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(d.VitesseVent), 7.25);
    EXPECT_DOUBLE_EQ(static_cast<double>(d.ValeurSM), 3.3);
    EXPECT_DOUBLE_EQ(static_cast<double>(d.Temp), -12.5);
    EXPECT_EQ(d.Humid, 55);
    EXPECT_EQ(station->sondeMonitor.DernierHorodatage, "2024-05-01 12:34:56");
    EXPECT_TRUE(view.erreurs.empty());

    // The next poll comes 51 ticks later, not before.
    objet.appels.clear();
    Ticks(50);
    EXPECT_TRUE(objet.appels.empty());
}

TEST_F(PontSondeMonitorTest, SameTimeStampTwiceGivesOneLineAndOnlyTheTypeIsRewritten) {
    Demarrer();
    Releve();
    // Items 0 and 1 change but the time stamp does not. The poll reads 0 and 6, sees the same
    // stamp and stops, so only the type is rewritten and the latitude stays 45.123456.
    objet.items[0] = ReponseSM::De(std::string("M20"));
    objet.items[1] = ReponseSM::De(10.0);
    EXPECT_EQ(Releve(), (std::vector<int>{0, 6}));
    EXPECT_EQ(view.lignes.size(), 1u);
    EXPECT_EQ(station->donnees.TypeSonde, "M20");
    EXPECT_DOUBLE_EQ(static_cast<double>(station->donnees.Lat), 45.123456);

    // A new stamp brings a full read and a second line, now with latitude 10.
    objet.items[6] = ReponseSM::De(std::string("2024-05-01 12:35:01"));
    Releve();
    ASSERT_EQ(view.lignes.size(), 2u);
    EXPECT_EQ(view.lignes[1], "12:35:01 1234m 10.00000 -5.50000 5.2m/s");
}

TEST_F(PontSondeMonitorTest, EmptyTypeEndsThePoll) {
    Demarrer();
    station->donnees.Lat = 1;
    // An empty type stops the poll after item 0. The latitude set to 1 beforehand stays, no line
    // is written and no stamp is remembered.
    objet.items[0] = ReponseSM::De(std::string());
    EXPECT_EQ(Releve(), (std::vector<int>{0}));
    EXPECT_TRUE(station->donnees.TypeSonde.empty());
    EXPECT_EQ(station->donnees.Lat, 1);
    EXPECT_TRUE(view.lignes.empty());
    EXPECT_TRUE(station->sondeMonitor.DernierHorodatage.empty());
}

TEST_F(PontSondeMonitorTest, LatitudeThatRoundsToZeroUpdatesTheRecordWithoutALine) {
    station->menus.EmissionSite.checked = true;
    Demarrer();
    // Latitude 0.4 gives no line and no emission, even with EmissionSite checked. Every item is
    // still read into the record and the stamp is kept. Wind 10 gives 190, and Seconde 7 comes
    // from the stamp.
    objet.Fix("2024-05-01 00:00:07", 0.4, 10);
    EXPECT_EQ(Releve(), kOrdreItems);
    EXPECT_TRUE(view.lignes.empty());
    EXPECT_EQ(station->site.NbEmissions, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(station->donnees.Lat), 0.4);
    EXPECT_EQ(station->donnees.AngleVent, 190);
    EXPECT_DOUBLE_EQ(static_cast<double>(station->donnees.Vmoc), 5.24);
    EXPECT_EQ(station->donnees.Seconde, 7);
    EXPECT_EQ(station->sondeMonitor.DernierHorodatage, "2024-05-01 00:00:07");
}

// One case: the value answered for item 4, in any variant type, and the AngleVent expected.
struct CasVent {
    ValeurSM item4;
    std::int32_t angle;
};

class VentTest : public PontSondeMonitorTest, public ::testing::WithParamInterface<CasVent> {};

// Rounded halves to even, then turned by half a turn.
TEST_P(VentTest, WindDirectionIsTurnedByHalfATurn) {
    Demarrer();
    objet.items[4] = ReponseSM::De(GetParam().item4);
    Releve();
    EXPECT_TRUE(view.erreurs.empty());
    EXPECT_EQ(station->donnees.AngleVent, GetParam().angle);
}

// 359.6 rounds to 360, and 360 + 180 = 540 wraps to 180. 179.5 rounds to the even 180 and gives 0.
// 178.5 rounds to 178 and gives 358. The integer 200 and the text "90" convert like reals.
INSTANTIATE_TEST_SUITE_P(Cas, VentTest,
                         ::testing::Values(CasVent{90.0, 270}, CasVent{180.0, 0}, CasVent{359.6, 180},
                                           CasVent{179.5, 0}, CasVent{178.5, 358}, CasVent{0.0, 180},
                                           CasVent{std::int64_t{200}, 20}, CasVent{std::string("90"), 270}));

TEST_F(PontSondeMonitorTest, AFailedCallKeepsWhatWasWrittenAndTheNextPollTriesAgain) {
    Demarrer();
    station->donnees.Alti = 77;
    // With item 3 gone, the fake answers Echoue and the bridge reports one error naming the call.
    // The latitude read before it stays in the record, altitude 77 is untouched, and no stamp is
    // kept, so the next poll reads everything again.
    objet.items.erase(3);
    Releve();
    ASSERT_EQ(view.erreurs.size(), 1u);
    EXPECT_NE(view.erreurs[0].find("GetSondeData(3)"), std::string::npos);
    EXPECT_DOUBLE_EQ(static_cast<double>(station->donnees.Lat), 45.123456);  // written before the failure
    EXPECT_EQ(station->donnees.Alti, 77);
    EXPECT_TRUE(station->sondeMonitor.DernierHorodatage.empty());
    EXPECT_TRUE(view.lignes.empty());

    // A full table again gives a complete poll and a line, with no new error.
    objet.Fix("2024-05-01 12:34:56", 45.123456);
    Releve();
    EXPECT_EQ(view.lignes.size(), 1u);
    EXPECT_EQ(view.erreurs.size(), 1u);
}

TEST_F(PontSondeMonitorTest, AnObjectGoneFromTheBusIsOneLineUntilItAnswersAgain) {
    Demarrer();
    // Copy of the whole fix, put back later so the object answers again.
    const auto fix = objet.items;
    // Gone in the middle of a poll, then for two more polls.
    objet.items[4] = ReponseSM::Disparu("plus de proprietaire");
    Releve();
    for (auto& [index, r] : objet.items) r = ReponseSM::Disparu("plus de proprietaire");
    Releve();
    Releve();
    EXPECT_TRUE(view.erreurs.empty());
    EXPECT_EQ(view.lignes, (std::vector<std::string>{
                               "SondeMonitor absent (plus de proprietaire) : releve abandonne, nouvel essai a chaque releve"}));
    EXPECT_TRUE(station->sondeMonitor.DernierHorodatage.empty());
    EXPECT_TRUE(station->menus.SondeMonitor.checked);

    // The first answer after the absence gets a line of its own before the fix line.
    objet.items = fix;
    Releve();
    ASSERT_EQ(view.lignes.size(), 3u);
    EXPECT_EQ(view.lignes[1], "SondeMonitor de nouveau joignable");
    EXPECT_EQ(view.lignes[2].substr(0, 8), "12:34:56");
    EXPECT_TRUE(view.erreurs.empty());
}

TEST_F(PontSondeMonitorTest, ValuesThatDoNotConvertAreReportedWhereverTheyCome) {
    struct Cas {
        int index;
        ValeurSM valeur;
        bool horodatageRetenu;  // the failure comes after the time stamp is kept
    };
    const Cas cas[] = {
        {6, std::string("01/05/2024 12:34:56"), false},
        {6, std::string("2024-02-30 12:00:00"), false},
        {1, std::string("nord"), false},
        {1, std::numeric_limits<double>::quiet_NaN(), false},
        {3, 1e12, false},
        {9, std::string("abc"), true},
        {10, 1e300, true},
    };
    // Each case gets a new hour, so its stamp differs from the last one. The remembered stamp is
    // also cleared, so a stamp kept earlier cannot cut the poll short.
    int heure = 1;
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.index);
        // The bridge is stopped so that Demarrer can start it again, and the following 51 ticks
        // hold one poll.
        station->SetRunning(false);
        view.erreurs.clear();
        view.lignes.clear();
        station->sondeMonitor.DernierHorodatage.clear();
        const std::string horodatage = Format("2024-05-01 %2.2d:00:00", {heure++});
        objet.Fix(horodatage, 45);
        // One value per case does not convert. Each case must give exactly one error and no line,
        // and the stamp is kept only in the cases marked so.
        objet.items[c.index] = ReponseSM::De(c.valeur);
        Demarrer();
        Releve();
        EXPECT_EQ(view.erreurs.size(), 1u);
        EXPECT_TRUE(view.lignes.empty());
        EXPECT_EQ(station->sondeMonitor.DernierHorodatage, c.horodatageRetenu ? horodatage : "");
    }
}

TEST_F(PontSondeMonitorTest, APollThatRunsOutOfTimeIsOneLineAndCountsAsFailed) {
    Demarrer();
    objet.msParAppel = 300;  // 12 items would take 3.6 s
    Releve();
    // 500 ms for each call, never beyond 2 s for the poll: item 5 gets the last 200 ms.
    EXPECT_EQ(objet.appels, (std::vector<int>{0, 6, 1, 2, 3, 4, 5}));
    // Calls 0 to 4 take 6 × 300 = 1800 ms, leaving 200 ms for item 5. Since 300 > 200, the poll
    // ends with a timeout line, not an error.
    EXPECT_EQ(objet.delais.back(), 200);
    ASSERT_EQ(view.lignes.size(), 1u);
    EXPECT_EQ(view.lignes[0], "SondeMonitor ne repond pas (GetSondeData(5), 2000 ms) : releve abandonne");
    EXPECT_TRUE(view.erreurs.empty());
    EXPECT_TRUE(station->sondeMonitor.DernierHorodatage.empty());

    objet.msParAppel = 1000000;  // hangs
    // The first call alone exceeds its 500 ms, so the poll stops at item 0.
    Releve();
    EXPECT_EQ(view.lignes.back(), "SondeMonitor ne repond pas (GetSondeData(0), 500 ms) : releve abandonne");

    // The timed-out polls kept no stamp, so fast answers now give a full poll and its line.
    objet.msParAppel = 10;
    Releve();
    EXPECT_EQ(view.lignes.back(), "12:34:56 1234m 45.12346 -5.50000 5.2m/s");
}

TEST_F(PontSondeMonitorTest, UnreachableObjectGivesActiverSondeMonitorAndChangesNothing) {
    // One message line first, to show afterwards that a failed start resets no session.
    station->AjouterLigne("avant");
    const std::vector<EtatMenu> avant = EtatMenus(*station);
    // Two ways to fail a start: Creer refusing, then no provider at all. Each reports "Activer
    // SondeMonitor" and leaves every menu as it was.
    objet.joignable = false;
    EXPECT_EQ(ExecuterMenu(*station, "SondeMonitor"), ResultatMenu::Fait);
    station->SetFournisseurSondeMonitor(nullptr);
    EXPECT_EQ(ExecuterMenu(*station, "SondeMonitor"), ResultatMenu::Fait);
    EXPECT_EQ(view.erreurs, (std::vector<std::string>{"Activer SondeMonitor", "Activer SondeMonitor"}));
    const std::vector<EtatMenu> apres = EtatMenus(*station);
    ASSERT_EQ(avant.size(), apres.size());
    for (std::size_t i = 0; i < avant.size(); ++i) {
        EXPECT_EQ(avant[i].enabled, apres[i].enabled) << avant[i].nom;
        EXPECT_EQ(avant[i].checked, apres[i].checked) << avant[i].nom;
    }
    EXPECT_EQ(station->messages.lignes.size(), 1u);  // no session reset
    // No poll ever starts: 60 ticks make no call.
    Ticks(60);
    EXPECT_TRUE(objet.appels.empty());
}

TEST_F(PontSondeMonitorTest, StopReleasesTheObjectAndTheTimeStampOutlivesIt) {
    Demarrer();
    Releve();
    // Stopping calls Liberer once and unchecks the menu but leaves it enabled. Later ticks make no
    // call.
    station->ArreterEcoute();
    EXPECT_EQ(objet.liberations, 1);
    EXPECT_FALSE(station->menus.SondeMonitor.checked);
    EXPECT_TRUE(station->menus.SondeMonitor.enabled);
    EXPECT_TRUE(Releve().empty());

    // Started again, a decoder that still shows the same fix gives no line.
    Demarrer();
    // The stamp survives the stop. After the restart, the poll reads items 0 and 6, stops on the
    // same stamp and adds no message.
    EXPECT_EQ(Releve(), (std::vector<int>{0, 6}));
    EXPECT_TRUE(station->messages.lignes.empty());
}

TEST_F(PontSondeMonitorTest, StopOrTicksWhileACallWaitsDoNotDisturbThePoll) {
    Demarrer();
    // Events run while a call waits: the timer keeps ticking, no second poll starts.
    objet.pendantAppel = [&](int index) {
        // 120 ticks during the call for item 6 span more than two polls. appels must still be
        // exactly one ordered poll, so no nested poll ran.
        if (index == 6) Ticks(120);
    };
    EXPECT_EQ(Releve(), kOrdreItems);
    EXPECT_EQ(view.lignes.size(), 1u);

    objet.Fix("2024-05-01 12:40:00", 46);
    // Stopping during the call for item 1 ends the poll after that call: no more calls, no line,
    // no error, and one release.
    objet.pendantAppel = [&](int index) {
        if (index == 1) station->ArreterEcoute();
    };
    EXPECT_EQ(Releve(), (std::vector<int>{0, 6, 1}));
    EXPECT_EQ(view.lignes.size(), 1u);
    EXPECT_TRUE(view.erreurs.empty());
    EXPECT_EQ(objet.liberations, 1);
}

// Each line is one conversion the bridge relies on. true gives −1 as a real, and EnEntier rounds
// halves to even (54.5 → 54, 55.5 → 56). "$10" reads as hexadecimal 16. A comma decimal, infinity,
// and 2^40 as an integer throw runtime_error.
TEST(VarianteSM, ConversionsOfEveryVariantType) {
    EXPECT_EQ(EnTexte(ValeurSM{}), "");
    EXPECT_EQ(EnTexte(ValeurSM{2.5}), "2.5");
    EXPECT_EQ(EnTexte(ValeurSM{std::int64_t{-7}}), "-7");
    EXPECT_EQ(EnTexte(ValeurSM{true}), "True");
    EXPECT_EQ(EnReel(ValeurSM{}), 0);
    EXPECT_EQ(EnReel(ValeurSM{true}), -1);
    EXPECT_EQ(EnReel(ValeurSM{std::string(" 12.5 ")}), 12.5L);
    EXPECT_EQ(EnEntier(ValeurSM{54.5}), 54);
    EXPECT_EQ(EnEntier(ValeurSM{55.5}), 56);
    EXPECT_EQ(EnEntier(ValeurSM{std::string("61.5")}), 62);
    EXPECT_EQ(EnEntier(ValeurSM{std::string("$10")}), 16);
    EXPECT_THROW(EnReel(ValeurSM{std::string("12,5")}), std::runtime_error);
    EXPECT_THROW(EnReel(ValeurSM{std::numeric_limits<double>::infinity()}), std::runtime_error);
    EXPECT_THROW(EnEntier(ValeurSM{std::int64_t{1} << 40}), std::runtime_error);
}

// LireHorodatage accepts surrounding spaces, single-digit fields, fractional seconds, and a
// missing seconds or time part. It refuses impossible dates, hour 24, trailing text, a time alone,
// empty text, month 13 and a five-digit year.
TEST(VarianteSM, TimeStamps) {
    struct Cas {
        const char* texte;
        bool ok;
        int h, m, s;
    };
    const Cas cas[] = {
        {"2024-05-01 12:34:56", true, 12, 34, 56}, {" 2024-5-1 1:02:03.250 ", true, 1, 2, 3},
        {"2024-05-01 23:59", true, 23, 59, 0},     {"2024-05-01", true, 0, 0, 0},
        {"2024-02-29 10:00:00", true, 10, 0, 0},   {"2023-02-29 10:00:00", false, 0, 0, 0},
        {"2024-05-01 24:00:00", false, 0, 0, 0},   {"2024-05-01 12:34:56x", false, 0, 0, 0},
        {"12:34:56", false, 0, 0, 0},              {"", false, 0, 0, 0},
        {"2024-13-01 12:00:00", false, 0, 0, 0},   {"99999-01-01 00:00:00", false, 0, 0, 0},
    };
    for (const Cas& c : cas) {
        HeureSM h;
        EXPECT_EQ(LireHorodatage(c.texte, h), c.ok) << c.texte;
        // h is checked only when parsing succeeds; nothing is asserted about it after a refusal.
        if (c.ok) {
            EXPECT_EQ((std::array{h.heure, h.minute, h.seconde}), (std::array{c.h, c.m, c.s})) << c.texte;
        }
    }
}

}  // namespace
}  // namespace sondalis
