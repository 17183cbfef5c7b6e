// SPDX-License-Identifier: GPL-3.0-or-later
#include "demod/DemodM10Sensible.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "demod/ChecksumM10.h"
#include "util/Rounding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SONDALIS_AVX2 1
#endif

namespace sondalis {

namespace {

#if defined(SONDALIS_AVX2)
// The search correlation eight end samples at a time, on processors that have
// AVX2 (the caller asks): src[k] is where term k reads for the first end
// sample, the terms grouped by weight +1, -1, +2, -2 up to f1..f4. Returns how
// many end samples it did (a multiple of eight); the rest is left to the caller.
__attribute__((target("avx2"))) std::int32_t CorrelHuit(const std::uint32_t* const* src, std::int32_t f1,
                                                        std::int32_t f2, std::int32_t f3, std::int32_t f4,
                                                        std::int32_t nb, std::uint32_t* c) {
    std::int32_t j = 0;
    // (No lambda: it would not inherit the function's target.)
#define SONDALIS_LIRE8(k) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[k] + j))
    for (; j + 8 <= nb; j += 8) {
        __m256i acc = _mm256_setzero_si256(), acc2 = _mm256_setzero_si256();
        std::int32_t k = 0;
        for (; k < f1; ++k) acc = _mm256_add_epi32(acc, SONDALIS_LIRE8(k));
        for (; k < f2; ++k) acc = _mm256_sub_epi32(acc, SONDALIS_LIRE8(k));
        for (; k < f3; ++k) acc2 = _mm256_add_epi32(acc2, SONDALIS_LIRE8(k));
        for (; k < f4; ++k) acc2 = _mm256_sub_epi32(acc2, SONDALIS_LIRE8(k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + j), _mm256_add_epi32(acc, _mm256_slli_epi32(acc2, 1)));
    }
#undef SONDALIS_LIRE8
    return j;
}
#endif

// The M20's frame as the demodulator sees it: the length byte of its usual and
// short frames, and its type byte after it.
constexpr std::int32_t kLgM20 = 0x45;
constexpr std::int32_t kLgM20Courte = 0x43;
constexpr std::uint8_t kTypeM20 = 0x20;
constexpr std::int32_t kLgM10 = 100;

// Chip j (0..32) of the sync word followed by the extra chip: +1 or -1.
constexpr int SigneChip(int j) { return j >= 32 ? 1 : ((kMotifSynchro >> (31 - j)) & 1u) ? 1 : -1; }

constexpr double kSuiviMoyenne = 1.0 / 256;  // DC tracker: about 6 ms at 44.1 kHz
// Normalised correlation that starts a peak search: 3/5.
constexpr std::int64_t kSeuilNumerateur = 3, kSeuilDenominateur = 5;
constexpr std::int32_t kBlocMoyenne = 256;    // samples per update of the DC offset
constexpr std::int32_t kPriseMax = 4096;      // samples taken at once, at most
// Samples the history always holds behind the newest one.
constexpr std::int64_t kGarde = DemodM10Sensible::kHistorique - kPriseMax;
static_assert(kGarde > kEchMax + 64 * kEchParBitMax, "a whole slot and its sync must stay in the history");
constexpr double kBitsApresPic = 10;          // bits searched past the best peak
constexpr double kGainPhase = 0.12;           // bit clock loop
constexpr double kGainFrequence = 0.004;
constexpr double kModuleMin = 0.8;            // steadiness of the header's symbols (noise: 2/pi)
constexpr double kFaibleRelatif = 0.5;        // a symbol tried the other way is below this x the mean
constexpr int kSymbolesEntete = 16;

// The search looks at even end samples only.
std::int64_t Pair(std::int64_t n) { return n + (n & 1); }

long double Borner(long double echParBit) {
    if (!(echParBit >= 1)) return 1;  // also NaN
    return echParBit > kEchParBitMax ? kEchParBitMax : echParBit;
}

}  // namespace

DemodM10Sensible::DemodM10Sensible(Session& session, FrameStore& store, FrameSink& sink, const Config& config)
    : session_(session),
      store_(store),
      sink_(sink),
      config_(config),
      sommes_(new std::uint32_t[kCapacite + 2]()),
      sommesAbs_(new std::uint32_t[kCapacite + 2]()),
      brut_(new std::int16_t[kCapacite]()) {
#if defined(SONDALIS_AVX2)
    avx2_ = __builtin_cpu_supports("avx2") != 0;
#endif
    sPair_ = sommes_.get();
    sImpair_ = sPair_ + kCapacite / 2 + 1;
    aPair_ = sommesAbs_.get();
    aImpair_ = aPair_ + kCapacite / 2 + 1;
    Demarrer(echParBit_);
}

void DemodM10Sensible::Demarrer(long double echParBit) {
    generation_ += 1;
    echParBit_ = echParBitDemande_ = Borner(echParBit);
    debitEnAttente_ = false;
    PreparerGabarit();
    nbEch_ = 0;
    base_ = 0;
    moyenne_ = 0;
    sommeBloc_ = 0;
    nbBloc_ = 0;
    cumul_ = cumulAbs_ = 0;
    sPair_[0] = aPair_[0] = 0;
    etat_ = Etat::Recherche;
    curseur_ = Pair(reculFenetre_ + 1);
    besoin_ = curseur_;
    debutPic_ = -1;
    valeurPic_ = 0;
    StatCor = {};
    BaudsMesure = 0;
    stats_ = {};
}

void DemodM10Sensible::DefinirEchParBit(long double echParBit) {
    echParBitDemande_ = Borner(echParBit);
    debitEnAttente_ = true;
    AppliquerDebit();
}

// A new rate reaches the search between two syncs: a peak being followed
// locks, and a frame is read, at the rate its template was built for (a lock
// at another rate read the correlation at other places, before the oldest
// sample kept near a session's start). Before, a change while a peak was
// followed or a frame read never reached the template at all.
void DemodM10Sensible::AppliquerDebit() {
    if (!debitEnAttente_ || etat_ != Etat::Recherche || debutPic_ >= 0) return;
    debitEnAttente_ = false;
    echParBit_ = echParBitDemande_;
    PreparerGabarit();
    // A longer template reaches further back: the search starts no earlier
    // than a whole template after the oldest sample kept.
    curseur_ = std::max(curseur_, Pair(base_ + reculFenetre_ + 1));
    besoin_ = std::max(besoin_, curseur_);
}

void DemodM10Sensible::PreparerGabarit() {
    const double h = static_cast<double>(echParBit_) / 2;
    // Boundary i (0..33) between chips i-1 and i, at (33 - i) chips before the end,
    // weighs the sign of the chip it ends minus that of the chip it starts.
    // Grouped by weight, +1, -1, +2, -2, so that the search adds each group in one loop.
    nbTermes_ = 0;
    for (const int groupe : {1, -1, 2, -2}) {
        nbGroupe_[static_cast<std::size_t>(groupe > 0 ? 2 * groupe - 2 : -2 * groupe - 1)] = 0;
        for (int i = 0; i <= kChips; ++i) {
            const int coef = (i >= 1 ? SigneChip(i - 1) : 0) - (i < kChips ? SigneChip(i) : 0);
            if (coef != groupe) continue;
            const auto recul = static_cast<std::int32_t>(std::lrint((kChips - i) * h));
            const bool impair = (recul & 1) != 0;
            termes_[static_cast<std::size_t>(nbTermes_++)] = {recul, coef, impair, impair ? (recul + 1) / 2 : recul / 2};
            nbGroupe_[static_cast<std::size_t>(groupe > 0 ? 2 * groupe - 2 : -2 * groupe - 1)] += 1;
        }
    }
    reculFenetre_ = static_cast<std::int32_t>(std::lrint(kChips * h));
}

double DemodM10Sensible::Integrale(double t1, double t2) const {
    const std::uint32_t origine = S(Pos(static_cast<std::int64_t>(t1)));
    return Point(t2, origine) - Point(t1, origine);
}

double DemodM10Sensible::CorrelFine(double e) const {
    const double h = static_cast<double>(echParBit_) / 2;
    // The weights add up to zero: integrals from any point before the window will do.
    const std::uint32_t origine = S(Pos(static_cast<std::int64_t>(e - kChips * h)));
    double c = 0;
    for (int i = 0; i <= kChips; ++i) {
        const int coef = (i >= 1 ? SigneChip(i - 1) : 0) - (i < kChips ? SigneChip(i) : 0);
        if (coef != 0) c += coef * Point(e - (kChips - i) * h, origine);
    }
    return c;
}

std::int32_t DemodM10Sensible::CorrelEntiere(std::int64_t e, std::int32_t& norme) const {
    const std::size_t p = Pos(e);
    std::uint32_t c = 0;
    for (std::int32_t k = 0; k < nbTermes_; ++k) {
        const Terme& t = termes_[static_cast<std::size_t>(k)];
        c += static_cast<std::uint32_t>(t.coef) * S(p - static_cast<std::size_t>(t.recul));
    }
    norme = static_cast<std::int32_t>(SAbs(p) - SAbs(p - static_cast<std::size_t>(reculFenetre_)));
    return static_cast<std::int32_t>(c);
}

// Takes n samples into the history: the DC offset off, the running sums on.
void DemodM10Sensible::Prendre(const std::int16_t* x, std::int32_t n) {
    if (Pos(nbEch_) + static_cast<std::size_t>(n) > kCapacite) {
        // The oldest samples go: more than a slot and its sync stay.
        constexpr std::size_t retrait = kCapacite - kHistorique;
        const std::size_t garde = Pos(nbEch_) - retrait;
        for (std::uint32_t* t : {sPair_, sImpair_, aPair_, aImpair_})
            std::memmove(t, t + retrait / 2, (garde / 2 + 1) * sizeof(std::uint32_t));
        std::memmove(brut_.get(), brut_.get() + retrait, garde * sizeof(std::int16_t));
        base_ += static_cast<std::int64_t>(retrait);
    }
    std::size_t q = Pos(nbEch_) + 1;  // position of the first sum written
    std::memcpy(brut_.get() + q - 1, x, static_cast<std::size_t>(n) * sizeof(std::int16_t));
    std::uint32_t cumul = cumul_, cumulAbs = cumulAbs_;
    std::int32_t i = 0;
    while (i < n) {
        // The offset is the mean of the last blocks of kBlocMoyenne samples.
        const std::int32_t r = std::min(n - i, kBlocMoyenne - nbBloc_);
        const std::int32_t m = moyenne_;
        const std::uint32_t avant = cumul;
        const std::int16_t* v = x + i;
        auto prendre = [&](std::int32_t j) {
            const std::int32_t c = v[j] - m;
            cumul += static_cast<std::uint32_t>(c);
            cumulAbs += static_cast<std::uint32_t>(c < 0 ? -c : c);
        };
        std::int32_t j = 0;
        if ((q & 1u) && r > 0) {
            prendre(j++);
            sImpair_[q >> 1] = cumul;
            aImpair_[q >> 1] = cumulAbs;
            ++q;
        }
#if defined(__SSE2__)
        // Eight samples at a time: the running sums of each four in one
        // register (two shifted adds), the carry from the last sum broadcast,
        // then even and odd positions apart. The same sums as below, modulo 2^32.
        if (j + 8 <= r) {
            const __m128i vm = _mm_set1_epi32(m);
            __m128i c = _mm_set1_epi32(static_cast<std::int32_t>(cumul));
            __m128i ca = _mm_set1_epi32(static_cast<std::int32_t>(cumulAbs));
            auto cumuler = [](__m128i x, __m128i& report) {
                x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
                x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
                x = _mm_add_epi32(x, report);
                report = _mm_shuffle_epi32(x, 0xFF);
                return x;
            };
            auto ranger = [](__m128i bas, __m128i haut, std::uint32_t* pair, std::uint32_t* impair) {
                const __m128 b = _mm_castsi128_ps(bas), h = _mm_castsi128_ps(haut);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pair), _mm_castps_si128(_mm_shuffle_ps(b, h, _MM_SHUFFLE(2, 0, 2, 0))));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(impair), _mm_castps_si128(_mm_shuffle_ps(b, h, _MM_SHUFFLE(3, 1, 3, 1))));
            };
            for (; j + 8 <= r; j += 8, q += 8) {
                const __m128i x16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j));
                const __m128i bas = _mm_sub_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(x16, x16), 16), vm);
                const __m128i haut = _mm_sub_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(x16, x16), 16), vm);
                const __m128i sb = _mm_srai_epi32(bas, 31), sh = _mm_srai_epi32(haut, 31);
                const __m128i absBas = _mm_sub_epi32(_mm_xor_si128(bas, sb), sb);
                const __m128i absHaut = _mm_sub_epi32(_mm_xor_si128(haut, sh), sh);
                const __m128i s0 = cumuler(bas, c);
                const __m128i s1 = cumuler(haut, c);
                const __m128i a0 = cumuler(absBas, ca);
                const __m128i a1 = cumuler(absHaut, ca);
                ranger(s0, s1, sPair_ + (q >> 1), sImpair_ + (q >> 1));
                ranger(a0, a1, aPair_ + (q >> 1), aImpair_ + (q >> 1));
            }
            cumul = static_cast<std::uint32_t>(_mm_cvtsi128_si32(c));
            cumulAbs = static_cast<std::uint32_t>(_mm_cvtsi128_si32(ca));
        }
#endif
        // Two samples at a time: an even position, then the odd one after it.
        for (; j + 2 <= r; j += 2, q += 2) {
            prendre(j);
            sPair_[q >> 1] = cumul;
            aPair_[q >> 1] = cumulAbs;
            prendre(j + 1);
            sImpair_[q >> 1] = cumul;
            aImpair_[q >> 1] = cumulAbs;
        }
        if (j < r) {
            prendre(j);
            sPair_[q >> 1] = cumul;
            aPair_[q >> 1] = cumulAbs;
            ++q;
        }
        // The samples' own sum, from the running sum and the offset taken off.
        sommeBloc_ += static_cast<std::int32_t>(cumul - avant) + static_cast<std::int64_t>(r) * m;
        nbBloc_ += r;
        i += r;
        if (nbBloc_ == kBlocMoyenne) {
            const std::int64_t moyenneBloc = sommeBloc_ / kBlocMoyenne;
            moyenne_ += static_cast<std::int32_t>((moyenneBloc - moyenne_) / 4);
            sommeBloc_ = 0;
            nbBloc_ = 0;
        }
    }
    cumul_ = cumul;
    cumulAbs_ = cumulAbs;
    nbEch_ += n;
    session_.EchSession += n;
}

std::int32_t DemodM10Sensible::Bloc(const std::int16_t* x, std::int32_t n) {
    std::int32_t i = 0;
    while (i < n) {
        // The search takes samples a slice at a time; the reading as many as its next bit needs.
        const std::int64_t manque = etat_ == Etat::Recherche ? kTranche : std::max<std::int64_t>(besoin_ - nbEch_, 1);
        const auto r = static_cast<std::int32_t>(std::min<std::int64_t>({manque, n - i, kPriseMax}));
        Prendre(x + i, r);
        i += r;
        if (nbEch_ < besoin_) continue;
        const std::int32_t generation = generation_;
        if (!Traiter() && generation == generation_ && session_.ArretDemande) return i;
    }
    return n;
}

bool DemodM10Sensible::Traiter() {
    for (;;) {
        if (etat_ == Etat::Recherche) {
            if (!Rechercher()) return true;  // waits for samples
        } else {
            const std::int32_t generation = generation_;
            const bool suite = Lire();
            if (generation != generation_ || session_.ArretDemande) return false;
            if (!suite) return true;
        }
    }
}

// The search correlation at nb end samples, every other one from the even
// position p0, into c: the template's terms added and subtracted, four end
// samples at a time in one register.
void DemodM10Sensible::CorrelTranche(std::size_t p0, std::int32_t nb, std::uint32_t* c) const {
    const std::size_t k0 = p0 >> 1;
    std::int32_t j = 0;
#if defined(__SSE2__)
    // Where each term reads, for the first end sample of the slice.
    std::array<const std::uint32_t*, kTermesMax> src{};
    for (std::int32_t k = 0; k < nbTermes_; ++k) {
        const Terme& t = termes_[static_cast<std::size_t>(k)];
        src[static_cast<std::size_t>(k)] = (t.impair ? sImpair_ : sPair_) + (k0 - static_cast<std::size_t>(t.decalage));
    }
    const std::int32_t f1 = nbGroupe_[0], f2 = f1 + nbGroupe_[1], f3 = f2 + nbGroupe_[2], f4 = f3 + nbGroupe_[3];
#if defined(SONDALIS_AVX2)
    if (avx2_) j = CorrelHuit(src.data(), f1, f2, f3, f4, nb, c);
#endif
    auto lire = [&](std::int32_t k, std::int32_t j) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[static_cast<std::size_t>(k)] + j));
    };
    for (; j + 4 <= nb; j += 4) {
        __m128i acc = _mm_setzero_si128(), acc2 = _mm_setzero_si128();
        std::int32_t k = 0;
        for (; k < f1; ++k) acc = _mm_add_epi32(acc, lire(k, j));
        for (; k < f2; ++k) acc = _mm_sub_epi32(acc, lire(k, j));
        for (; k < f3; ++k) acc2 = _mm_add_epi32(acc2, lire(k, j));
        for (; k < f4; ++k) acc2 = _mm_sub_epi32(acc2, lire(k, j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + j), _mm_add_epi32(acc, _mm_slli_epi32(acc2, 1)));
    }
#endif
    for (; j < nb; ++j) {
        std::uint32_t acc = 0;
        for (std::int32_t k = 0; k < nbTermes_; ++k) {
            const Terme& t = termes_[static_cast<std::size_t>(k)];
            acc += static_cast<std::uint32_t>(t.coef) *
                   S(2 * (k0 + static_cast<std::size_t>(j) - static_cast<std::size_t>(t.decalage)) + (t.impair ? 1u : 0u));
        }
        c[j] = acc;
    }
}

// One correlation per sample, a slice at a time; true when it locked (reading
// may go on at once).
bool DemodM10Sensible::Rechercher() {
    const double limiteBits = kBitsApresPic * static_cast<double>(echParBit_);
    while (curseur_ <= nbEch_) {
        const std::int64_t e0 = curseur_;  // an even position
        const auto nb = static_cast<std::int32_t>(std::min<std::int64_t>((nbEch_ - e0) / 2 + 1, kTranche));
        const std::size_t p0 = Pos(e0);
        CorrelTranche(p0, nb, correl_.data());
        const std::uint32_t* c = correl_.data();
        // The sum of magnitudes over the window, from the arrays of the window's two ends.
        const std::uint32_t* a = aPair_ + (p0 >> 1);
        const std::uint32_t* a0 = ((reculFenetre_ & 1) ? aImpair_ : aPair_) + ((p0 >> 1) - static_cast<std::size_t>((reculFenetre_ + 1) / 2));
        for (std::int32_t j = 0; j < nb; ++j) {
#if defined(__SSE2__)
            // Before any peak, four end samples at a time that all stay under the threshold are passed.
            while (debutPic_ < 0 && j + 4 <= nb) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + j));
                const __m128i signe = _mm_srai_epi32(v, 31);
                const __m128i absolue = _mm_sub_epi32(_mm_xor_si128(v, signe), signe);
                const __m128i norme = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(a0 + j)));
                // Under: 5 |c| < 3 norm (|c| <= norm, far below 2^31 / 5), or an empty window.
                const __m128i gauche = _mm_add_epi32(_mm_slli_epi32(absolue, 2), absolue);
                const __m128i droite = _mm_add_epi32(_mm_slli_epi32(norme, 1), norme);
                const __m128i sous = _mm_or_si128(_mm_cmplt_epi32(gauche, droite), _mm_cmpeq_epi32(norme, _mm_setzero_si128()));
                if (_mm_movemask_epi8(sous) != 0xFFFF) break;
                j += 4;
            }
            if (j >= nb) break;
#endif
            const auto cj = static_cast<std::int32_t>(c[j]);
            const std::int64_t v = cj < 0 ? -static_cast<std::int64_t>(cj) : cj;
            const auto norme = static_cast<std::int32_t>(a[j] - a0[j]);
            const std::int64_t e = e0 + 2 * j;
            if (norme > 0 && kSeuilDenominateur * v >= kSeuilNumerateur * static_cast<std::int64_t>(norme)) {
                const double r = static_cast<double>(v) / norme;
                if (debutPic_ < 0) debutPic_ = e;
                if (r > valeurPic_) {
                    valeurPic_ = r;
                    finPic_ = e;
                }
            }
            if (debutPic_ >= 0 && static_cast<double>(e - finPic_) > limiteBits) {
                curseur_ = e + 2;
                Verrouiller();
                return true;
            }
        }
        curseur_ = e0 + 2 * nb;
    }
    besoin_ = curseur_;
    return false;
}

void DemodM10Sensible::Verrouiller() {
    const double h = static_cast<double>(echParBit_) / 2;
    // The peak at a fraction of a sample: the finest of a few steps, then a parabola.
    const double pas = 0.25;
    double meilleur = static_cast<double>(finPic_), valeur = -1, signe = 1;
    // The search looked at every other sample: the peak is within one of its best.
    for (int k = -5; k <= 5; ++k) {
        const double e = static_cast<double>(finPic_) + k * pas;
        const double c = CorrelFine(e);
        if (std::fabs(c) > valeur) {
            valeur = std::fabs(c);
            meilleur = e;
            signe = c < 0 ? -1 : 1;
        }
    }
    {
        const double g = std::fabs(CorrelFine(meilleur - pas)), d = std::fabs(CorrelFine(meilleur + pas));
        const double courbure = g - 2 * valeur + d;
        if (courbure < 0) meilleur += std::clamp(0.5 * pas * (g - d) / courbure, -pas, pas);
    }
    // Chip by chip: the sync's quality, in percent, as the oscilloscope and the report show it.
    double somme = 0, norme = 0;
    for (int j = 0; j < kChips; ++j) {
        const double i = Integrale(meilleur - (kChips - j) * h, meilleur - (kChips - 1 - j) * h);
        somme += SigneChip(j) * i;
        norme += std::fabs(i);
    }
    cor_ = norme > 0 ? Round32(100.0L * somme / norme) : 0;
    polarite_ = signe < 0 ? -1 : 1;
    amplitude_ = std::max(valeur / (kChips * h), 1.0);
    t0_ = t_ = meilleur;
    periode_ = static_cast<double>(echParBit_);
    derive_ = 0;
    // The symbol before the first bit is the last sync chip ('0') and the extra chip ('1').
    signePrecedent_ = -polarite_;
    lg_ = 0;
    nbSymboles_ = 0;
    finSync_ = finPic_;
    const auto plusAncien = std::max<std::int64_t>(nbEch_ - kGarde + 2, 0);
    debutSlot_ = std::max(static_cast<std::int64_t>(std::floor(meilleur - kChips * h - 16 * periode_)), plusAncien);
    etat_ = Etat::Lecture;
    stats_.verrous += 1;
}

void DemodM10Sensible::Abandonner(std::int64_t reprise) {
    etat_ = Etat::Recherche;
    curseur_ = Pair(std::max<std::int64_t>(reprise, nbEch_ - kGarde + reculFenetre_ + 2));
    besoin_ = curseur_;
    debutPic_ = -1;
    valeurPic_ = 0;
    AppliquerDebit();
}

std::int32_t DemodM10Sensible::LongueurEntete() const {
    std::uint8_t o[2] = {0, 0};
    double precedent = -polarite_;
    for (int k = 0; k < kSymbolesEntete; ++k) {
        const double s = y_[static_cast<std::size_t>(k)] < 0 ? -1 : 1;
        o[k / 8] = static_cast<std::uint8_t>((o[k / 8] << 1) | (s == precedent ? 1 : 0));
        precedent = s;
    }
    struct Candidat {
        std::int32_t lg;
        bool typeM20;
    };
    const Candidat candidats[] = {{config_.LgTrame, config_.LgTrame == kLgM20 || config_.LgTrame == kLgM20Courte},
                                  {config_.LgTrameCourte, config_.LgTrameCourte == kLgM20 || config_.LgTrameCourte == kLgM20Courte},
                                  {kLgM10, false},
                                  {kLgM20, true},
                                  {kLgM20Courte, true}};
    std::int32_t lg = 0;
    int meilleure = 3;
    for (const Candidat& c : candidats) {
        if (c.lg <= 1 || c.lg >= kOctetsMax) continue;
        int d = std::popcount(static_cast<unsigned>(o[0] ^ static_cast<std::uint8_t>(c.lg)));
        if (c.typeM20) d += std::popcount(static_cast<unsigned>(o[1] ^ kTypeM20));
        if (d < meilleure) {
            meilleure = d;
            lg = c.lg;
        }
    }
    return lg;
}

// The bits as long as the samples allow; false when waiting for samples.
bool DemodM10Sensible::Lire() {
    for (;;) {
        const double T = periode_, h = T / 2, q = T / 4;
        const double besoin = t_ + T + q + 2;
        if (besoin > static_cast<double>(nbEch_)) {
            besoin_ = static_cast<std::int64_t>(std::ceil(besoin));
            return false;
        }
        // The points of the symbol's integral, from the running sum at its start.
        const std::uint32_t origine = S(Pos(static_cast<std::int64_t>(t_ - q)));
        const double debut = Point(t_, origine), milieu = Point(t_ + h, origine);
        const double y = 2 * milieu - debut - Point(t_ + T, origine);
        const double s = y < 0 ? -1 : 1;
        // Early-late on the mid-bit transition, and on the one between two
        // symbols that repeat: positive when the clock runs early.
        const double echelle = 1 / (2 * amplitude_);
        double erreur = s * (Point(t_ + h + q, origine) - Point(t_ + h - q, origine)) * echelle;
        if (s == signePrecedent_)
            erreur = 0.5 * (erreur - s * (Point(t_ + q, origine) - Point(t_ - q, origine)) * echelle);
        erreur = std::clamp(erreur, -q, q);
        derive_ = std::clamp(derive_ + kGainFrequence * erreur, -0.02 * T, 0.02 * T);
        periode_ = static_cast<double>(echParBit_) + derive_;
        amplitude_ = std::max(0.97 * amplitude_ + 0.03 * std::fabs(y) / T, 1.0);
        const std::size_t k = static_cast<std::size_t>(nbSymboles_);
        y_[k] = static_cast<float>(y);
        t_ += T + kGainPhase * erreur;
        finsBits_[k] = t_;
        signePrecedent_ = s;
        nbSymboles_ += 1;

        if (nbSymboles_ == kSymbolesEntete) {
            // A frame's header, with the steady magnitude of a signal? Else the lock was false.
            double somme = 0, carres = 0;
            for (int j = 0; j < kSymbolesEntete; ++j) {
                somme += std::fabs(y_[static_cast<std::size_t>(j)]);
                carres += static_cast<double>(y_[static_cast<std::size_t>(j)]) * y_[static_cast<std::size_t>(j)];
            }
            lg_ = LongueurEntete();
            if (lg_ == 0 || carres <= 0 || somme * somme < kModuleMin * kSymbolesEntete * carres) {
                stats_.fausses += 1;
                Abandonner(finSync_ + 1);
                return true;
            }
        }
        if (t_ - static_cast<double>(debutSlot_) > kEchMax - 2 * T) {  // longer than a slot holds
            Abandonner(finSync_ + 1);
            return true;
        }
        if (lg_ > 0 && nbSymboles_ >= 8 * (lg_ + 1)) return FinTrame();
    }
}

void DemodM10Sensible::Octets(std::uint8_t* octets, std::int32_t nbOctets) const {
    float precedent = static_cast<float>(-polarite_);
    for (std::int32_t o = 0; o < nbOctets; ++o) {
        std::uint32_t v = 0;
        for (int b = 0; b < 8; ++b) {
            const float s = y_[static_cast<std::size_t>(8 * o + b)] < 0 ? -1.0f : 1.0f;
            v = (v << 1) | (s == precedent ? 1u : 0u);
            precedent = s;
        }
        octets[o] = static_cast<std::uint8_t>(v);
    }
    octets[0] = static_cast<std::uint8_t>(lg_);
}

bool DemodM10Sensible::Controle(const std::uint8_t* octets, std::int32_t lg) const {
    std::uint32_t stocke = 0;
    const std::uint16_t calcule = SommeM10(std::span<const std::uint8_t>(octets, kOctetsMax), lg + 1, stocke);
    return calcule == stocke;
}

bool DemodM10Sensible::FinTrame() {
    const std::int32_t nbOctets = lg_ + 1;
    const std::int32_t nbSym = 8 * nbOctets;
    std::array<std::uint8_t, kOctetsMax> octets{};
    Octets(octets.data(), nbOctets);
    // The frame's check, as the slot will have it.
    TTrame& t = store_.Courante();
    ViderTrame(t);
    std::copy_n(octets.begin(), nbOctets, t.Octets.begin());
    ControleTrame(t, lg_, store_.NbTramesOk);
    bool bon = t.CrcOk != 0;
    bool corrigee = false;
    if (!bon) {
        // The weakest symbols, each well below the frame's mean, tried the other way.
        double moyenne = 0;
        for (std::int32_t k = 0; k < nbSym; ++k) moyenne += std::fabs(y_[static_cast<std::size_t>(k)]);
        moyenne /= nbSym;
        std::array<std::int32_t, kEssaisMax> faibles{};
        int nb = 0;
        for (std::int32_t k = 0; k < nbSym; ++k) {
            const float a = std::fabs(y_[static_cast<std::size_t>(k)]);
            if (a >= kFaibleRelatif * moyenne) continue;
            if (nb == kEssaisMax && a >= std::fabs(y_[static_cast<std::size_t>(faibles[kEssaisMax - 1])])) continue;
            int p = nb < kEssaisMax ? nb++ : kEssaisMax - 1;
            while (p > 0 && std::fabs(y_[static_cast<std::size_t>(faibles[static_cast<std::size_t>(p - 1)])]) > a) {
                faibles[static_cast<std::size_t>(p)] = faibles[static_cast<std::size_t>(p - 1)];
                --p;
            }
            faibles[static_cast<std::size_t>(p)] = k;
        }
        // Fewer symbols first: every subset of one, then of two, ...
        for (int taille = 1; taille <= nb && !bon; ++taille) {
            for (std::uint32_t masque = 1; masque < (1u << nb) && !bon; ++masque) {
                if (std::popcount(masque) != taille) continue;
                for (int j = 0; j < nb; ++j)
                    if (masque & (1u << j)) y_[static_cast<std::size_t>(faibles[static_cast<std::size_t>(j)])] *= -1;
                Octets(octets.data(), nbOctets);
                bon = Controle(octets.data(), lg_);
                if (!bon)
                    for (int j = 0; j < nb; ++j)
                        if (masque & (1u << j)) y_[static_cast<std::size_t>(faibles[static_cast<std::size_t>(j)])] *= -1;
            }
        }
        corrigee = bon;
        if (!bon) Octets(octets.data(), nbOctets);
        std::copy_n(octets.begin(), nbOctets, t.Octets.begin());
        if (bon) ControleTrame(t, lg_, store_.NbTramesOk);
    }

    const double T = periode_;
    const auto finEch = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(t_ + T / 2)), nbEch_);
    const auto nbEch = static_cast<std::int32_t>(std::min<std::int64_t>(finEch - debutSlot_, kEchMax));
    {
        std::int16_t* dst = t.Echantillons.Zone(0, static_cast<std::size_t>(nbEch));
        for (std::int32_t i = 0; i < nbEch; ++i)
            dst[i] = brut_[Pos(debutSlot_ + i)];
    }
    t.NbEch = nbEch;
    t.EchFin = nbEch;
    // The search's correlation over the stretch it examined before the lock.
    for (std::int64_t e = std::max<std::int64_t>(debutSlot_ + reculFenetre_, debutSlot_); e <= finSync_; ++e) {
        std::int32_t norme = 0;
        const std::int32_t c = CorrelEntiere(e, norme);
        const auto idx = static_cast<std::size_t>(e - debutSlot_);
        if (norme > 0 && idx < static_cast<std::size_t>(nbEch))
            t.Trace[idx] = static_cast<std::int32_t>(std::nearbyint(100.0 * c / norme));
    }
    auto position = [&](std::int32_t k) {
        const auto p = static_cast<std::int64_t>(std::ceil(finsBits_[static_cast<std::size_t>(k)])) - 1 - debutSlot_;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, nbEch - 1));
    };
    double precedent = -polarite_;
    for (std::int32_t k = 0; k < nbSym; ++k) {
        const double y = y_[static_cast<std::size_t>(k)];
        const double s = y < 0 ? -1 : 1;
        if (k < kMarquesMax) {
            TMarque& m = t.Marques[static_cast<std::size_t>(k)];
            m.position = position(k);
            m.caractere = s == precedent ? '1' : '0';
            m.soft = static_cast<long double>(y * precedent);
            t.NbBits = k + 1;
        }
        precedent = s;
    }
    for (std::int32_t o = 0; o < nbOctets; ++o) {
        t.Octets[static_cast<std::size_t>(o)] = octets[static_cast<std::size_t>(o)];
        t.PosOctets[static_cast<std::size_t>(o)] = position(8 * o + 7);
    }
    t.NbOctets = nbOctets;
    t.Trace[static_cast<std::size_t>(position(0))] = 10;
    t.Trace[static_cast<std::size_t>(position(nbSym - 1))] = 10;
    t.Cor = cor_;
    t.EchDebut = session_.EchSession - (nbEch_ - debutSlot_);
    const double duree = finsBits_[static_cast<std::size_t>(nbSym - 1)] - t0_;
    BaudsMesure = duree > 0 ? static_cast<long double>(nbSym) * session_.sampleRate / duree : 0;
    StatCorEntry& e = StatCor[static_cast<std::size_t>(std::clamp(std::abs(cor_), 85, 100) - 85)];
    e.nbTrame += 1;
    if (t.CrcOk) e.NbTramCrcOk += 1;
    stats_.remises += 1;
    if (corrigee && t.CrcOk) stats_.corrigees += 1;

    // A good frame: the search goes on past it; a bad one may have been a false
    // lock in front of a real frame: the search goes back to just after its sync.
    const std::int64_t reprise = t.CrcOk ? static_cast<std::int64_t>(std::floor(t_)) : finSync_ + 1;
    Abandonner(reprise);

    const std::int32_t generation = generation_;
    const bool accepte = sink_.TraiterTrame();
    if (generation != generation_) return false;  // the hand-over restarted the session
    if (accepte) {
        sink_.AffichageAutomatique();
        store_.Avancer();
        store_.NbTrames += 1;
    }
    ViderTrame(store_.Courante());
    return true;
}

}  // namespace sondalis
