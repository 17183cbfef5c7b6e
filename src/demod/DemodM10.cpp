#include "demod/DemodM10.h"

#include <cmath>
#include <cstdlib>

#include "demod/ChecksumM10.h"
#include "util/Rounding.h"

namespace sondalis {

namespace {

// Round(100 * sum / norm), halves to even, computed exactly in integers; 0 when norm is 0.
std::int32_t PourcentArrondi(std::int64_t sum, std::int64_t norm) {
    if (norm <= 0) return 0;
    const std::int64_t num = 100 * sum;
    std::int64_t q = num / norm, r = num % norm;
    if (r < 0) {  // floor division
        q -= 1;
        r += norm;
    }
    if (2 * r > norm || (2 * r == norm && (q & 1))) q += 1;
    return static_cast<std::int32_t>(q);
}

}  // namespace

void DemodM10::PreparerTables(long double echParBit) {
    echParBit_ = echParBit;
    intervalleNominal_ = Round32(2 * echParBit);
    fenetre_ = Round32(16 * echParBit);
    // +1 over the first half of a bit, -1 over the second: the matched filter of
    // a Manchester symbol. Entries past the bit length keep their old values.
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i <= kFiltreMax && i <= echParBit; ++i)
        filtre_[static_cast<std::size_t>(i)] = std::sin(2 * pi * i / echParBit) >= 0 ? 1 : -1;
}

void DemodM10::Reset() {
    derniereTransition_ = 0;
    signe0_ = signe1_ = signe2_ = 0;
    nbTransitions_ = 0;
    etat_ = 0;
}

void DemodM10::PreparerChips() {
    // Chip k ends where i >= s0 + 0.5 * EchParBit * (k + 1); with i and s0 whole
    // numbers that is i - s0 >= ceil(0.5 * EchParBit * (k + 1)).
    chipsPour_ = echParBit_;
    std::int32_t precedente = 0;
    for (int k = 0; k < 32; ++k) {
        const auto fin = static_cast<std::int32_t>(std::ceil(0.5L * chipsPour_ * (k + 1)));
        finChips_[static_cast<std::size_t>(k)] = fin;
        precedente = std::max(fin, precedente + 1);
        finChipsEffectifs_[static_cast<std::size_t>(k)] = precedente;
    }
}

std::int32_t DemodM10::CorrelSynchroRapide(const TTrame& slot) {
    if (chipsPour_ != echParBit_) PreparerChips();
    const std::int32_t n = slot.NbEch;
    const std::int32_t s0 = n - fenetre_ - 1;
    // Samples past the newest one are still the cleared zeros of the slot.
    auto borne = [n](std::int32_t i) { return static_cast<std::size_t>(std::min(i, n + 1)); };
    std::int64_t sum = 0;
    std::int32_t debut = s0;
    for (int k = 0; k < 32; ++k) {
        const std::int32_t fin = s0 + finChipsEffectifs_[static_cast<std::size_t>(k)];
        const std::int64_t chip = sommes_[borne(fin)] - sommes_[borne(debut)];
        sum += ((kMotifSynchro >> (31 - k)) & 1u) ? chip : -chip;
        debut = fin;
    }
    const std::int64_t norm = sommesAbs_[borne(debut)] - sommesAbs_[borne(s0)];
    return PourcentArrondi(sum, norm);
}

std::int32_t DemodM10::CorrelSynchro(const TTrame& slot) {
    if (chipsPour_ != echParBit_) PreparerChips();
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
            // The window never reaches outside the slot: s0 >= 0 once W + 1 samples
            // are in, and the chip ends stay far below the slot's size.
            const std::int32_t s = (i >= 0 && i <= kEchMax) ? slot.Echantillons[static_cast<std::size_t>(i)] : 0;
            chip += s;
            absChip += s < 0 ? -s : s;
            ++i;
        } while (i < fin);
        sum += plus ? chip : -chip;
        norm += absChip;
    }
    return PourcentArrondi(sum, norm);
}

void DemodM10::Abandon() {
    ViderTrame(store_.Courante());
    etat_ = 0;
}

void DemodM10::Verrouiller(TTrame& t) {
    derniereTransition_ = session_.EchSession;
    etat_ = 3;
    t.NbOctets = 0;
    const int c = std::abs(t.Cor);
    StatCor[static_cast<std::size_t>(c - 85)].nbTrame += 1;
    polarite_ = t.Cor >= 0 ? 1 : -1;
    octet_ = 0;
    bitDansOctet_ = 0;
    nbOctetsLus_ = 0;
    accu_ = 0;
    echDansBit_ = 0;
    echDepuisVerrou_ = 0;
}

void DemodM10::FinTrame(TTrame& t, std::int32_t x) {
    t.EchFin = t.NbEch;
    // Last zero crossing: walk back from the cleared entry past the last sample
    // to the first sample whose sign differs from the last one.
    std::int32_t k = 0;
    for (int n = 0; n < intervalleNominal_ + 1; ++n) {
        const std::int32_t idx = t.NbEch - k;
        if (idx < 0) break;
        if (static_cast<std::int64_t>(t.Echantillons[static_cast<std::size_t>(idx)]) * x < 0) break;
        ++k;
    }
    const std::int32_t premier = t.NbBits > 0 ? t.Marques[0].position : 0;
    if (t.NbEch - k >= 0) t.Trace[static_cast<std::size_t>(t.NbEch - k)] = 10;
    t.Trace[static_cast<std::size_t>(premier)] = 10;
    const std::int32_t span = (t.NbEch - k) - premier;
    BaudsMesure = span != 0 ? ((config_.LgTrame + 1) * 8 - 1.5L) * session_.sampleRate / span : 0;
    ControleTrame(t, config_.LgTrame, store_.NbTramesOk);
    etat_ = 4;
}

void DemodM10::LireBit(TTrame& t, std::int32_t x) {
    const long double seuil = (8 * nbOctetsLus_ + bitDansOctet_ + 1) * echParBit_;
    if (t.NbEch >= kEchMax) {
        Abandon();
        return;
    }
    const std::int32_t p = t.NbEch;
    t.Echantillons[static_cast<std::size_t>(p)] = static_cast<std::int16_t>(x);
    t.NbEch += 1;
    // A bit longer than the table (the bit rate lowered in the middle of a frame)
    // adds nothing past the table's end.
    if (echDansBit_ <= kFiltreMax) accu_ += filtre_[static_cast<std::size_t>(echDansBit_)] * x;
    echDansBit_ += 1;
    echDepuisVerrou_ += 1;
    if (echDepuisVerrou_ < seuil) return;

    // Bit decision: the symbol repeats the previous one for a 1 and inverts it for a 0.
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
    if (t.NbBits < kMarquesMax) {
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
        if (t.NbOctets >= kOctetsMax) {  // the frame length was changed under us
            Abandon();
            return;
        }
        t.Octets[static_cast<std::size_t>(t.NbOctets)] = octet_;
        t.PosOctets[static_cast<std::size_t>(t.NbOctets)] = p;
        t.NbOctets += 1;
        nbOctetsLus_ += 1;
        octet_ = 0;
        bitDansOctet_ = 0;
    }
    if (nbOctetsLus_ == config_.LgTrame + 1) FinTrame(t, x);
}

// Falling zero crossings (two negative samples after a non-negative one) every
// two bits, eight in a row, announce a preamble.
void DemodM10::Preambule(std::int32_t x) {
    signe0_ = x < 0;
    if (signe0_ && signe1_ && !signe2_) {
        const std::int32_t intervalle = session_.EchSession - derniereTransition_;
        if (intervalle > intervalleNominal_ - 2 && intervalle < intervalleNominal_ + 2) {
            nbTransitions_ += 1;
            if (nbTransitions_ >= 8) {
                etat_ = 1;
                store_.Courante().Cor = 0;
                compteVerrou_ = 0;
            }
        } else {
            nbTransitions_ = 0;
        }
        derniereTransition_ = session_.EchSession;
    }
    signe2_ = signe1_;
    signe1_ = signe0_;
}

void DemodM10::Echantillon(std::int32_t x) {
    if (etat_ == 0) {
        Preambule(x);
        session_.EchSession += 1;
        return;
    }
    TTrame& t = store_.Courante();
    switch (etat_) {
        case 1:
            t.Echantillons[static_cast<std::size_t>(t.NbEch)] = static_cast<std::int16_t>(x);
            AjouterSomme(t.NbEch, x);
            t.NbEch += 1;
            if (t.NbEch > fenetre_) {
                t.EchDebut = session_.EchSession;
                etat_ = 2;
            }
            break;
        case 2: {
            t.Echantillons[static_cast<std::size_t>(t.NbEch)] = static_cast<std::int16_t>(x);
            if (t.NbEch <= kSyncSearchMax) AjouterSomme(t.NbEch, x);
            const std::int32_t c = CorrelSynchroRapide(t);
            if (std::abs(c) > std::abs(t.Cor)) t.Cor = c;
            if (t.NbEch >= kSyncSearchMax) {
                Abandon();
                break;
            }
            t.Trace[static_cast<std::size_t>(t.NbEch)] = c;
            t.NbEch += 1;
            if (std::abs(t.Cor) >= 85) {
                compteVerrou_ += 1;
                if (compteVerrou_ > 0.5L * echParBit_) Verrouiller(t);
            }
            break;
        }
        case 3: LireBit(t, x); break;
        case 4: {
            if (t.CrcOk) StatCor[static_cast<std::size_t>(std::abs(t.Cor) - 85)].NbTramCrcOk += 1;
            const bool accepte = sink_.TraiterTrame();
            if (accepte) {
                sink_.AffichageAutomatique();
                store_.Avancer();
                store_.NbTrames += 1;
            }
            Abandon();
            break;
        }
        default: etat_ = 0; break;  // state 0 is handled above
    }
    session_.EchSession += 1;
}

}  // namespace sondalis
