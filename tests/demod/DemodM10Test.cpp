// SPDX-License-Identifier: GPL-3.0-or-later
// The M10 demodulator fed with simulated signals, sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <utility>

#include "TestSupport.h"
#include "app/Station.h"
#include "sim/SimM10.h"
#include "util/Format.h"

namespace sondalis {
namespace {

// Runs the M10 modulator over the whole signal in one Generer call into a buffer sized from
// NbEchantillons, so every test feeds exactly the samples the simulator produced for that signal
// and track.
std::vector<std::int16_t> Signal(SignalM10 s, const PisteM10& piste = {}) {
    ModulateurM10 m(s, piste);
    std::vector<std::int16_t> v(static_cast<std::size_t>(m.NbEchantillons()));
    m.Generer(v.data(), static_cast<std::int32_t>(v.size()));
    return v;
}

class DemodM10Test : public ::testing::Test {
protected:
    // Each call builds a new Station over a freshly written ini, so a test can call it twice and
    // start the second run from clean state; FormShow has to follow construction because it is
    // what reads the options file.
    void Ouvrir(const std::string& ini = "") {
        const std::string dir = test::TempDir();
        test::WriteFile(dir + "/Sondalis.ina", "[Option]\nbHeureGPS_PC=1\n" + ini);
        station = std::make_unique<Station>(view, clock);
        station->FormShow(dir + "/Sondalis.ina");
    }
    // IniRecTrame restarts the session at the given rate before any sample arrives; the last block
    // takes what remains, so 100000 samples in blocks of 22050 go in as four full blocks and one
    // of 11800.
    void Alimenter(const std::vector<std::int16_t>& v, std::int32_t rate = 44100, std::size_t bloc = 22050) {
        station->IniRecTrame(rate);
        for (std::size_t i = 0; i < v.size(); i += bloc)
            station->TraitementBuffer(v.data() + i, static_cast<std::int32_t>(std::min(bloc, v.size() - i)));
    }
    // Sums nbTrame over every correlation statistics entry, which gives the number of locks since
    // the session started, including locks whose frame was later rejected or abandoned.
    int Verrous() const {
        int n = 0;
        for (const auto& e : station->m10.StatCor) n += e.nbTrame;
        return n;
    }
    test::RecordingView view;
    ManualClock clock;
    // Replaced by every Ouvrir; tests reach the demodulator, store and session through it.
    std::unique_ptr<Station> station;
};

TEST_F(DemodM10Test, RunningSumsGiveTheCorrelationOfTheWindowItself) {
    // Every correlation traced during the sync search equals the walk over the
    // window of samples stored up to that point.
    for (std::int32_t rate : {44100, 48000, 22050}) {
        // A fresh station for each rate, so no state from the previous rate leaks into the
        // comparison.
        Ouvrir();
        SignalM10 s;
        s.rate = rate;
        s.nbTrames = 2;
        s.snrDb = 4;
        // Only the 48 kHz run is inverted, so both correlation signs are checked.
        s.inverse = rate == 48000;
        const std::vector<std::int16_t> v = Signal(s);
        station->IniRecTrame(rate);
        int comparees = 0;
        for (std::int16_t x : v) {
            // Fetched again for each sample because a handed-over frame moves the current slot.
            TTrame& t = station->trames.Courante();
            std::int32_t attendu = 0;
            // State 2 is the sync search, the only state in which a correlation is written into
            // Trace.
            const bool recherche = station->m10.Etat() == 2;
            const std::int32_t n = t.NbEch;
            if (recherche) {
                // The sample is put where the demodulator will store it before the reference
                // correlation is taken, so CorrelSynchro sees the same window the demodulator will
                // see; the demodulator then writes the same value there.
                t.Echantillons[static_cast<std::size_t>(n)] = x;  // where the demodulator stores it
                attendu = station->m10.CorrelSynchro(t);
            }
            station->TraitementBuffer(&x, 1);
            // If the search gave up on this sample the slot was cleared and Trace holds no value
            // to compare, so only samples after which the state is not 0 are checked.
            if (recherche && station->m10.Etat() != 0) {
                ASSERT_EQ(station->trames.Courante().Trace[static_cast<std::size_t>(n)], attendu) << rate << " " << n;
                ++comparees;
            }
        }
        // At least 500 compared samples per rate, so the test cannot pass by never reaching the
        // search.
        EXPECT_GT(comparees, 500) << rate;
    }
}

TEST_F(DemodM10Test, SameFramesWhateverTheBufferBoundaries) {
    SignalM10 s;
    s.nbTrames = 6;
    s.snrDb = 9;
    s.graine = 5;
    const std::vector<std::int16_t> v = Signal(s);
    Ouvrir();
    // One large block first, whose result is the reference for the randomly split runs below.
    Alimenter(v, 44100, 100000);  // the WAV analysis' blocks
    struct Releve {
        std::int32_t ok, trames, cor;
        std::int64_t debut;
        std::array<std::uint8_t, kOctetsMax> octets;
    };
    // Counters of the store plus the correlation, start sample and bytes of slot 1, which are
    // enough to see any divergence caused by block boundaries.
    auto releve = [&] {
        return Releve{station->trames.NbTramesOk, station->trames.NbTrames, station->trames[1].Cor,
                      station->trames[1].EchDebut, station->trames[1].Octets};
    };
    const Releve entier = releve();
    EXPECT_GE(entier.trames, 5);
    std::mt19937 alea(3);
    for (int essai = 0; essai < 3; ++essai) {
        // Restarts the session before each split run so the counters start from zero like the
        // first run.
        station->IniRecTrame(44100);
        for (std::size_t i = 0; i < v.size();) {
            // Block lengths from 1 to 5000 samples, cut at the end of the signal; alea() % 5000 ==
            // 4999 gives a 5000-sample block.
            const std::size_t n = std::min<std::size_t>(1 + alea() % 5000, v.size() - i);
            station->TraitementBuffer(v.data() + i, static_cast<std::int32_t>(n));
            i += n;
        }
        const Releve morceaux = releve();
        EXPECT_EQ(morceaux.ok, entier.ok);
        EXPECT_EQ(morceaux.trames, entier.trames);
        EXPECT_EQ(morceaux.cor, entier.cor);
        EXPECT_EQ(morceaux.debut, entier.debut);
        EXPECT_EQ(morceaux.octets, entier.octets);
    }
}

// The demodulator written the plain way, one sample at a time in extended
// precision, as the reference the block entry must match sample for sample.
// It keeps every frame it hands over.
struct ReferenceM10 {
    // Mirrors the slot fields that the comparison reads: debut is the session sample at which the
    // sync search began, cor the correlation of largest magnitude with its sign, fin the sample
    // count when the last byte was read, and marques, octets and positions are kept only as far as
    // they were filled.
    struct Trame {
        std::int64_t debut = 0;
        std::int32_t cor = 0, nbEch = 0, fin = 0;
        std::vector<std::int16_t> ech;
        std::vector<std::int32_t> trace;
        std::vector<TMarque> marques;
        std::vector<std::uint8_t> octets;
        std::vector<std::int32_t> positions;
    };

    // nominal is the expected spacing between preamble crossings, two bits, and W the correlation
    // window, sixteen bits; at 44100 Hz and 4807.5 bauds epb is about 9.173, giving nominal 18 and
    // W 147. Both stay fixed for the object's life even when epb is later changed.
    explicit ReferenceM10(long double echParBit) : epb(echParBit) {
        nominal = static_cast<std::int32_t>(std::nearbyintl(2 * epb));
        W = static_cast<std::int32_t>(std::nearbyintl(16 * epb));
        // One bit-length period of a sine reduced to its sign, +1 then -1, with at most 51
        // entries; at epb 9.173 entries 0 to 4 are +1 and 5 to 9 are -1.
        for (int i = 0; i <= 50 && i <= epb; ++i) filtre[static_cast<std::size_t>(i)] = std::sin(2 * 3.141592653589793238462643383279502884L * i / epb) >= 0 ? 1 : -1;
        // Vider sizes both arrays to kEchMax + 1 so every index the states below use stays in
        // range.
        Vider();
    }
    void Vider() {
        t = Trame{};
        t.ech.assign(kEchMax + 1, 0);
        t.trace.assign(kEchMax + 1, 0);
    }
    // Correlates the window starting W + 1 samples before nbEch against a 32-chip sign pattern,
    // one chip per half bit, taken MSB first from the constant. Chip ends fall on fractional
    // sample positions; the do-while gives each chip at least one sample. The result is round(100
    // * sum / norm), between -100 and 100, and 0 when the window is all zeros. State 2 is entered
    // only once nbEch exceeds W, so s0 is never negative.
    std::int32_t Correl() const {
        const std::int32_t s0 = t.nbEch - W - 1;
        std::int32_t i = s0;
        long double sum = 0, norm = 0;
        for (int k = 0; k < 32; ++k) {
            const int signe = ((0xCCCCA64Cu >> (31 - k)) & 1u) ? 1 : -1;
            const long double e = s0 + 0.5L * epb * (k + 1);
            do {
                const long double x = t.ech[static_cast<std::size_t>(i)];
                sum += signe * x;
                norm += std::fabs(x);
                ++i;
            } while (i < e);
        }
        return norm == 0 ? 0 : static_cast<std::int32_t>(std::nearbyintl(100 * sum / norm));
    }
    // One sample through the state machine: 0 hunts the preamble, 1 fills the first window, 2
    // searches the sync word, 3 reads bits, 4 hands the frame over. ech counts every sample in
    // every state, including those on which a state gives up.
    void Echantillon(std::int32_t x) {
        switch (etat) {
            case 0:
                s0 = x < 0;
                // A falling crossing is confirmed by two negative samples after a non-negative
                // one; d is the number of samples since the previous confirmed crossing.
                if (s0 && s1 && !s2) {
                    const std::int64_t d = ech - derniere;
                    // Accepts spacings within one sample of nominal: with nominal 18, 17 to 19
                    // count and anything else resets the run, so eight good spacings in a row are
                    // needed to start the window.
                    if (d > nominal - 2 && d < nominal + 2) {
                        if (++run >= 8) {
                            etat = 1;
                            t.cor = 0;
                            verrou = 0;
                        }
                    } else {
                        run = 0;
                    }
                    derniere = ech;
                }
                s2 = s1;
                s1 = s0;
                break;
            case 1:
                t.ech[static_cast<std::size_t>(t.nbEch++)] = static_cast<std::int16_t>(x);
                // The window holds W + 1 samples when the search starts, and debut is the session
                // index of the sample that completed it.
                if (t.nbEch > W) {
                    t.debut = ech;
                    etat = 2;
                }
                break;
            case 2: {
                // The new sample is stored at nbEch before correlating, and nbEch is only advanced
                // after the length check, so an abandoned search never writes its last trace
                // value.
                t.ech[static_cast<std::size_t>(t.nbEch)] = static_cast<std::int16_t>(x);
                const std::int32_t c = Correl();
                if (std::abs(c) > std::abs(t.cor)) t.cor = c;
                // Gives up after 2880 stored samples without a lock, clearing the frame and going
                // back to the preamble hunt.
                if (t.nbEch >= 2880) {
                    Vider();
                    etat = 0;
                    break;
                }
                t.trace[static_cast<std::size_t>(t.nbEch++)] = c;
                // verrou only advances once the peak magnitude reaches 85, and since the peak
                // never decreases this locks half a bit after the threshold was first met: at epb
                // 9.173 on the fifth such sample. The peak's sign sets the starting polarity.
                if (std::abs(t.cor) >= 85 && ++verrou > 0.5L * epb) {
                    derniere = ech;
                    etat = 3;
                    verrous += 1;
                    polarite = t.cor >= 0 ? 1 : -1;
                    octet = 0;
                    bit = nbOctets = 0;
                    accu = 0;
                    dansBit = depuis = 0;
                }
                break;
            }
            case 3: {
                // The end of the next bit is computed from the total bit count times epb rather
                // than summed, so fractional bit lengths do not drift; at epb 9.173 the first bit
                // closes when depuis reaches 10 and the second at 19. epb is read on each sample,
                // so a rate change applies from the next bit end on.
                const long double seuil = (8 * nbOctets + bit + 1) * epb;
                if (t.nbEch >= kEchMax) {
                    Vider();
                    etat = 0;
                    break;
                }
                const std::int32_t p = t.nbEch;
                t.ech[static_cast<std::size_t>(t.nbEch++)] = static_cast<std::int16_t>(x);
                // Samples beyond the 51st of a bit are counted but not filtered, which keeps the
                // filter index inside its table however long a bit is.
                if (dansBit <= 50) accu += filtre[static_cast<std::size_t>(dansBit)] * x;
                ++dansBit;
                if (++depuis < seuil) break;
                octet = static_cast<std::uint8_t>(octet << 1);
                accu *= polarite;
                // After applying the polarity a negative sum gives a 1 and keeps the polarity, a
                // non-negative sum gives a 0 and flips it; the marker takes the last sample of the
                // bit, its character and -accu as the soft value.
                const char car = accu < 0 ? '1' : '0';
                if (accu < 0)
                    octet |= 1;
                else
                    polarite = -polarite;
                t.marques.push_back({p, car, -accu});
                accu = 0;
                dansBit = 0;
                // Bits enter each byte MSB first, and the byte's position is that of its eighth
                // bit.
                if (++bit == 8) {
                    t.octets.push_back(octet);
                    t.positions.push_back(p);
                    ++nbOctets;
                    octet = 0;
                    bit = 0;
                }
                // After 101 bytes, steps back from the end by at most nominal + 1 samples looking
                // for the last sign change against the final sample, and marks that point and the
                // first bit's position with 10 in the trace.
                if (nbOctets == 101) {
                    t.fin = t.nbEch;
                    std::int32_t k = 0;
                    for (int m = 0; m < nominal + 1; ++m) {
                        if (t.ech[static_cast<std::size_t>(t.nbEch - k)] * x < 0) break;
                        ++k;
                    }
                    t.trace[static_cast<std::size_t>(t.nbEch - k)] = 10;
                    t.trace[static_cast<std::size_t>(t.marques[0].position)] = 10;
                    etat = 4;
                }
                break;
            }
            // The frame is handed over on the sample after the last byte; that sample is counted
            // in ech but not stored.
            case 4:
                trames.push_back(t);
                Vider();
                etat = 0;
                break;
        }
        ++ech;
    }

    // Public so a test can change the bit length mid-run, as the station's rate box does, while
    // nominal, W and filtre keep the values computed at construction.
    long double epb;
    std::int32_t nominal, W;
    std::array<int, 51> filtre{};
    std::int32_t etat = 0;
    std::int64_t ech = 0, derniere = 0;
    bool s0 = false, s1 = false, s2 = false;
    std::int32_t run = 0, verrou = 0, polarite = 1, bit = 0, nbOctets = 0, dansBit = 0, depuis = 0;
    std::uint8_t octet = 0;
    long double accu = 0;
    Trame t;
    std::vector<Trame> trames;
    // Counts every lock, including frames later abandoned, to match the station's correlation
    // statistics.
    std::int32_t verrous = 0;
};

// Keeps a copy of every frame the station is handed (the slot at IndexTrame when
// the frame processing runs its events).
class VueReleve : public test::RecordingView {
public:
    // Runs while the station hands a frame over, so the slot at IndexTrame is the frame just
    // finished; marker, byte and position lists are cut at their counts while samples and trace
    // are copied whole.
    void TraiterEvenements() override {
        const TTrame& s = std::as_const(station->trames)[station->trames.IndexTrame];
        ReferenceM10::Trame r;
        r.debut = s.EchDebut;
        r.cor = s.Cor;
        r.nbEch = s.NbEch;
        r.fin = s.EchFin;
        r.ech.assign(s.Echantillons.begin(), s.Echantillons.end());
        r.trace.assign(s.Trace.begin(), s.Trace.end());
        r.marques.assign(s.Marques.begin(), s.Marques.begin() + s.NbBits);
        r.octets.assign(s.Octets.begin(), s.Octets.begin() + s.NbOctets);
        r.positions.assign(s.PosOctets.begin(), s.PosOctets.begin() + s.NbOctets);
        trames.push_back(std::move(r));
    }
    // Must point at the station before the first frame is handed over, since TraiterEvenements
    // reads through it.
    Station* station = nullptr;
    std::vector<ReferenceM10::Trame> trames;
};

TEST_F(DemodM10Test, BlocksSplitAnywhereGiveWhatThePlainDemodulatorGives) {
    // A flight fed in blocks split at random: every frame handed over, every
    // lock and the session count are those of the plain per-sample demodulator.
    struct Cas {
        const char* nom;
        std::int32_t rate;
        std::optional<double> snrDb;
        bool inverse;
        bool changeBauds;  // the bit-rate box changes in the middle of a frame
    };
    const Cas cas[] = {{"propre", 44100, std::nullopt, false, false},
                       {"bruit inverse", 44100, 6.0, true, false},
                       {"48 kHz", 48000, 10.0, false, false},
                       {"bauds changes", 44100, std::nullopt, false, true}};
    // One ini file serves every case; each case builds its own view and station over it.
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\nbHeureGPS_PC=1\n");
    for (const Cas& c : cas) {
        SignalM10 s;
        s.rate = c.rate;
        s.nbTrames = 4;
        s.snrDb = c.snrDb;
        s.inverse = c.inverse;
        s.graine = 11;
        const std::vector<std::int16_t> v = Signal(s);
        // A third of the signal plus 1000 samples, which the case expects to fall inside a frame's
        // bits.
        const std::size_t changement = v.size() / 3 + 1000;

        VueReleve vue;
        ManualClock horloge;
        Station st(vue, horloge);
        vue.station = &st;
        st.FormShow(dir + "/Sondalis.ina");
        st.IniRecTrame(c.rate);
        // The reference starts at the nominal rate with the same samples-per-bit as the station at
        // session start.
        ReferenceM10 ref(c.rate / 4807.5L);

        std::mt19937 alea(7);
        for (std::size_t i = 0; i < v.size();) {
            std::size_t n = std::min<std::size_t>(1 + alea() % 3000, v.size() - i);
            // Blocks are cut so that one ends exactly at the change point, making station and
            // reference change rate after the same sample.
            if (c.changeBauds && i < changement) n = std::min(n, changement - i);
            for (std::size_t k = i; k < i + n; ++k) ref.Echantillon(v[k]);
            // Goes straight to the M10 block entry, so the comparison covers only the demodulator.
            st.m10.Bloc(v.data() + i, static_cast<std::int32_t>(n));
            i += n;
            if (c.changeBauds && i == changement) {
                ASSERT_TRUE(st.Bauds1Change("4700"));
                // Only epb changes in the reference, matching the station, whose nominal interval
                // and window wait for the next session.
                ref.epb = c.rate / 4700.0L;
            }
        }
        EXPECT_GE(st.trames.NbTrames, 1) << c.nom;
        // Every sample, including those consumed at hand-over, is counted by both sides.
        EXPECT_EQ(st.session.EchSession, ref.ech) << c.nom;
        EXPECT_EQ(st.m10.Etat(), ref.etat) << c.nom;
        std::int32_t verrous = 0;
        for (const StatCorEntry& e : st.m10.StatCor) verrous += e.nbTrame;
        EXPECT_EQ(verrous, ref.verrous) << c.nom;
        ASSERT_EQ(vue.trames.size(), ref.trames.size()) << c.nom;
        for (std::size_t f = 0; f < ref.trames.size(); ++f) {
            const ReferenceM10::Trame &a = vue.trames[f], &b = ref.trames[f];
            const std::string ou = std::string(c.nom) + " trame " + std::to_string(f);
            EXPECT_EQ(a.debut, b.debut) << ou;
            EXPECT_EQ(a.cor, b.cor) << ou;
            EXPECT_EQ(a.nbEch, b.nbEch) << ou;
            EXPECT_EQ(a.fin, b.fin) << ou;
            EXPECT_EQ(a.ech, b.ech) << ou;
            EXPECT_EQ(a.trace, b.trace) << ou;
            EXPECT_EQ(a.octets, b.octets) << ou;
            EXPECT_EQ(a.positions, b.positions) << ou;
            ASSERT_EQ(a.marques.size(), b.marques.size()) << ou;
            for (std::size_t k = 0; k < a.marques.size(); ++k)
                ASSERT_TRUE(a.marques[k].position == b.marques[k].position &&
                            a.marques[k].caractere == b.marques[k].caractere && a.marques[k].soft == b.marques[k].soft)
                    << ou << " bit " << k;
        }
    }
}

TEST_F(DemodM10Test, AStopRequestDuringAHandOverEndsTheBlockThere) {
    // The window's Stop during a WAV analysis is seen while a frame is handed
    // over: the block ends with that sample, as the per-sample feeding did.
    class VueStop : public test::RecordingView {
    public:
        // Sets the stop request as soon as the first frame is handed over.
        void TraiterEvenements() override { station->session.ArretDemande = 1; }
        Station* station = nullptr;
    };
    SignalM10 s;
    s.nbTrames = 3;
    const std::vector<std::int16_t> v = Signal(s);
    ReferenceM10 ref(44100 / 4807.5L);
    // The reference stops right after its first hand-over, so ref.ech counts the samples up to and
    // including the hand-over sample.
    for (std::size_t i = 0; i < v.size() && ref.trames.empty(); ++i) ref.Echantillon(v[i]);

    VueStop vue;
    ManualClock horloge;
    Station st(vue, horloge);
    vue.station = &st;
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\nbHeureGPS_PC=1\n");
    st.FormShow(dir + "/Sondalis.ina");
    st.IniRecTrame(44100);
    // The whole signal in one block; the stop must end the block at the hand-over sample, leaving
    // the count equal to the reference's and a single frame.
    st.m10.Bloc(v.data(), static_cast<std::int32_t>(v.size()));
    EXPECT_EQ(st.session.EchSession, ref.ech);  // the hand-over sample was the last one taken
    EXPECT_EQ(st.trames.NbTrames, 1);
}

TEST_F(DemodM10Test, SessionCountPastTwoToThe31KeepsFrameTimes) {
    // A WAV analysis longer than 13.5 hours at 44100 Hz: the frame start stamps
    // and the time column keep counting.
    SignalM10 s;
    s.nbTrames = 2;
    const std::vector<std::int16_t> v = Signal(s);
    Ouvrir();
    station->IniRecTrame(44100);
    // Starts 10000 samples below 2^31 so the session count passes it during the block.
    const std::int64_t depart = (std::int64_t{1} << 31) - 10000;
    station->session.EchSession = depart;
    station->m10.Bloc(v.data(), static_cast<std::int32_t>(v.size()));
    ASSERT_EQ(station->trames.NbTrames, 2);
    EXPECT_EQ(station->session.EchSession, depart + static_cast<std::int64_t>(v.size()));
    const std::int64_t debut = station->trames[1].EchDebut;
    EXPECT_GT(debut, depart + 44100);
    // The frame begins between one and two seconds after the start point.
    EXPECT_LT(debut, depart + 2 * 44100);
    ASSERT_FALSE(view.lignes.empty());
    // depart / 44100 is about 48695.5 s, so the expected text lies between 48696.5s and 48697.5s,
    // with one decimal.
    const std::string attendu = FormatFixed(static_cast<long double>(debut) / 44100, 1) + "s";
    EXPECT_NE(view.lignes.back().find(attendu), std::string::npos) << view.lignes.back();
}

TEST_F(DemodM10Test, TablesStayInsideTheirArraysWhateverTheSamplesPerBit) {
    // The configuration refuses more than 50 samples per bit; the demodulator
    // brings anything else back into range instead of writing past its tables.
    Ouvrir();
    const struct {
        long double demande, attendu;
    } cas[] = {{100.0L, 50.0L}, {0.5L, 1.0L}, {std::numeric_limits<long double>::quiet_NaN(), 1.0L}, {50.0L, 50.0L}};
    for (const auto& c : cas) {
        station->m10.PreparerTables(c.demande);
        EXPECT_EQ(station->m10.EchParBit(), c.attendu);
        EXPECT_LE(station->m10.Fenetre(), kFenetreMax);
        // The same clamping applies when the bit length is set on its own.
        station->m10.DefinirEchParBit(c.demande);
        EXPECT_EQ(station->m10.EchParBit(), c.attendu);
    }
    // The longest window the configuration allows, fed a preamble that keeps
    // finding a window and a sync search until each gives up.
    station->m10.PreparerTables(50);
    station->m10.Reset();
    // At 50 samples per bit the window is 16 * 50 and the crossing interval 2 * 50, as in the
    // reference.
    EXPECT_EQ(station->m10.Fenetre(), 800);
    EXPECT_EQ(station->m10.IntervalleNominal(), 100);
    std::vector<std::int16_t> preambule(1000);
    std::int32_t plusLong = 0;
    for (int bloc = 0; bloc < 200; ++bloc) {
        // A square wave of 50 samples high and 50 low, continuous across blocks through bloc *
        // 1000 + n; its crossings fall every 100 samples so the preamble hunt keeps succeeding,
        // while nothing in it matches the sync word well enough to lock.
        for (std::size_t n = 0; n < preambule.size(); ++n) preambule[n] = ((bloc * 1000 + n) / 50) % 2 ? -8000 : 8000;
        station->m10.Bloc(preambule.data(), static_cast<std::int32_t>(preambule.size()));
        plusLong = std::max(plusLong, station->trames.Courante().NbEch);
    }
    // More than 2000 stored samples shows the search ran close to its give-up length.
    EXPECT_GT(plusLong, 2000);  // windows filled and searched
    EXPECT_EQ(station->trames.NbTrames, 0);
}

TEST_F(DemodM10Test, AcceptedFramesAdvanceTheStoreAndWrapAfter100) {
    SignalM10 s;
    s.nbTrames = 101;
    Ouvrir();
    Alimenter(Signal(s));
    // With 100 slots the 101st frame lands in slot 0 and the index moves on to 1.
    EXPECT_EQ(station->trames.NbTrames, 101);
    EXPECT_EQ(station->trames.IndexTrame, 1);
    EXPECT_EQ(station->trames[0].Octets[98], 100);  // frame counter of the 101st frame
    EXPECT_EQ(station->trames[1].NbEch, 0);          // cleared for the next frame
    EXPECT_EQ(station->trames[99].Octets[98], 99);
    EXPECT_EQ(station->trames.IndexAffiche, 0);      // automatic view on the last accepted frame
}

TEST_F(DemodM10Test, RejectedFramesStayInTheSameSlot) {
    SignalM10 s;
    s.nbTrames = 3;
    // The length setting of 99 makes every frame fail its length check, reported as 100 against
    // 99, while AffHexa adds a line per frame.
    Ouvrir("LgTrame=99\nAffHexa=1\n");
    Alimenter(Signal(s));
    // Each frame still locks, but none is accepted, so the slot index never moves.
    EXPECT_EQ(Verrous(), 3);
    EXPECT_EQ(station->trames.NbTrames, 0);
    EXPECT_EQ(station->trames.IndexTrame, 0);
    ASSERT_EQ(view.lignes.size(), 3u);
    EXPECT_EQ(view.lignes[0].substr(0, 27), " 0 N=0 Erreur Lg 100 99 Cor");
}

TEST_F(DemodM10Test, ALockIsCountedEvenWhenTheFrameIsCutShort) {
    SignalM10 s;
    s.nbTrames = 1;
    std::vector<std::int16_t> v = Signal(s);
    // Silence from the middle of the frame on: the bit reading runs out of room.
    const std::size_t milieu = static_cast<std::size_t>(0.2 * 44100 + 0.1 * 44100);
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(milieu), v.end(), 0);
    v.resize(v.size() + 60000, 0);
    Ouvrir();
    Alimenter(v);
    EXPECT_EQ(Verrous(), 1);
    EXPECT_EQ(station->trames.NbTramesOk, 0);
    EXPECT_EQ(station->m10.Etat(), 0);
    EXPECT_EQ(station->trames[0].NbEch, 0);  // abandoned and cleared
}

TEST_F(DemodM10Test, AutomaticViewPlacesTheScopeAtTheFrameEnd) {
    SignalM10 s;
    s.nbTrames = 2;
    Ouvrir();
    station->scope.largeur = 800;
    // With width 800 and anchor 1 the view starts 80 samples before the frame's end.
    station->scope.ancre = 1;
    Alimenter(Signal(s));
    ASSERT_EQ(station->trames.NbTrames, 2);
    EXPECT_EQ(station->trames.IndexAffiche, 1);
    EXPECT_EQ(station->scope.position, station->trames[1].EchFin - 80);
    // Measured rate of a frame sent at the nominal rate, and the running average.
    EXPECT_NEAR(static_cast<double>(station->m10.BaudsMesure), 4807.5, 8.0);
    EXPECT_EQ(station->LabelText(Label::Label5).substr(0, 6), "Bauds=");

    // A second station with automatic scope placement turned off.
    Ouvrir("AffAutomScope=0\n");
    Alimenter(Signal(s));
    EXPECT_EQ(station->trames.NbTrames, 2);
    EXPECT_EQ(station->trames.IndexAffiche, 0);  // left where the session start put it
}

TEST_F(DemodM10Test, BitRateChangesFollowAtOnceButTablesWaitForTheNextSession) {
    Ouvrir();
    station->IniRecTrame(44100);
    ASSERT_TRUE(station->Bauds1Change("4000"));
    // The bit length follows at once (44100 / 4000 = 11.025) but the interval and window keep
    // their session-start values, 18 and 147, until IniRecTrame recomputes them: 22.05 rounds to
    // 22.
    EXPECT_EQ(station->m10.IntervalleNominal(), 18);
    EXPECT_EQ(station->m10.Fenetre(), 147);
    EXPECT_NEAR(static_cast<double>(station->m10.EchParBit()), 11.025, 1e-12);
    station->IniRecTrame(44100);
    EXPECT_EQ(station->m10.IntervalleNominal(), 22);
    // A bit rate lowered in the middle of a frame never reads past the filter table.
    SignalM10 s;
    s.nbTrames = 2;
    const std::vector<std::int16_t> v = Signal(s);
    station->Bauds1Change("4807.5");
    station->IniRecTrame(44100);
    // 11025 and 13230 samples.
    const std::int32_t a = 44100 / 4, b = 44100 * 3 / 10;  // inside the first frame's bits
    station->TraitementBuffer(v.data(), a);
    // 44100 / 882 gives 50 samples per bit, the largest the configuration allows, while the bits
    // of the first frame are being read.
    station->Bauds1Change("882");
    station->TraitementBuffer(v.data() + a, b - a);
    station->Bauds1Change("4807.5");
    station->TraitementBuffer(v.data() + b, static_cast<std::int32_t>(v.size()) - b);
    EXPECT_EQ(station->trames.NbTramesOk, 1);  // the second frame
}

}  // namespace
}  // namespace sondalis
