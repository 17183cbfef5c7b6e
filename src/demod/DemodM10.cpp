// SPDX-License-Identifier: GPL-3.0-or-later
#include "demod/DemodM10.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "demod/ChecksumM10.h"
#include "util/Rounding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sondalis {

namespace {

// Round(100 * sum / norm), halves to even, computed exactly in integers; 0 when norm is 0.
std::int32_t PourcentArrondi(std::int64_t sum, std::int64_t norm) {
    if (norm <= 0) return 0;
    const std::int64_t num = 100 * sum;
    // Floor of num / norm: the floating quotient truncated (both are far below
    // 2^53, so it is within one of the floor), corrected by the integer
    // remainder; much quicker than a 64-bit integer division, and this runs once
    // per sample of the sync search.
    auto q = static_cast<std::int64_t>(static_cast<double>(num) / static_cast<double>(norm));
    std::int64_t r = num - q * norm;
    while (r < 0) {
        q -= 1;
        r += norm;
    }
    while (r >= norm) {
        q += 1;
        r -= norm;
    }
    if (2 * r > norm || (2 * r == norm && (q & 1))) q += 1;
    return static_cast<std::int32_t>(q);
}

long double Borner(long double echParBit) {
    if (!(echParBit >= 1)) return 1;  // also NaN
    return echParBit > kEchParBitMax ? kEchParBitMax : echParBit;
}

// StatCor entry of a peak correlation, or nullptr outside 85..100.
StatCorEntry* EntreeStat(StatCorTable& table, std::int32_t cor) {
    const std::int32_t c = std::abs(cor);
    return c >= 85 && c <= 100 ? &table[static_cast<std::size_t>(c - 85)] : nullptr;
}

}  // namespace

void DemodM10::PreparerTables(long double echParBit) {
    echParBit_ = Borner(echParBit);
    intervalleNominal_ = Round32(2 * echParBit_);
    fenetre_ = std::min(Round32(16 * echParBit_), kFenetreMax);
    // +1 over the first half of a bit, -1 over the second: the matched filter of
    // a Manchester symbol. Entries past the bit length keep their old values.
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i <= kFiltreMax && i <= echParBit_; ++i)
        filtre_[static_cast<std::size_t>(i)] = std::sin(2 * pi * i / echParBit_) >= 0 ? 1 : -1;
    PreparerChips();
}

void DemodM10::DefinirEchParBit(long double echParBit) {
    echParBit_ = Borner(echParBit);
    PreparerChips();
}

void DemodM10::Reset() {
    derniereTransition_ = 0;
    signe1_ = signe2_ = 0;
    nbTransitions_ = 0;
    etat_ = 0;
}

void DemodM10::PreparerChips() {
    // Chip k ends where i >= s0 + 0.5 * EchParBit * (k + 1); with i and s0 whole
    // numbers that is i - s0 >= ceil(0.5 * EchParBit * (k + 1)). The correlator
    // takes at least one sample per chip.
    std::array<std::int32_t, 33> limites{};  // chip k covers offsets limites[k] .. limites[k+1]-1
    std::int32_t precedente = 0;
    for (int k = 0; k < 32; ++k) {
        const auto fin = static_cast<std::int32_t>(std::ceil(0.5L * echParBit_ * (k + 1)));
        finChips_[static_cast<std::size_t>(k)] = fin;
        precedente = std::max(fin, precedente + 1);
        // Samples past the newest one (offset W + 1) are not in the running sums
        // yet: they are the cleared zeros of the slot, and add nothing.
        limites[static_cast<std::size_t>(k) + 1] = std::min(precedente, fenetre_ + 2);
    }
    // sum = sum over chips of sign_k * (S[s0 + limites[k+1]] - S[s0 + limites[k]]):
    // each boundary weighs the sign of the chip before it minus that of the chip after.
    auto signe = [](int k) { return ((kMotifSynchro >> (31 - k)) & 1u) ? 1 : -1; };
    std::size_t nb = 0;
    for (int j = 0; j <= 32; ++j) {
        const std::int32_t coef = (j >= 1 ? signe(j - 1) : 0) - (j <= 31 ? signe(j) : 0);
        if (coef != 0 && nb < bornes_.size()) bornes_[nb++] = {limites[static_cast<std::size_t>(j)], coef};
    }
    finNorme_ = limites[32];

    for (int k = 0; k <= kBitsMax; ++k) {
        const long double seuil = k * echParBit_;
        auto fin = static_cast<std::int32_t>(seuil);  // seuil >= 0: truncation is floor
        if (fin < seuil) fin += 1;
        finBits_[static_cast<std::size_t>(k)] = fin;
    }
}

std::int32_t DemodM10::CorrelSynchroRapide(std::int32_t n) const {
    const std::size_t s0 = static_cast<std::size_t>(n - fenetre_ - 1);
    std::int64_t sum = 0;
    for (const Borne& b : bornes_) sum += b.coef * sommes_[s0 + static_cast<std::size_t>(b.offset)];
    const std::int64_t norm = sommesAbs_[s0 + static_cast<std::size_t>(finNorme_)] - sommesAbs_[s0];
    return PourcentArrondi(sum, norm);
}

std::int32_t DemodM10::CorrelSynchro(const TTrame& slot) const {
    const std::int32_t n = slot.NbEch;
    const std::int32_t s0 = n - fenetre_ - 1;
    std::int32_t i = s0;
    // Samples are whole numbers: integer sums give exactly the floating sums.
    std::int64_t sum = 0, norm = 0;
    for (int k = 0; k < 32; ++k) {
        const bool plus = (kMotifSynchro >> (31 - k)) & 1u;
        const std::int32_t fin = s0 + finChips_[static_cast<std::size_t>(k)];
        std::int64_t chip = 0, absChip = 0;
        do {
            const std::int32_t s = (i >= 0 && i <= kEchMax) ? slot.Echantillons[static_cast<std::size_t>(i)] : 0;
            chip += s;
            absChip += s < 0 ? -s : s;
            ++i;
        } while (i < fin);
        sum += plus ? chip : -chip;
        norm += absChip;
    }
    // Round(100 x sum / norm) in extended precision, as a check on the sync search's integer rounding.
    return norm == 0 ? 0 : Round32(100.0L * static_cast<long double>(sum) / static_cast<long double>(norm));
}

void DemodM10::Abandon() {
    ViderTrame(store_.Courante());
    etat_ = 0;
}

void DemodM10::Verrouiller(TTrame& t, std::int64_t ech) {
    derniereTransition_ = ech;
    etat_ = 3;
    t.NbOctets = 0;
    if (StatCorEntry* e = EntreeStat(StatCor, t.Cor)) e->nbTrame += 1;
    polarite_ = t.Cor >= 0 ? 1 : -1;
    octet_ = 0;
    bitDansOctet_ = 0;
    nbOctetsLus_ = 0;
    lgTrame_ = config_.LgTrame;
    accu_ = 0;
    echDansBit_ = 0;
    echDepuisVerrou_ = 0;
}

void DemodM10::FinTrame(TTrame& t, std::int32_t x) {
    t.EchFin = t.NbEch;
    // Last zero crossing: walk back from the cleared entry past the last sample
    // to the first sample whose sign differs from the last one.
    const auto& echantillons = std::as_const(t.Echantillons);
    std::int32_t k = 0;
    for (int n = 0; n < intervalleNominal_ + 1; ++n) {
        const std::int32_t idx = t.NbEch - k;
        if (idx < 0) break;
        if (static_cast<std::int64_t>(echantillons[static_cast<std::size_t>(idx)]) * x < 0) break;
        ++k;
    }
    const std::int32_t premier = t.NbBits > 0 ? std::clamp(t.Marques[0].position, 0, kEchMax) : 0;
    if (t.NbEch - k >= 0) t.Trace[static_cast<std::size_t>(t.NbEch - k)] = 10;
    t.Trace[static_cast<std::size_t>(premier)] = 10;
    const std::int32_t span = (t.NbEch - k) - premier;
    BaudsMesure = span != 0 ? ((lgTrame_ + 1) * 8 - 1.5L) * session_.sampleRate / span : 0;
    ControleTrame(t, lgTrame_, store_.NbTramesOk);
    etat_ = 4;
}

void DemodM10::DecisionBit(TTrame& t, std::int32_t p, std::int32_t x) {
    // The symbol repeats the previous one for a 1 and inverts it for a 0.
    octet_ = static_cast<std::uint8_t>(octet_ << 1);
    accu_ *= polarite_;
    char caractere;
    if (accu_ < 0) {
        caractere = '1';
        octet_ |= 1;
    } else {
        caractere = '0';
        polarite_ = -polarite_;
    }
    if (t.NbBits >= 0 && t.NbBits < kMarquesMax) {
        TMarque& m = t.Marques[static_cast<std::size_t>(t.NbBits)];
        m.position = p;
        m.caractere = caractere;
        m.soft = -static_cast<long double>(accu_);
        t.NbBits += 1;
    }
    accu_ = 0;
    echDansBit_ = 0;
    bitDansOctet_ += 1;

    if (bitDansOctet_ == 8) {
        if (t.NbOctets < 0 || t.NbOctets >= kOctetsMax) {  // the frame length was changed under us
            Abandon();
            return;
        }
        t.Octets[static_cast<std::size_t>(t.NbOctets)] = octet_;
        t.PosOctets[static_cast<std::size_t>(t.NbOctets)] = p;
        t.NbOctets += 1;
        nbOctetsLus_ += 1;
        octet_ = 0;
        bitDansOctet_ = 0;
        // The length byte may announce the family's short frame.
        if (nbOctetsLus_ == 1 && config_.LgTrameCourte > 0 && t.Octets[0] == config_.LgTrameCourte)
            lgTrame_ = config_.LgTrameCourte;
    }
    if (nbOctetsLus_ == lgTrame_ + 1) FinTrame(t, x);
}

namespace {

// Bit j set when x[j] < 0, for the 64 samples from x.
std::uint64_t MasqueNegatifs64(const std::int16_t* x) {
#if defined(__SSE2__)
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 16 * k));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 16 * k + 8));
        // Packing to 8 bits with saturation keeps each sample's sign.
        const auto signes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
        m |= static_cast<std::uint64_t>(signes & 0xFFFFu) << (16 * k);
    }
    return m;
#else
    std::uint64_t m = 0;
    for (int j = 0; j < 64; ++j) m |= static_cast<std::uint64_t>(x[j] < 0) << j;
    return m;
#endif
}

}  // namespace

// State 0. Falling zero crossings (two negative samples after a non-negative
// one) every two bits, eight in a row, announce a preamble. The signs are taken
// 64 samples at a time as a bit mask, so only the crossings cost anything.
std::int32_t DemodM10::Preambule(const std::int16_t* x, std::int32_t i, std::int32_t n) {
    std::int64_t ech = session_.EchSession;  // stamp of x[i]
    std::int64_t derniere = derniereTransition_;
    std::int32_t nbTransitions = nbTransitions_;
    std::uint64_t s1 = signe1_, s2 = signe2_;
    // An interval d is at the nominal one within a sample when nominal - 2 < d < nominal + 2.
    const std::int64_t basse = intervalleNominal_ - 2, haute = intervalleNominal_ + 2;
    // A crossing at stamp e: true when it completes the preamble.
    auto transition = [&](std::int64_t e) {
        const std::int64_t intervalle = e - derniere;
        derniere = e;
        if (intervalle > basse && intervalle < haute) return ++nbTransitions >= 8;
        nbTransitions = 0;
        return false;
    };
    bool trouve = false;
    while (!trouve && n - i >= 64) {
        const std::uint64_t neg = MasqueNegatifs64(x + i);
        const std::uint64_t avant1 = (neg << 1) | s1;               // sign of the previous sample
        const std::uint64_t avant2 = (neg << 2) | (s1 << 1) | s2;   // and of the one before
        std::uint64_t chutes = neg & avant1 & ~avant2;
        std::int32_t pris = 64;
        while (chutes) {
            const int j = std::countr_zero(chutes);
            chutes &= chutes - 1;
            if (transition(ech + j)) {
                pris = j + 1;
                trouve = true;
                break;
            }
        }
        // Flags of the last two samples taken.
        s1 = (neg >> (pris - 1)) & 1u;
        s2 = pris >= 2 ? (neg >> (pris - 2)) & 1u : (avant1 & 1u);
        i += pris;
        ech += pris;
    }
    while (!trouve && i < n) {
        const std::uint64_t s0 = x[i] < 0;
        if (s0 & s1 & (s2 ^ 1u)) trouve = transition(ech);
        s2 = s1;
        s1 = s0;
        ++i;
        ++ech;
    }
    if (trouve) {
        etat_ = 1;
        store_.Courante().Cor = 0;
        compteVerrou_ = 0;
    }
    session_.EchSession = ech;
    derniereTransition_ = derniere;
    nbTransitions_ = nbTransitions;
    signe1_ = static_cast<std::uint8_t>(s1);
    signe2_ = static_cast<std::uint8_t>(s2);
    return i;
}

// State 1: the first W + 1 samples of the sync window.
std::int32_t DemodM10::Fenetre(const std::int16_t* x, std::int32_t i, std::int32_t n) {
    TTrame& t = store_.Courante();
    if (t.NbEch < 0 || t.NbEch > fenetre_) {  // the slot was filled behind our back
        Abandon();
        session_.EchSession += 1;
        return i + 1;
    }
    const std::int32_t r = std::min(n - i, fenetre_ + 1 - t.NbEch);
    std::int16_t* dst = t.Echantillons.Zone(static_cast<std::size_t>(t.NbEch), static_cast<std::size_t>(r));
    for (std::int32_t j = 0; j < r; ++j) {
        dst[j] = x[i + j];
        AjouterSomme(t.NbEch + j, x[i + j]);
    }
    t.NbEch += r;
    session_.EchSession += r;
    if (t.NbEch > fenetre_) {
        t.EchDebut = session_.EchSession - 1;  // the stamp of the last sample of the window
        etat_ = 2;
    }
    return i + r;
}

// State 2: one correlation per sample until the peak has held half a bit.
std::int32_t DemodM10::Synchro(const std::int16_t* x, std::int32_t i, std::int32_t n) {
    TTrame& t = store_.Courante();
    std::int64_t ech = session_.EchSession;
    std::int32_t cor = t.Cor;
    std::int32_t corAbs = std::abs(cor);
    const long double demiBit = 0.5L * echParBit_;
    while (i < n) {
        const std::int32_t nb = t.NbEch;
        if (nb <= fenetre_ || nb > kSyncSearchMax) {  // the slot was filled behind our back
            t.Cor = cor;
            session_.EchSession = ech + 1;
            Abandon();
            return i + 1;
        }
        const std::int16_t s = x[i++];
        t.Echantillons[static_cast<std::size_t>(nb)] = s;
        AjouterSomme(nb, s);
        const std::int32_t c = CorrelSynchroRapide(nb);
        if (std::abs(c) > corAbs) {
            cor = c;
            corAbs = std::abs(c);
        }
        if (nb >= kSyncSearchMax) {
            t.Cor = cor;
            session_.EchSession = ech + 1;
            Abandon();
            return i;
        }
        t.Trace[static_cast<std::size_t>(nb)] = c;
        t.NbEch = nb + 1;
        if (corAbs >= 85) {
            compteVerrou_ += 1;
            if (compteVerrou_ > demiBit) {
                t.Cor = cor;
                Verrouiller(t, ech);
                session_.EchSession = ech + 1;
                return i;
            }
        }
        ++ech;
    }
    t.Cor = cor;
    session_.EchSession = ech;
    return i;
}

// State 3: the bits at a fixed clock from the lock, each through the
// Manchester matched filter; the samples of a bit are taken as one run.
std::int32_t DemodM10::Bits(const std::int16_t* x, std::int32_t i, std::int32_t n) {
    TTrame& t = store_.Courante();
    std::int64_t ech = session_.EchSession;
    while (i < n) {
        // The bit ends at the first sample since the lock that reaches the threshold.
        // The bit ends when the samples since the lock reach its threshold.
        const std::int32_t bit = 8 * nbOctetsLus_ + bitDansOctet_ + 1;
        const std::int32_t place = kEchMax - t.NbEch;  // samples that fit before the slot's end
        if (t.NbEch < 0 || place <= 0 || bit < 1 || bit > kBitsMax) {
            session_.EchSession = ech + 1;
            Abandon();
            return i + 1;
        }
        const std::int64_t seuilEntier = finBits_[static_cast<std::size_t>(bit)];
        const std::int64_t jusquAuSeuil = seuilEntier - echDepuisVerrou_;
        const std::int32_t r = static_cast<std::int32_t>(
            std::min<std::int64_t>({std::max<std::int64_t>(jusquAuSeuil, 1), n - i, place}));
        std::int16_t* dst = t.Echantillons.Zone(static_cast<std::size_t>(t.NbEch), static_cast<std::size_t>(r));
        // A bit longer than the filter table (the bit rate lowered in the middle of
        // a frame) adds nothing past the table's end.
        const std::int32_t filtrees = std::clamp(kFiltreMax + 1 - echDansBit_, 0, r);
        const std::int16_t* f = filtre_.data() + std::min(echDansBit_, kFiltreMax + 1);
        std::int64_t accu = accu_;
        for (std::int32_t j = 0; j < filtrees; ++j) {
            const std::int16_t s = x[i + j];
            dst[j] = s;
            accu += f[j] * s;
        }
        accu_ = accu;
        std::copy(x + i + filtrees, x + i + r, dst + filtrees);
        i += r;
        ech += r;
        t.NbEch += r;
        echDansBit_ += r;
        echDepuisVerrou_ += r;
        if (echDepuisVerrou_ < seuilEntier) continue;
        DecisionBit(t, t.NbEch - 1, x[i - 1]);
        if (etat_ != 3) break;
    }
    session_.EchSession = ech;
    return i;
}

// State 4, on the sample after a complete frame (it is not stored).
void DemodM10::Remise() {
    TTrame& t = store_.Courante();
    if (t.CrcOk)
        if (StatCorEntry* e = EntreeStat(StatCor, t.Cor)) e->NbTramCrcOk += 1;
    const bool accepte = sink_.TraiterTrame();
    if (accepte) {
        sink_.AffichageAutomatique();
        store_.Avancer();
        store_.NbTrames += 1;
    }
    Abandon();
}

std::int32_t DemodM10::Bloc(const std::int16_t* x, std::int32_t n) {
    std::int32_t i = 0;
    while (i < n) {
        switch (etat_) {
            case 0: i = Preambule(x, i, n); break;
            case 1: i = Fenetre(x, i, n); break;
            case 2: i = Synchro(x, i, n); break;
            case 3: i = Bits(x, i, n); break;
            case 4:
                // The hand-over may run the station's events, which may restart
                // the session: nothing of the detector is held across it.
                Remise();
                session_.EchSession += 1;
                ++i;
                // A stop request raised meanwhile ends the feeding at this sample.
                if (session_.ArretDemande) return i;
                break;
            default:
                etat_ = 0;
                session_.EchSession += 1;
                ++i;
                break;
        }
    }
    return n;
}

void DemodM10::Echantillon(std::int32_t x) {
    const auto s = static_cast<std::int16_t>(x);
    Bloc(&s, 1);
}

}  // namespace sondalis
