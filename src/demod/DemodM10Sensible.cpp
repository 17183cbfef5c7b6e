// SPDX-License-Identifier: GPL-3.0-or-later
#include "demod/DemodM10Sensible.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "demod/ChecksumM10.h"
#include "util/Rounding.h"

namespace sondalis {

namespace {

// The M20's frame as the demodulator sees it: the length byte of its usual and
// short frames, and its type byte after it.
constexpr std::int32_t kLgM20 = 0x45;
constexpr std::int32_t kLgM20Courte = 0x43;
constexpr std::uint8_t kTypeM20 = 0x20;
constexpr std::int32_t kLgM10 = 100;

// Chip j (0..32) of the sync word followed by the extra chip: +1 or -1.
constexpr int SigneChip(int j) { return j >= 32 ? 1 : ((kMotifSynchro >> (31 - j)) & 1u) ? 1 : -1; }

constexpr double kSuiviMoyenne = 1.0 / 256;  // DC tracker: about 6 ms at 44.1 kHz
constexpr double kSeuilSynchro = 0.6;         // normalised correlation that starts a peak search
constexpr double kBitsApresPic = 10;          // bits searched past the best peak
constexpr double kGainPhase = 0.12;           // bit clock loop
constexpr double kGainFrequence = 0.004;
constexpr double kModuleMin = 0.8;            // steadiness of the header's symbols (noise: 2/pi)
constexpr double kFaibleRelatif = 0.5;        // a symbol tried the other way is below this x the mean
constexpr int kSymbolesEntete = 16;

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
      somme_(new double[kHistorique]()),
      sommeAbs_(new double[kHistorique]()),
      brut_(new std::int16_t[kHistorique]()) {
    Demarrer(echParBit_);
}

void DemodM10Sensible::Demarrer(long double echParBit) {
    generation_ += 1;
    echParBit_ = Borner(echParBit);
    PreparerGabarit();
    nbEch_ = 0;
    moyenne_ = 0;
    cumul_ = cumulAbs_ = 0;
    somme_[0] = sommeAbs_[0] = 0;
    etat_ = Etat::Recherche;
    curseur_ = reculFenetre_ + 1;
    besoin_ = curseur_;
    debutPic_ = -1;
    valeurPic_ = 0;
    StatCor = {};
    BaudsMesure = 0;
    stats_ = {};
}

void DemodM10Sensible::DefinirEchParBit(long double echParBit) {
    echParBit_ = Borner(echParBit);
    // A search in progress keeps its template: the next one takes the new rate.
    if (etat_ == Etat::Recherche && debutPic_ < 0) PreparerGabarit();
}

void DemodM10Sensible::PreparerGabarit() {
    const double h = static_cast<double>(echParBit_) / 2;
    // Boundary i (0..33) between chips i-1 and i, at (33 - i) chips before the end,
    // weighs the sign of the chip it ends minus that of the chip it starts.
    nbBornes_ = 0;
    for (int i = 0; i <= kChips; ++i) {
        const int coef = (i >= 1 ? SigneChip(i - 1) : 0) - (i < kChips ? SigneChip(i) : 0);
        if (coef == 0) continue;
        bornes_[static_cast<std::size_t>(nbBornes_++)] = {static_cast<std::int32_t>(std::lrint((kChips - i) * h)),
                                                          static_cast<double>(coef)};
    }
    reculFenetre_ = static_cast<std::int32_t>(std::lrint(kChips * h));
    seuil_ = kSeuilSynchro;
}

double DemodM10Sensible::Integrale(double t) const {
    const double f = std::floor(t);
    const auto n = static_cast<std::int64_t>(f);
    const double a = IntegraleEntiere(n);
    return a + (t - f) * (IntegraleEntiere(n + 1) - a);
}

double DemodM10Sensible::CorrelFine(double e) const {
    const double h = static_cast<double>(echParBit_) / 2;
    double c = 0;
    for (int i = 0; i <= kChips; ++i) {
        const int coef = (i >= 1 ? SigneChip(i - 1) : 0) - (i < kChips ? SigneChip(i) : 0);
        if (coef != 0) c += coef * Integrale(e - (kChips - i) * h);
    }
    return c;
}

std::int32_t DemodM10Sensible::Bloc(const std::int16_t* x, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        const double v = x[i];
        moyenne_ += (v - moyenne_) * kSuiviMoyenne;
        const double c = v - moyenne_;
        const std::size_t k = static_cast<std::size_t>(nbEch_) & kMasque;
        brut_[k] = x[i];
        cumul_ += c;
        cumulAbs_ += c < 0 ? -c : c;
        nbEch_ += 1;
        const std::size_t k1 = static_cast<std::size_t>(nbEch_) & kMasque;
        somme_[k1] = cumul_;
        sommeAbs_[k1] = cumulAbs_;
        session_.EchSession += 1;
        if (nbEch_ < besoin_) continue;
        const std::int32_t generation = generation_;
        if (!Traiter() && generation == generation_ && session_.ArretDemande) return i + 1;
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

// One correlation per sample; true when it locked (reading may go on at once).
bool DemodM10Sensible::Rechercher() {
    const double limiteBits = kBitsApresPic * static_cast<double>(echParBit_);
    while (curseur_ <= nbEch_) {
        const std::int64_t e = curseur_;
        double c = 0;
        for (std::int32_t b = 0; b < nbBornes_; ++b) c += bornes_[static_cast<std::size_t>(b)].coef * IntegraleEntiere(e - bornes_[static_cast<std::size_t>(b)].recul);
        const double norme = sommeAbs_[static_cast<std::size_t>(e) & kMasque] -
                             sommeAbs_[static_cast<std::size_t>(e - reculFenetre_) & kMasque];
        const double a = c < 0 ? -c : c;
        if (a >= seuil_ * norme && norme > 0) {
            const double v = a / norme;
            if (debutPic_ < 0) debutPic_ = e;
            if (v > valeurPic_) {
                valeurPic_ = v;
                finPic_ = e;
            }
        }
        curseur_ = e + 1;
        if (debutPic_ >= 0 && static_cast<double>(e - finPic_) > limiteBits) {
            Verrouiller();
            return true;
        }
    }
    besoin_ = curseur_;
    return false;
}

void DemodM10Sensible::Verrouiller() {
    const double h = static_cast<double>(echParBit_) / 2;
    // The peak at a fraction of a sample: the finest of a few steps, then a parabola.
    const double pas = 0.25;
    double meilleur = static_cast<double>(finPic_), valeur = -1, signe = 1;
    for (int k = -4; k <= 4; ++k) {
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
        const double i = Integrale(meilleur - (kChips - 1 - j) * h) - Integrale(meilleur - (kChips - j) * h);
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
    const auto plusAncien = std::max<std::int64_t>(nbEch_ - kHistorique + 2, 0);
    debutSlot_ = std::max(static_cast<std::int64_t>(std::floor(meilleur - kChips * h - 16 * periode_)), plusAncien);
    etat_ = Etat::Lecture;
    stats_.verrous += 1;
}

void DemodM10Sensible::Abandonner(std::int64_t reprise) {
    etat_ = Etat::Recherche;
    curseur_ = std::max<std::int64_t>(reprise, nbEch_ - kHistorique + reculFenetre_ + 2);
    besoin_ = curseur_;
    debutPic_ = -1;
    valeurPic_ = 0;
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
        const double a = Integrale(t_), m = Integrale(t_ + h), b = Integrale(t_ + T);
        const double y = 2 * m - a - b;
        const double s = y < 0 ? -1 : 1;
        // Early-late on the mid-bit transition, and on the one between two
        // symbols that repeat: positive when the clock runs early.
        const double echelle = 1 / (2 * amplitude_);
        double erreur = s * (Integrale(t_ + h + q) - Integrale(t_ + h - q)) * echelle;
        if (s == signePrecedent_) erreur = 0.5 * (erreur - s * (Integrale(t_ + q) - Integrale(t_ - q)) * echelle);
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
    bool bon = Controle(octets.data(), lg_);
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
    }

    TTrame& t = store_.Courante();
    ViderTrame(t);
    const double T = periode_;
    const auto finEch = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(t_ + T / 2)), nbEch_);
    const auto nbEch = static_cast<std::int32_t>(std::min<std::int64_t>(finEch - debutSlot_, kEchMax));
    {
        std::int16_t* dst = t.Echantillons.Zone(0, static_cast<std::size_t>(nbEch));
        for (std::int32_t i = 0; i < nbEch; ++i)
            dst[i] = brut_[static_cast<std::size_t>(debutSlot_ + i) & kMasque];
    }
    t.NbEch = nbEch;
    t.EchFin = nbEch;
    // The search's correlation over the stretch it examined before the lock.
    for (std::int64_t e = std::max<std::int64_t>(debutSlot_ + reculFenetre_, debutSlot_); e <= finSync_; ++e) {
        double c = 0;
        for (std::int32_t b = 0; b < nbBornes_; ++b)
            c += bornes_[static_cast<std::size_t>(b)].coef * IntegraleEntiere(e - bornes_[static_cast<std::size_t>(b)].recul);
        const double norme = sommeAbs_[static_cast<std::size_t>(e) & kMasque] -
                             sommeAbs_[static_cast<std::size_t>(e - reculFenetre_) & kMasque];
        const auto idx = static_cast<std::size_t>(e - debutSlot_);
        if (norme > 0 && idx < static_cast<std::size_t>(nbEch)) t.Trace[idx] = Round32(100.0L * c / norme);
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
    ControleTrame(t, lg_, store_.NbTramesOk);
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
