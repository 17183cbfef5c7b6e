// SPDX-License-Identifier: GPL-3.0-or-later
// M10 transmitter model: frames that the field decoder reads back as the values
// sent, the chip sequence on the air, and signals that the station's reception
// (WAV file -> demodulator -> check -> decoder) turns back into the same frames.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Station.h"
#include "decode/M2K2_Util.h"
#include "decode/WavReader.h"
#include "demod/ChecksumM10.h"
#include "sim/SimM10.h"
#include "sim/WavWriter.h"

namespace sondalis {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Turns a north and east component into a compass heading in degrees clockwise from north, in [0,
// 360). atan2(est, nord) gives 0 for due north and 90 for due east, and a westward result comes
// out negative and gets 360 added. For example vEst = -3, vNord = 0 gives -90, which becomes 270,
// the heading the JSON test expects.
long double Cap(long double nord, long double est) {
    long double a = std::atan2(est, nord) * 180 / kPi;
    return a < 0 ? a + 360 : a;
}

// The record the decoder left against the telemetry that was sent, each value
// to within its field's resolution.
void ComparerReleve(const TDonneesSonde& d, TypeM10 type, const TelemetrieM10& t, const std::string& ou) {
    // Every failure below is labelled with the case or frame name passed in.
    SCOPED_TRACE(ou);
    // M10G position and velocity fields are coarser, so its tolerances below are wider.
    const bool g = type == TypeM10::M10G;
    EXPECT_EQ(d.TypeSonde.str(), NomTypeM10(type));
    EXPECT_NEAR(static_cast<double>(d.Lat), static_cast<double>(t.lat), g ? 5.1e-7 : 4.3e-8);
    // The difference is folded into [-180, 180) so that values on either side of the antimeridian
    // compare as close, and adding 540 keeps the fmod argument positive. For example decoded
    // 179.9999999 against sent -179.9999999 gives 359.9999998, then 899.9999998, then 179.9999998,
    // and finally -0.0000002.
    long double dLon = std::fmod(d.LonSignee() - t.lon + 540.0L, 360.0L) - 180;  // across +-180
    EXPECT_NEAR(static_cast<double>(dLon), 0.0, g ? 5.1e-7 : 4.3e-8);
    EXPECT_NEAR(d.Alti, static_cast<double>(t.alt), 0.51);
    // q is half a velocity count, the largest rounding error: 0.005 for M10G, and 0.0025 for M10's
    // 5 mm/s field. Once a horizontal component passes 163 m/s, about 32767 counts of 5 mm/s, M10
    // switches to 2 cm/s counts and q becomes 0.01.
    const long double q = g ? 0.005L : (std::fabs(t.vEst) > 163 || std::fabs(t.vNord) > 163 ? 0.01L : 0.0025L);
    EXPECT_NEAR(static_cast<double>(d.Vmoc), static_cast<double>(t.vMontee), static_cast<double>(q) * 1.01);
    // The speed mixes two rounded components, so it gets 1.5 quanta of slack rather than one.
    EXPECT_NEAR(static_cast<double>(d.VitesseVent), static_cast<double>(std::hypot(t.vEst, t.vNord)),
                static_cast<double>(q) * 1.5);
    // Heading is only checked above 1 m/s, because at low speed the rounding of each component can
    // swing the direction a long way.
    if (std::hypot(t.vEst, t.vNord) > 1) {
        // The heading error is wrapped into [-180, 180) in the same way as the longitude, so 359.9
        // against 0.1 counts as 0.2 degrees.
        const long double ecart = std::fmod(d.AngleVent - Cap(t.vNord, t.vEst) + 540, 360.0L) - 180;
        EXPECT_NEAR(static_cast<double>(ecart), 0.0, 0.6);
    }
    EXPECT_EQ(d.Sats, t.sats);
    // gpsMs counts milliseconds into the GPS week. The whole seconds split into day of week, hour,
    // minute and second, so 90061000 ms is 90061 s, which is day 1, 01:01:01.
    const std::int64_t s = t.gpsMs / 1000;
    EXPECT_EQ(d.Jour, s / 86400);
    EXPECT_EQ(d.Heure, s % 86400 / 3600);
    EXPECT_EQ(d.Minute, s % 3600 / 60);
    EXPECT_EQ(d.Seconde, s % 60);
    // Five bytes as two upper-case hex digits each, plus the terminator, make 11 chars.
    char serie[11];
    std::snprintf(serie, sizeof serie, "%02X%02X%02X%02X%02X", t.numSer[0], t.numSer[1], t.numSer[2], t.numSer[3],
                  t.numSer[4]);
    EXPECT_EQ(d.NumSer.str(), serie);
    // Below 1.69 the battery goes in the coarse 8-bit field, hence the tenfold wider tolerance.
    EXPECT_NEAR(static_cast<double>(d.Pile), static_cast<double>(t.pile), t.pile < 1.69 ? 0.032 : 0.0034);
}

// ---- frames --------------------------------------------------------------

struct CasTrame {
    const char* nom;
    TypeM10 type;
    TelemetrieM10 t;
};

// A captureless lambda converts to this function pointer, which lets each case table entry below
// be a constant built from default telemetry with one adjustment.
TelemetrieM10 Avec(void (*reglage)(TelemetrieM10&)) {
    TelemetrieM10 t;
    reglage(t);
    return t;
}

const CasTrame kCasTrames[] = {
    {"M10_defaut", TypeM10::M10, {}},
    {"M2k2_defaut", TypeM10::M2k2, {}},
    {"M10G_defaut", TypeM10::M10G, {}},
    // South-west, falling fast, end of the GPS week, battery in the coarse 8-bit field.
    {"M10_sud_ouest", TypeM10::M10, Avec([](TelemetrieM10& t) {
         t.lat = -33.8765432;
         t.lon = -70.6543211;
         t.alt = 31234.567;
         t.vEst = -45.125;
         t.vNord = 12.5;
         t.vMontee = -62.34;
         t.gpsMs = 604799000;
         t.sats = 12;
         t.numSer = {0xFE, 0xDC, 0xBA, 0x98, 0x76};
         t.pile = 1.2;
     })},
    {"M10G_sud_ouest", TypeM10::M10G, Avec([](TelemetrieM10& t) {
         t.lat = -33.8765432;
         t.lon = -70.6543211;
         t.alt = 31234.567;
         t.vEst = -45.12;
         t.vNord = 12.5;
         t.vMontee = -62.34;
         t.gpsMs = 1;
         t.pile = 3.3;
     })},
    // Velocities past the 5 mm/s field: the frame switches to 2 cm/s counts.
    {"M10_jet_stream", TypeM10::M10, Avec([](TelemetrieM10& t) {
         t.vEst = 180.37;
         t.vNord = -170.02;
         t.vMontee = 7.5;
     })},
    // Longitudes at the seams of the field: Greenwich from both sides, the antimeridian.
    {"M10_greenwich_ouest", TypeM10::M10, Avec([](TelemetrieM10& t) { t.lon = -0.00000003; })},
    {"M10_greenwich_est", TypeM10::M10, Avec([](TelemetrieM10& t) { t.lon = 0.0000001; })},
    {"M10_antimeridien", TypeM10::M10, Avec([](TelemetrieM10& t) { t.lon = 179.9999999; })},
    {"M2k2_antimeridien_ouest", TypeM10::M2k2, Avec([](TelemetrieM10& t) { t.lon = -179.9999999; })},
    {"M10_pole", TypeM10::M10, Avec([](TelemetrieM10& t) { t.lat = 90; })},
};

// Makes gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const CasTrame& c, std::ostream* os) { *os << c.nom; }

class TrameM10Test : public ::testing::TestWithParam<CasTrame> {};

TEST_P(TrameM10Test, CarriesItsValuesUnderAValidChecksum) {
    const CasTrame& c = GetParam();
    const TrameM10 b = ConstruireTrameM10(c.type, c.t);
    // The first three bytes are fixed: length 0x64, the TypeM10 enumerator value as the type byte,
    // then 0x20.
    EXPECT_EQ(b[0], 0x64);
    EXPECT_EQ(b[1], static_cast<std::uint8_t>(c.type));
    EXPECT_EQ(b[2], 0x20);
    std::uint32_t stockee = 0;
    // SommeM10 returns the checksum computed over the frame and writes the one stored in it
    // through stockee, so the two must agree.
    EXPECT_EQ(SommeM10(b, kOctetsTrameSim, stockee), stockee);

    Options options;
    options.bHeureGPS_PC = true;
    options.CorAltitude = 0;
    options.bAlter = kHiddenModeKey;  // the sensor rows too
    TDonneesSonde d;
    Session session;
    ManualClock clock;
    FieldDecoder decodeur{options, d, session, clock};
    // The value-initialised buffer is zero beyond the copied frame bytes.
    OctetsTrame octets{};
    std::copy(b.begin(), b.end(), octets.begin());
    std::string texte;
    ASSERT_TRUE(decodeur.DecoderM10(octets, texte));
    ComparerReleve(d, c.type, c.t, c.nom);
    // Humidity and temperature go through the same conversion functions, so an exact match is
    // required rather than a tolerance.
    EXPECT_EQ(d.Humid, CalculHumid(static_cast<std::int32_t>(c.t.humid)));
    EXPECT_DOUBLE_EQ(static_cast<double>(d.Temp), static_cast<double>(CalculTemp(c.t.temp, c.t.echelle)));
}

// The name generator gives each instance the case's nom, so a failure points to the case.
INSTANTIATE_TEST_SUITE_P(Sim, TrameM10Test, ::testing::ValuesIn(kCasTrames),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(TrameM10, RefusesValuesItsFieldsCannotCarry) {
    struct Cas {
        const char* nom;
        TypeM10 type;
        void (*reglage)(TelemetrieM10&);
    };
    const Cas cas[] = {
        {"latitude", TypeM10::M10, [](TelemetrieM10& t) { t.lat = 90.5; }},
        {"speed past 2 cm/s counts", TypeM10::M10, [](TelemetrieM10& t) { t.vNord = 656; }},
        {"M10G speed past cm/s counts", TypeM10::M10G, [](TelemetrieM10& t) { t.vMontee = -328; }},
        {"GPS time before the week", TypeM10::M10, [](TelemetrieM10& t) { t.gpsMs = -1; }},
        {"GPS time after the week", TypeM10::M10G, [](TelemetrieM10& t) { t.gpsMs = 604800000; }},
        {"satellites", TypeM10::M10, [](TelemetrieM10& t) { t.sats = 256; }},
        {"temperature range", TypeM10::M2k2, [](TelemetrieM10& t) { t.echelle = 3; }},
        {"temperature value", TypeM10::M10, [](TelemetrieM10& t) { t.temp = 4096; }},
        {"humidity", TypeM10::M10, [](TelemetrieM10& t) { t.humid = 1u << 24; }},
        {"battery", TypeM10::M10, [](TelemetrieM10& t) { t.pile = -0.1; }},
        {"altitude", TypeM10::M10, [](TelemetrieM10& t) { t.alt = 2200000; }},
    };
    // Each case starts from default telemetry, so only the one field set out of range can trigger
    // the throw.
    for (const Cas& c : cas) {
        TelemetrieM10 t;
        c.reglage(t);
        EXPECT_THROW(ConstruireTrameM10(c.type, t), std::invalid_argument) << c.nom;
    }
}

// Ten frames at one frame a second means ten seconds of motion from the starting point.
TEST(PisteM10, MovesWithItsVelocitiesOneFrameASecond) {
    PisteM10 p;
    p.depart.lat = 45;
    p.depart.lon = 179.99;
    p.depart.vNord = 111.19508;  // about 1e-3 degree of latitude a second
    p.depart.vEst = 100;
    p.depart.gpsMs = 604799500;
    const TelemetrieM10 t = p.Trame(10);
    // 45 degrees plus 10 s at about 1e-3 degree a second gives 45.01.
    EXPECT_NEAR(static_cast<double>(t.lat), 45.01, 1e-6);
    EXPECT_LT(t.lon, -179.97);  // past the antimeridian, back into (-180, 180]
    EXPECT_NEAR(static_cast<double>(t.alt), 1050, 1e-9);
    // 604799500 + 10000 = 604809500 ms, which is past the 604800000 ms week and wraps to 9500.
    EXPECT_EQ(t.gpsMs, 9500);  // the week wrapped
    EXPECT_EQ(t.compteur, 10);
}

TEST(TrameM10, JsonLineGivesTheValuesSent) {
    TelemetrieM10 t;
    t.lat = -12.5;
    t.lon = -3.25;
    t.vEst = -3;
    t.vNord = 0;
    t.vMontee = -5.5;
    t.gpsMs = 90061000;
    t.numSer = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
    EXPECT_EQ(LigneJsonTrameM10(3, TypeM10::M2k2, t),
              "{\"frame\":3,\"type\":\"M2k2\",\"serial\":\"0A1B2C3D4E\",\"day\":1,\"hour\":1,\"minute\":1,"
              "\"second\":1,\"lat\":-12.5000000,\"lon\":-3.2500000,\"alt\":1000.000,\"speed\":3.000,"
              "\"heading\":270.00,\"climb\":-5.500,\"sats\":8,\"battery\":5.50}");
}

// ---- the signal ----------------------------------------------------------

std::vector<std::int16_t> Echantillons(const SignalM10& s, const PisteM10& p = {}, std::int32_t bloc = 1 << 20) {
    ModulateurM10 m(s, p);
    std::vector<std::int16_t> v(static_cast<std::size_t>(m.NbEchantillons()));
    std::size_t fait = 0;
    while (const std::int32_t n = m.Generer(v.data() + fait, std::min<std::int32_t>(bloc, static_cast<std::int32_t>(v.size() - fait))))
        fait += static_cast<std::size_t>(n);
    EXPECT_EQ(fait, v.size());
    return v;
}

std::string Repeter(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

TEST(SignalM10, SendsPreambleSyncAndManchesterBitsAtChipCentres) {
    // Length byte 0x64 = 0110 0100 and type 0x9F = 1001 1111: from the symbol "01",
    // a 0 inverts the previous symbol and a 1 repeats it.
    const std::string attendu = Repeter("1100", 50) + "11001100110011001010011001001100" + "1" +
                                "1010100110100110" + "1001101010101010";
    for (const std::int32_t rate : {44100, 48000}) {
        for (const bool inverse : {false, true}) {
            SCOPED_TRACE(std::to_string(rate) + (inverse ? " inverted" : ""));
            SignalM10 s;
            s.rate = rate;
            s.inverse = inverse;
            s.passeBas = 0;
            s.nbTrames = 2;
            s.amplitude = 1000;
            ModulateurM10 m(s, {});
            const std::vector<std::int16_t> v = Echantillons(s);
            // Manchester coding sends two chips per bit, so the chip rate is 2 × 4807.5 = 9615,
            // giving about 4.587 samples per chip at 44100, which is not a whole number.
            const double echParChip = rate / (2 * 4807.5);
            for (int k = 0; k < 2; ++k) {
                const double debut = m.DebutTrame(k);
                // Bursts start at 0.2 s and then come once a second.
                ASSERT_DOUBLE_EQ(debut, (0.2 + k) * rate);
                std::string vu;
                for (std::size_t j = 0; j < attendu.size(); ++j) {
                    // Chip j is read at its centre, debut + (j + 0.5) chips, rounded to the
                    // nearest sample, so the fractional chip edges never land on a sample being
                    // read.
                    const auto n = static_cast<std::size_t>(std::nearbyint(debut + (static_cast<double>(j) + 0.5) * echParChip));
                    const int x = inverse ? -v[n] : v[n];
                    // With no low-pass and no noise a chip sample is exactly plus or minus the
                    // amplitude, and anything else is marked '?'.
                    vu += x == 1000 ? '1' : x == -1000 ? '0' : '?';
                }
                EXPECT_EQ(vu, attendu) << "frame " << k;
                // Unmodulated carrier just before the burst and after it.
                EXPECT_EQ(v[static_cast<std::size_t>(debut) - 2], 0);
                EXPECT_EQ(v[static_cast<std::size_t>(debut + m.DureeTrame() * rate) + 2], 0);
            }
        }
    }
}

TEST(SignalM10, SameSeedSameSamplesWhateverTheBlockSize) {
    SignalM10 s;
    s.snrDb = 6;
    s.nbTrames = 2;
    s.graine = 5;
    const std::vector<std::int16_t> a = Echantillons(s);
    // The same seed with a block size of 997 must give identical samples, so the noise does not
    // depend on how generation is split.
    EXPECT_EQ(Echantillons(s, {}, 997), a);
    s.graine = 6;
    EXPECT_NE(Echantillons(s), a);
}

TEST(SignalM10, NoisePowerFollowsTheSnrOverTheWholeBand) {
    SignalM10 s;
    // With no frames the whole file is noise, so its mean square is the noise power alone.
    s.nbTrames = 0;
    s.duree = 2;
    s.passeBas = 0;
    s.amplitude = 1000;
    s.snrDb = 6;  // noise power 1000^2 / 10^0.6
    const std::vector<std::int16_t> v = Echantillons(s);
    double somme = 0;
    for (std::int16_t x : v) somme += static_cast<double>(x) * x;
    // The expected power is 1e6 / 10^0.6, about 251189, and the measured ratio must be within 2 %.
    EXPECT_NEAR(somme / static_cast<double>(v.size()) / (1e6 / std::pow(10.0, 0.6)), 1.0, 0.02);
}

TEST(SignalM10, RefusesSignalsItCannotMake) {
    const std::vector<void (*)(SignalM10&)> cas = {
        [](SignalM10& s) { s.rate = 7999; },
        [](SignalM10& s) { s.passeBas = 0.46 * s.rate; },
        [](SignalM10& s) { s.amplitude = 40000; },
        [](SignalM10& s) { s.bitsPreambule = 101; },
        [](SignalM10& s) { s.bitsPreambule = 5000; },  // the burst would outlast its second
        [](SignalM10& s) { s.nbTrames = -1; },
    };
    // Each case breaks one setting. Verifier must report it with a non-empty message, and the
    // constructor must refuse it.
    for (std::size_t i = 0; i < cas.size(); ++i) {
        SignalM10 s;
        cas[i](s);
        EXPECT_FALSE(s.Verifier().empty()) << "case " << i;
        EXPECT_THROW(ModulateurM10(s, {}), std::invalid_argument) << "case " << i;
    }
}

TEST(SignalM10, SendsOnlyTheFramesThatFitTheDuration) {
    SignalM10 s;
    s.nbTrames = 10;
    s.duree = 3.3;  // bursts at 0.2, 1.2, 2.2 s; one at 3.2 s would be cut
    ModulateurM10 m(s, {});
    EXPECT_EQ(m.NbTrames(), 3);
    // The length follows the duration, not the frames: 3.3 s × 44100 = 145530 samples.
    EXPECT_EQ(m.NbEchantillons(), 145530);
}

// ---- through the station's reception --------------------------------------

struct CasReception {
    const char* nom;
    TypeM10 type;
    std::int32_t rate;
    bool inverse;
    double ppm;           // transmitter bit rate offset
    bool baudsAjustes;    // the station's bit rate box set to the transmitter's rate
    std::optional<double> snrDb;
    int minOk;            // frames out of kNbTramesReception whose check must pass
};

// Four bursts give four locks, and minOk is counted against this.
constexpr int kNbTramesReception = 4;

void PrintTo(const CasReception& c, std::ostream* os) { *os << c.nom; }

class ReceptionM10Test : public ::testing::TestWithParam<CasReception> {};

TEST_P(ReceptionM10Test, StationLocksChecksAndDecodesTheFrames) {
    const CasReception& c = GetParam();
    const std::string dir = test::TempDir();
    // Station options are given as INI text with CRLF line ends.
    std::string ini = "[Option]\r\nbHeureGPS_PC=1\r\nCorAltitude=0\r\n";
    // For example +1000 ppm sets Bauds to 4807.5 × 1.001 = 4812.3075, written by std::to_string
    // with six decimals.
    if (c.baudsAjustes) ini += "Bauds=" + std::to_string(4807.5 * (1 + c.ppm * 1e-6)) + "\r\n";

    SignalM10 s;
    s.type = c.type;
    s.rate = c.rate;
    s.inverse = c.inverse;
    s.decalagePpm = c.ppm;
    s.snrDb = c.snrDb;
    s.graine = 11;
    s.nbTrames = kNbTramesReception;
    PisteM10 piste;
    // A western starting longitude makes the signed longitude go through its negative path.
    piste.depart.lon = -1.5;
    const std::vector<std::int16_t> v = Echantillons(s, piste);
    const std::string wav = dir + "/m10.wav";
    {
        WavWriter w;
        ASSERT_TRUE(w.Ouvrir(wav, c.rate)) << w.erreur();
        ASSERT_TRUE(w.Ecrire(v.data(), static_cast<std::int32_t>(v.size()))) << w.erreur();
        ASSERT_TRUE(w.Fermer()) << w.erreur();
    }
    // A 44-byte header plus two bytes for each mono 16-bit sample.
    EXPECT_EQ(test::ReadFile(wav).size(), 44 + 2 * v.size());  // canonical header

    test::VueReleves vue;
    ManualClock clock;
    auto station = test::DemarrerStation(vue, clock, dir, ini);
    vue.station = station.get();
    station->options.FichierWav = wav;
    ASSERT_TRUE(station->AnalyseFichierWav());

    // StatCor holds per-lock counts: nbTrame counts locks and NbTramCrcOk counts checks passed.
    // Every burst must lock once, and every passed check must also be counted in NbTramesOk.
    int verrous = 0, verrousOk = 0;
    for (const StatCorEntry& e : station->m10.StatCor) {
        verrous += e.nbTrame;
        verrousOk += e.NbTramCrcOk;
    }
    EXPECT_EQ(verrous, kNbTramesReception);
    EXPECT_GE(station->trames.NbTramesOk, c.minOk);
    EXPECT_EQ(verrousOk, station->trames.NbTramesOk);
    // Values are compared only for noiseless cases where every frame must pass, because then the
    // records line up one for one with the frames sent.
    if (c.minOk == kNbTramesReception && !c.snrDb) {
        // Every decoded record is the frame's telemetry.
        ASSERT_EQ(vue.releves.size(), static_cast<std::size_t>(kNbTramesReception));
        for (int k = 0; k < kNbTramesReception; ++k)
            ComparerReleve(vue.releves[static_cast<std::size_t>(k)], c.type, piste.Trame(k), "frame " + std::to_string(k));
    }
}

// Cases with minOk 0 only require the four locks. The 1000 ppm drift is read correctly only once
// Bauds is adjusted to the transmitter's rate.
const CasReception kCasReception[] = {
    {"M10_44100", TypeM10::M10, 44100, false, 0, false, std::nullopt, kNbTramesReception},
    {"M10_48000", TypeM10::M10, 48000, false, 0, false, std::nullopt, kNbTramesReception},
    {"M2k2_44100_inverse", TypeM10::M2k2, 44100, true, 0, false, std::nullopt, kNbTramesReception},
    {"M10G_48000_inverse", TypeM10::M10G, 48000, true, 0, false, std::nullopt, kNbTramesReception},
    {"M10_96000", TypeM10::M10, 96000, false, 0, false, std::nullopt, kNbTramesReception},
    // A transmitter 0.1 % off: the sync still locks at the nominal bit rate, and the
    // frames read once the bit rate box is set to the transmitter's.
    {"plus_1000ppm_44100", TypeM10::M10, 44100, false, 1000, false, std::nullopt, 0},
    {"moins_1000ppm_48000", TypeM10::M10, 48000, true, -1000, false, std::nullopt, 0},
    {"plus_1000ppm_44100_bauds", TypeM10::M10, 44100, false, 1000, true, std::nullopt, kNbTramesReception},
    {"moins_1000ppm_48000_bauds", TypeM10::M10G, 48000, true, -1000, true, std::nullopt, kNbTramesReception},
    {"snr_12dB", TypeM10::M10, 44100, false, 0, false, 12.0, kNbTramesReception - 1},
};

INSTANTIATE_TEST_SUITE_P(Sim, ReceptionM10Test, ::testing::ValuesIn(kCasReception),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(ReceptionM10, NoiseAloneGivesNoFrame) {
    SignalM10 s;
    s.nbTrames = 0;
    s.duree = 5;
    s.snrDb = 0;
    s.graine = 3;
    const std::vector<std::int16_t> v = Echantillons(s);
    test::RecordingView vue;
    ManualClock clock;
    auto station = test::DemarrerStation(vue, clock, test::TempDir());
    // IniRecTrame is given the rate before any buffer is fed. The noise then arrives in
    // 22050-sample blocks, half a second at 44100, with a shorter last block, as a live capture
    // would deliver it.
    station->IniRecTrame(s.rate);
    for (std::size_t i = 0; i < v.size(); i += 22050)
        station->TraitementBuffer(v.data() + i, static_cast<std::int32_t>(std::min<std::size_t>(22050, v.size() - i)));
    // Pure noise at 0 dB must produce no passed check and nothing shown as decoded.
    EXPECT_EQ(station->trames.NbTramesOk, 0);
    EXPECT_TRUE(vue.decodees.empty());
}

}  // namespace
}  // namespace sondalis
