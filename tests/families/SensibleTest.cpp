// SPDX-License-Identifier: GPL-3.0-or-later
// The sensitive M12 and iMet receivers against their exact siblings on
// simulated flights: noise down to 6 dB, bit rates 1 % off, any amplitude.
// Every frame must come back, never fewer than the exact receiver keeps, and
// nothing whose check fails is handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "FamillesFixture.h"
#include "families/ImetSensible.h"
#include "families/M12Sensible.h"
#include "sim/SimImet.h"
#include "sim/SimM12.h"

namespace sondalis {
namespace {

// Records every hand-over with the slot's frame bytes.
class PuitsOctets : public FamilySink {
public:
    explicit PuitsOctets(FrameStore& store) : store_(store) {}
    bool TraiterTrame() override {
        const TTrame& t = store_.Courante();
        remises.push_back({t.CrcOk, std::vector<std::uint8_t>(t.Octets.begin(), t.Octets.begin() + t.NbOctets),
                           t.EchRef, texte ? *texte : std::string()});
        return t.CrcOk == 1;
    }
    void AffichageAutomatique() override {}
    void AjouterLigne(const std::string&) override {}
    std::string PrefixeTrame() const override { return {}; }

    struct Remise {
        std::uint8_t crcOk;
        std::vector<std::uint8_t> octets;
        std::int32_t echRef;
        std::string texte;  // the iMet line
    };
    const std::string* texte = nullptr;  // where the iMet path leaves its line
    std::vector<Remise> remises;

private:
    FrameStore& store_;
};

constexpr int kNbTrames = 10;

struct Bilan {
    int bonnes = 0;    // frames handed over whose check passed and whose bytes are the ones sent
    int fausses = 0;   // frames handed over as good whose bytes differ from every frame sent
    int mauvaises = 0; // frames handed over whose check failed
};

enum class Mode { Exact, Sensible };

struct Poste {
    Session session;
    FrameStore store;
    PuitsOctets puits{store};
    Options options;
    TDonneesSonde donnees;
    std::string imetTexte;
    Poste() {
        options.AffAutomScope = false;
        puits.texte = &imetTexte;
    }
};

template <typename Modulateur>
std::vector<std::int16_t> Echantillons(Modulateur& m) {
    std::vector<std::int16_t> v(static_cast<std::size_t>(m.NbEchantillons()));
    std::size_t i = 0;
    while (const std::int32_t n = m.Generer(v.data() + i, static_cast<std::int32_t>(std::min<std::size_t>(65536, v.size() - i))))
        i += static_cast<std::size_t>(n);
    v.resize(i);
    return v;
}

Bilan BilanM12(const std::vector<std::int16_t>& x, const std::vector<TrameM12>& envoyees, Mode mode, bool inverse) {
    auto p = std::make_unique<Poste>();
    p->options.bInvM12 = inverse;
    const long double echParBit = 44100 / 4800.0L;
    if (mode == Mode::Exact) {
        M12Path m12{p->session, p->store, p->puits, p->options};
        m12.EchParBit = echParBit;
        m12.Reset();
        for (const std::int16_t s : x) m12.M12Echantillon(s);
    } else {
        M12Sensible m12{p->session, p->store, p->puits, p->options};
        m12.Demarrer(echParBit);
        EXPECT_EQ(m12.Bloc(x.data(), static_cast<std::int32_t>(x.size())), static_cast<std::int32_t>(x.size()));
    }
    Bilan b;
    for (const auto& r : p->puits.remises) {
        if (!r.crcOk) {
            ++b.mauvaises;
            continue;
        }
        const std::vector<std::uint8_t> trame(r.octets.begin() + r.echRef, r.octets.end());
        const bool envoyee = std::any_of(envoyees.begin(), envoyees.end(), [&](const TrameM12& e) {
            return std::equal(e.begin(), e.end(), trame.begin(), trame.end());
        });
        ++(envoyee ? b.bonnes : b.fausses);
    }
    return b;
}

Bilan BilanImet(const std::vector<std::int16_t>& x, const std::vector<PaquetImet>& envoyes, Mode mode, bool inverse) {
    auto p = std::make_unique<Poste>();
    p->options.bInvImet = inverse;
    const long double echParBit = 44100 / 2400.0L;
    if (mode == Mode::Exact) {
        ImetPath imet{p->session, p->store, p->puits, p->options, p->donnees, p->imetTexte};
        imet.ImetIni();
        imet.Demarrer(echParBit);
        for (const std::int16_t s : x) imet.ImetEchantillon(s);
    } else {
        ImetSensible imet{p->session, p->store, p->puits, p->options, p->donnees, p->imetTexte};
        imet.Demarrer(echParBit);
        EXPECT_EQ(imet.Bloc(x.data(), static_cast<std::int32_t>(x.size())), static_cast<std::int32_t>(x.size()));
    }
    // The line of every packet sent, as the exact decoder makes it.
    std::vector<std::string> lignes;
    for (const PaquetImet& e : envoyes) {
        auto q = std::make_unique<Poste>();
        ImetPath decodeur{q->session, q->store, q->puits, q->options, q->donnees, q->imetTexte};
        std::copy(e.begin(), e.end(), decodeur.Paquet().begin());
        lignes.push_back(decodeur.ImetDecodeTrame(kImetOctetsPaquet));
    }
    Bilan b;
    for (const auto& r : p->puits.remises) {
        if (!r.crcOk) {
            ++b.mauvaises;
            continue;
        }
        const bool envoye = std::find(lignes.begin(), lignes.end(), r.texte) != lignes.end();
        ++(envoye ? b.bonnes : b.fausses);
    }
    return b;
}

// ---- the sweep ---------------------------------------------------------------

enum class Famille { M12, Imet };

struct CasSensible {
    const char* nom;
    Famille famille;
    std::optional<double> snrDb;  // whole band, before the receiver's 6 kHz low-pass
    double decalagePpm = 0;       // bit rate offset of the transmitter
    double amplitude = 8000;
    bool inverse = false;         // the receiver's polarity flipped, and the family's inversion option set
    double continu = 0;           // DC offset, sample units
    double passeHaut = 0;         // the sound input's AC coupling, Hz
    int minBonnes = kNbTrames;    // frames of kNbTrames the sensitive receiver must keep
};

void PrintTo(const CasSensible& c, std::ostream* os) { *os << c.nom; }

class SensibleTest : public ::testing::TestWithParam<CasSensible> {};

TEST_P(SensibleTest, KeepsEveryFrameAndNoBadOne) {
    const CasSensible& c = GetParam();
    Canal canal;
    canal.passeBas = 6000;
    canal.snrDb = c.snrDb;
    canal.amplitude = c.amplitude;
    canal.inverse = c.inverse;
    canal.decalage = c.continu;
    canal.passeHaut = c.passeHaut;
    canal.graine = 11;
    Bilan exact, sensible;
    if (c.famille == Famille::M12) {
        SignalM12 s;
        s.canal = canal;
        s.decalagePpm = c.decalagePpm;
        s.nbTrames = kNbTrames;
        ModulateurM12 m(s, PisteM12{});
        std::vector<TrameM12> envoyees;
        for (int k = 0; k < m.NbTrames(); ++k) envoyees.push_back(m.Trame(k));
        const std::vector<std::int16_t> x = Echantillons(m);
        exact = BilanM12(x, envoyees, Mode::Exact, c.inverse);
        sensible = BilanM12(x, envoyees, Mode::Sensible, c.inverse);
    } else {
        SignalImet s;
        s.canal = canal;
        s.decalagePpm = c.decalagePpm;
        s.nbTrames = kNbTrames;
        ModulateurImet m(s, PisteImet{});
        std::vector<PaquetImet> envoyes;
        for (int k = 0; k < m.NbTrames(); ++k) envoyes.push_back(m.Trame(k));
        const std::vector<std::int16_t> x = Echantillons(m);
        exact = BilanImet(x, envoyes, Mode::Exact, c.inverse);
        sensible = BilanImet(x, envoyes, Mode::Sensible, c.inverse);
    }
    RecordProperty("exact", exact.bonnes);
    RecordProperty("sensible", sensible.bonnes);
    EXPECT_GE(sensible.bonnes, c.minBonnes);
    EXPECT_GE(sensible.bonnes, exact.bonnes);
    EXPECT_EQ(sensible.fausses, 0);
    EXPECT_EQ(sensible.mauvaises, 0);
}

// At 6 dB an iMet bit is lost about once in 10^5 even to an ideal coherent
// receiver (the two tones are orthogonal over a bit: error Q(sqrt(Eb/N0)),
// Eb/N0 = 12.6 dB there), so about one packet of 1950 bits in 50; its XOR
// check byte cannot tell which bit to mend, so such a packet is dropped.
const CasSensible kCas[] = {
    {.nom = "m12_clean", .famille = Famille::M12, .snrDb = std::nullopt},
    {.nom = "m12_14dB", .famille = Famille::M12, .snrDb = 14.0},
    {.nom = "m12_10dB", .famille = Famille::M12, .snrDb = 10.0},
    {.nom = "m12_6dB", .famille = Famille::M12, .snrDb = 6.0},
    // Below the figure: the first frame after the idle start is read
    // as well as the later ones (the low level starts as the idle level's
    // mirror, and noise on the idle line does not drag it up).
    {.nom = "m12_4dB", .famille = Famille::M12, .snrDb = 4.0},
    {.nom = "m12_6dB_fast", .famille = Famille::M12, .snrDb = 6.0, .decalagePpm = 10000},
    {.nom = "m12_6dB_slow", .famille = Famille::M12, .snrDb = 6.0, .decalagePpm = -10000},
    {.nom = "m12_6dB_amp500", .famille = Famille::M12, .snrDb = 6.0, .amplitude = 500},
    {.nom = "m12_6dB_amp30000", .famille = Famille::M12, .snrDb = 6.0, .amplitude = 30000},
    {.nom = "m12_clean_amp500", .famille = Famille::M12, .snrDb = std::nullopt, .amplitude = 500},
    {.nom = "m12_6dB_inverse", .famille = Famille::M12, .snrDb = 6.0, .inverse = true},
    {.nom = "m12_6dB_dc", .famille = Famille::M12, .snrDb = 6.0, .continu = 4000},
    // Behind a sound card's AC coupling the idle line sinks toward zero
    // between frames: the levels follow it (once they held, no frame came
    // through). The first frames of the session still go to learning them.
    {.nom = "m12_6dB_ac5Hz", .famille = Famille::M12, .snrDb = 6.0, .passeHaut = 5, .minBonnes = kNbTrames - 3},
    // At 20 Hz the baseline drifts inside a frame too: both levels follow it.
    {.nom = "m12_10dB_ac20Hz", .famille = Famille::M12, .snrDb = 10.0, .passeHaut = 20, .minBonnes = kNbTrames - 3},
    {.nom = "imet_clean", .famille = Famille::Imet, .snrDb = std::nullopt},
    {.nom = "imet_12dB", .famille = Famille::Imet, .snrDb = 12.0},
    {.nom = "imet_8dB", .famille = Famille::Imet, .snrDb = 8.0},
    {.nom = "imet_6dB", .famille = Famille::Imet, .snrDb = 6.0, .minBonnes = kNbTrames - 1},
    {.nom = "imet_6dB_fast", .famille = Famille::Imet, .snrDb = 6.0, .decalagePpm = 10000, .minBonnes = kNbTrames - 1},
    {.nom = "imet_6dB_slow", .famille = Famille::Imet, .snrDb = 6.0, .decalagePpm = -10000, .minBonnes = kNbTrames - 1},
    {.nom = "imet_6dB_amp500", .famille = Famille::Imet, .snrDb = 6.0, .amplitude = 500, .minBonnes = kNbTrames - 1},
    {.nom = "imet_8dB_inverse", .famille = Famille::Imet, .snrDb = 8.0, .inverse = true},
    {.nom = "imet_8dB_dc", .famille = Famille::Imet, .snrDb = 8.0, .continu = 4000},
    {.nom = "imet_8dB_ac20Hz", .famille = Famille::Imet, .snrDb = 8.0, .passeHaut = 20},
};

INSTANTIATE_TEST_SUITE_P(Sim, SensibleTest, ::testing::ValuesIn(kCas),
                         [](const auto& info) { return std::string(info.param.nom); });

// ---- M12: one uncertain bit mended ------------------------------------------

// One frame as asynchronous serial at 4800 bit/s after three 0xAA, idle high
// around it; one data bit of the frame sent at another level.
std::vector<std::int16_t> LigneM12(const TrameM12& trame, int octet, int bit, double niveau) {
    std::vector<double> bits(400, 1);
    for (int i = 0; i < 3 + kOctetsTrameM12; ++i) {
        const std::uint8_t b = i < 3 ? 0xAA : trame[static_cast<std::size_t>(i - 3)];
        bits.push_back(-1);
        for (int k = 0; k < 8; ++k)
            bits.push_back(i - 3 == octet && k == bit ? niveau : ((b >> k) & 1) ? 1 : -1);
        bits.push_back(1);
    }
    bits.insert(bits.end(), 400, 1);
    std::vector<std::int16_t> x;
    const double echParBit = 44100 / 4800.0;
    for (double i = 0; (i + 0.5) / echParBit < static_cast<double>(bits.size()); i += 1)
        x.push_back(static_cast<std::int16_t>(8000 * bits[static_cast<std::size_t>((i + 0.5) / echParBit)]));
    return x;
}

// A bit read just across the level is the first one tried when the CRC fails;
// a bit read wrong with confidence is not, and the frame is dropped.
TEST(SensibleM12, MendsOneUncertainBitOnly) {
    const TrameM12 trame = ConstruireTrameM12(TelemetrieM12{});
    int bit = 0;
    while (!((trame[5] >> bit) & 1)) ++bit;  // a 1 bit of the latitude
    for (const auto& [niveau, bonnes] : {std::pair{1.0, 1}, std::pair{-0.1, 1}, std::pair{-1.0, 0}}) {
        SCOPED_TRACE(niveau);
        const Bilan b = BilanM12(LigneM12(trame, 5, bit, niveau), {trame}, Mode::Sensible, false);
        EXPECT_EQ(b.bonnes, bonnes);
        EXPECT_EQ(b.fausses + b.mauvaises, 0);
    }
}

// ---- the iMet 0x10 twins ------------------------------------------------------

// The tone of one packet sent as the given bytes, between gaps of long cycles:
// each cycle a full sine from an upward zero crossing, n half-bits long.
std::vector<std::int16_t> ToneImet(const std::vector<std::uint8_t>& octets) {
    std::vector<int> cycles(40, 4);
    for (const std::uint8_t b : octets) {
        for (int i = 0; i < 8; ++i) {
            if ((b >> i) & 1) {
                cycles.push_back(1);
                cycles.push_back(1);
            } else {
                cycles.push_back(2);
            }
        }
        cycles.push_back(4);
    }
    cycles.insert(cycles.end(), 20, 4);
    // A first bit after the gap: the exact receiver hands a packet over on it.
    cycles.insert(cycles.end(), {1, 1, 2, 2, 4, 4, 4});
    std::vector<std::int16_t> x;
    const double demiBit = 44100 / 4800.0;
    double debut = 0;
    for (const int c : cycles) {
        const double longueur = c * demiBit;
        for (auto i = static_cast<double>(x.size()); i + 0.5 < debut + longueur; i += 1)
            x.push_back(static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * (i + 0.5 - debut) / longueur))));
        debut += longueur;
    }
    return x;
}

// The transmitter sends every 0x10 of the data part twice. A lone one there
// is a line error that the check byte cannot see (it leaves the 0x10 bytes
// out): the sensitive receiver drops such a packet, where the exact one takes
// the 0x10 as a byte. Two 0x10 data bytes in a row (four on the air) stay two.
// A packet whose fields fail their range checks is dropped too, not handed
// over as a bad frame.
TEST(SensibleImet, ZeroTenTwinsAndRanges) {
    struct Cas {
        const char* nom;
        std::uint16_t numero;      // frame number of the packet
        int solitaire;             // a 0x00 byte of the data part sent as a lone 0x10 (-1: none)
        long double altitude;           // m
        int exactBonnes, exactFausses, exactMauvaises;  // what the exact receiver makes of it
        bool sensibleBon;
    };
    const Cas cas[] = {
        {"plain", 7, -1, 1000, 1, 0, 0, true},
        {"lone_0x10_in_the_frame_number", 7, 9, 1000, 0, 1, 0, false},
        {"two_0x10_data_bytes", 0x1010, -1, 1000, 0, 0, 1, true},
        // The check byte matches, a field does not pass its range check.
        {"altitude_out_of_range", 7, -1, 60000, 0, 0, 1, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        TelemetrieImet t;
        t.numero = c.numero;
        t.alt = c.altitude;
        const PaquetImet p = ConstruirePaquetImet(t);
        std::vector<std::uint8_t> air = OctetsEmisImet(p);
        if (c.solitaire >= 0) {
            ASSERT_EQ(p[static_cast<std::size_t>(c.solitaire)], 0x00);
            // Where the byte lies on the air: after the twins that precede it.
            const auto avant = std::count(p.begin() + 8, p.begin() + c.solitaire, std::uint8_t{0x10});
            air[static_cast<std::size_t>(c.solitaire + avant)] = 0x10;
        }
        const std::vector<std::int16_t> x = ToneImet(air);
        const std::vector<PaquetImet> envoye = {p};
        const Bilan e = BilanImet(x, envoye, Mode::Exact, false);
        EXPECT_EQ(e.bonnes, c.exactBonnes);
        EXPECT_EQ(e.fausses, c.exactFausses);
        EXPECT_EQ(e.mauvaises, c.exactMauvaises);
        const Bilan b = BilanImet(x, envoye, Mode::Sensible, false);
        EXPECT_EQ(b.bonnes, c.sensibleBon ? 1 : 0);
        EXPECT_EQ(b.fausses + b.mauvaises, 0);
    }
}

// A slot that fills without a hand-over is reused and keeps the packet's
// start time, also past 2^31 samples into a session (a long recording).
TEST(SensibleImet, ReusedSlotKeepsAStartTimePast31Bits) {
    std::vector<std::int16_t> x = ToneImet({0x69, 0x69, 0x69});
    x.resize(x.size() + kEchMax + 1000, 0);
    for (const Mode mode : {Mode::Exact, Mode::Sensible}) {
        auto p = std::make_unique<Poste>();
        constexpr std::int64_t kDebutSession = 3'000'000'000;
        p->session.EchSession = kDebutSession;
        if (mode == Mode::Exact) {
            ImetPath imet{p->session, p->store, p->puits, p->options, p->donnees, p->imetTexte};
            imet.ImetIni();
            imet.Demarrer(44100 / 2400.0L);
            for (const std::int16_t v : x) imet.ImetEchantillon(v);
        } else {
            ImetSensible imet{p->session, p->store, p->puits, p->options, p->donnees, p->imetTexte};
            imet.Demarrer(44100 / 2400.0L);
            imet.Bloc(x.data(), static_cast<std::int32_t>(x.size()));
        }
        const TTrame& t = p->store.Courante();
        EXPECT_TRUE(p->puits.remises.empty());
        EXPECT_EQ(t.Rebouclage, 1);
        // The last packet start: the first bit after the gap that follows the bytes.
        EXPECT_GT(t.EchDebut, kDebutSession + 2000) << (mode == Mode::Exact ? "exact" : "sensible");
        EXPECT_LT(t.EchDebut, kDebutSession + 3000) << (mode == Mode::Exact ? "exact" : "sensible");
    }
}

// Noise alone, loud or faint: the sensitive receivers find bytes in it all
// the time, and must hand over nothing.
// At the edge of reception a packet with two wrong bits in one column passes
// the XOR check byte; these flights, near the 10 % point, each held such a
// packet. Its bits are too unsure for so weak a check: it must be dropped.
TEST(SensibleImet, NoWrongPacketPassesTheCheckByteAtTheEdge) {
    struct Vol {
        std::uint64_t graine;
        double ebN0Db;
        int nbTrames;
    };
    for (const Vol v : {Vol{4005, 8, 60}, Vol{4006, 9, 200}, Vol{4007, 10, 60}}) {
        SCOPED_TRACE(v.graine);
        SignalImet s;
        s.canal.passeBas = 6000;
        s.canal.graine = v.graine;
        s.canal.snrDb = SnrDepuisEbN0(v.ebN0Db, 2400, 44100, 0.5);
        s.nbTrames = v.nbTrames;
        ModulateurImet m(s, PisteImet{});
        std::vector<PaquetImet> envoyes;
        for (int k = 0; k < m.NbTrames(); ++k) envoyes.push_back(m.Trame(k));
        const Bilan b = BilanImet(Echantillons(m), envoyes, Mode::Sensible, false);
        EXPECT_EQ(b.fausses, 0);
        EXPECT_EQ(b.mauvaises, 0);
    }
}

TEST(SensibleBruit, NoiseAloneHandsOverNothing) {
    for (const double amplitude : {8000.0, 50.0}) {
        Canal canal;
        canal.passeBas = 6000;
        canal.snrDb = 0;
        canal.amplitude = amplitude;
        canal.graine = 5;
        CanalSim bruit(canal);
        std::vector<std::int16_t> x(60 * 44100);
        for (std::int16_t& v : x) v = bruit.Sortie(0);
        for (const Bilan& b : {BilanM12(x, {}, Mode::Sensible, false), BilanImet(x, {}, Mode::Sensible, false)}) {
            EXPECT_EQ(b.fausses, 0) << amplitude;
            EXPECT_EQ(b.mauvaises, 0) << amplitude;
        }
    }
}

}  // namespace
}  // namespace sondalis
