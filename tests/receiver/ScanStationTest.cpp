// SPDX-License-Identifier: GPL-3.0-or-later
// The station's side of scanning on a fake line: the Scanning and Aff Detail
// commands, the menus that keep NMEA and scanning apart, and an exchange that
// a command interrupts.
#include <gtest/gtest.h>

#include "RecepteurFixture.h"
#include "TestSupport.h"
#include "app/MenuModel.h"
#include "app/Station.h"

namespace sondalis {
namespace {

// A view whose event loop is the fake line's.
class VueLigne final : public test::RecordingView {
public:
    void AttendreEvenements(int) override {
        if (tic) tic();
    }
    void LabelModifie(Label which, const std::string& text) override {
        if (which == Label::LbTrame) lbTrame = text;
    }
    std::function<void()> tic;
    std::string lbTrame;
};

struct StationLigne {
    StationLigne() : ligne(clock, {}) {
        ligne.fcx = &st.fcx;
        vue.tic = [this] { ligne.Tic(); };
        ligne.ouvert = false;
        st.SetComPort(&ligne);
        std::vector<std::string> w;
        st.options.Freq = "403000 404500";
        ChargerListeFreq(st.scan, st.options.Freq, w);
    }
    ManualClock clock;
    test::LigneFactice ligne;
    VueLigne vue;
    Station st{vue, clock};
};

TEST(ScanStationUnitTest, ScanningCommandIdentifiesOpensAt9600AndLocksNmeaOut) {
    StationLigne s;
    s.st.Scanning1Click();
    EXPECT_TRUE(s.st.options.Scanning);
    EXPECT_TRUE(s.st.scan.RecepteurOk);
    EXPECT_EQ(s.ligne.bauds, 9600);
    EXPECT_EQ(s.vue.lbTrame, "CS4 Ok");
    EXPECT_FALSE(s.st.menus.EmissionNmeaCom.enabled);
    EXPECT_FALSE(s.st.menus.ReceptionNmea.enabled);

    // Bytes from the port now belong to the receiver, not to NMEA reception.
    s.st.nmeaUnit.ComPortRxChar("$GPGGA\r");
    EXPECT_EQ(s.st.fcx.TamponRx.view(), "$GPGGA\r");

    s.st.Scanning1Click();
    EXPECT_FALSE(s.st.scan.RecepteurOk);
    EXPECT_TRUE(s.ligne.IsOpen());  // the port stays open
    EXPECT_TRUE(s.st.menus.EmissionNmeaCom.enabled);
    // With NMEA output on, scanning cannot be switched on.
    s.st.nmeaUnit.EmissionNmeaCom();
    EXPECT_FALSE(s.st.menus.Scanning1.enabled);
}

TEST(ScanStationUnitTest, AffDetailTracesTheExchanges) {
    StationLigne s;
    s.st.AffDetail1Click();
    EXPECT_EQ(s.st.fcx.TraceDetail, 1);
    s.st.Scanning1Click();
    EXPECT_EQ(s.vue.lignes, (std::vector<std::string>{"Read A7, Adr E8 8D, Nb 0E, ",
                                                      " C6 55 D7 38 C6 31 D7 39 C6 30 D7 3A C6 32", ""}));
    s.st.AffDetail1Click();
    EXPECT_EQ(s.st.fcx.TraceDetail, 0);
}

TEST(ScanStationUnitTest, ACommandDuringAStepStartsNoSecondExchange) {
    StationLigne s;
    s.st.Scanning1Click();
    ASSERT_TRUE(s.st.scan.RecepteurOk);
    // While the step waits, the user switches scanning off, and a step is asked again.
    bool fait = false;
    s.vue.tic = [&] {
        s.ligne.Tic();
        if (fait) return;
        fait = true;
        EXPECT_FALSE(s.st.scanning.ProgrammerFreq());
        s.st.Scanning1Click();
    };
    const std::size_t envoye = s.ligne.envoye.size();
    EXPECT_TRUE(s.st.scanning.ProgrammerFreq());
    EXPECT_FALSE(s.st.scan.RecepteurOk);
    // One frequency write, nothing else on the line.
    EXPECT_EQ(s.ligne.envoye.size() - envoye, 4u + 16 + 4 + 1 + 4);
    EXPECT_EQ(s.ligne.sim.FrequenceKhz(), 404500);
}

}  // namespace
}  // namespace sondalis
