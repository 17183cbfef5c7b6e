// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/M12Sensible.h"

#include <algorithm>
#include <optional>
#include <cmath>

#include "util/Rounding.h"

namespace sondalis {

namespace {

// Share of the distance a level moves toward the filter output at each bit
// read on its side: fast enough to learn the levels on the sync bytes, slow
// enough that one noisy bit barely moves the decision level.
constexpr double kSuiviBit = 1.0 / 8;
// The same on the idle line, every sample above the decision level.
constexpr double kSuiviRepos = 1.0 / 32;
// Share of a level's move that the other level takes too. Behind a sound
// card's AC coupling the line's baseline drifts inside a frame (by a few % of
// the step a bit at 20 Hz): both levels follow it. Measured on flights with
// 5, 20 and 50 Hz coupling and without: 0.35 keeps 80-90 % of the frames at
// 20-50 Hz (a quarter without), for 1-2 % fewer at the lowest SNRs DC-coupled.
constexpr double kCouplageNiveaux = 0.35;
// Share of the difference between the measured and the expected start step
// taken, and share of it (per bit) taken into the bit period.
constexpr double kGainOctet = 0.5;
constexpr double kGainDebit = 0.1;
// The bit period stays within 3 % of the nominal one.
constexpr double kEcartDebitMax = 0.03;
// A bit is weak when its distance from the decision level is under this share
// of the distance between the levels (half way to its own level).
constexpr float kMargeFaible = 0.25F;

}  // namespace

void M12Sensible::Demarrer(long double echParBit) {
    echParBit_ = echParBit > 0 ? echParBit : 1;
    nominal_ = bit_ = static_cast<double>(echParBit_);
    m_ = std::clamp(Round32(echParBit_), 1, kFenetreMax);
    suite_ = false;
    attendu_ = 0;
    sommeEcarts_ = 0;
    nbEcarts_ = 1;
    fenetre_.fill(0);
    iFenetre_ = 0;
    somme_ = 0;
    y_ = yPrec_ = 0;
    haut_ = bas_ = milieu_ = 0;
    n_ = 0;
    recepteur_ = 0;
    repos_ = 0;
    croisement_ = prochain_ = 0;
    indexBit_ = 0;
    octet_ = 0;
    basMesure_ = false;
    ecartOctets_ = 0;
    debutAttendu_ = false;
    etat_ = 0;
    nbSync_ = 0;
    rejetees_ = 0;
    reparees_ = 0;
    marges_.fill(0);
    margesOctet_.fill(0);
    outils_.Reset();
    outils_.EchParBit = echParBit_;
    outils_.EchAvant = 300;
}

std::int32_t M12Sensible::Bloc(const std::int16_t* x, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        Echantillon(x[i]);
        if (session_.ArretDemande) return i + 1;
    }
    return n;
}

void M12Sensible::Echantillon(std::int32_t x) {
    if (options_.bInvM12) x = -x;
    TTrame& t = store_.Courante();  // the slot this sample is stored in

    // Matched filter: the mean of the last bit's worth of samples.
    somme_ += x - fenetre_[static_cast<std::size_t>(iFenetre_)];
    fenetre_[static_cast<std::size_t>(iFenetre_)] = x;
    if (++iFenetre_ >= m_) iFenetre_ = 0;
    yPrec_ = y_;
    y_ = static_cast<double>(somme_) / m_;

    t.Echantillons[static_cast<std::size_t>(t.NbEch)] = Sature16(x);
    t.Trace[static_cast<std::size_t>(t.NbEch)] = static_cast<std::int32_t>(milieu_);

    switch (etat_) {
        case 0:
        case 1:
            if (Recepteur(t)) Octet(t, octet_);
            break;
        default:  // 2: the sample after the frame's last byte hands it over
            Remise();
            break;
    }

    outils_.FinEchantillon(t);
    n_ += 1;
}

bool M12Sensible::Recepteur(TTrame& t) {
    // Where y crossed the decision level between the last two samples, if it did.
    const bool descend = yPrec_ >= milieu_ && y_ < milieu_;
    const bool monte = yPrec_ <= milieu_ && y_ > milieu_;
    const auto croisement = [this] { return static_cast<double>(n_ - 1) + (yPrec_ - milieu_) / (yPrec_ - y_); };

    if (recepteur_ == 0) {
        // Inside a frame the bytes follow each other: the next start is due
        // ten bits after the last one's. A falling step well before that is
        // noise; none by then (noise hid it) while the line is low: the start
        // is taken where it was due.
        const bool enTrame = suite_ && etat_ == 1;
        bool debut = false;
        double c = 0;
        if (descend) {
            c = croisement();
            debut = !enTrame || c > attendu_ - 0.4 * bit_;
        } else if (enTrame && static_cast<double>(n_) > attendu_ + 0.4 * bit_) {
            if (y_ < milieu_) {
                c = attendu_;
                debut = true;
            } else {
                suite_ = false;
            }
        }
        if (suite_ && static_cast<double>(n_) > attendu_ + bit_) suite_ = false;  // the frame's byte chain ended
        if (debut) {
            // The falling step of a start bit times the whole byte. Right after
            // a byte it is expected ten bits after that byte's own: the
            // measurement only corrects the expectation, and the difference
            // tells how far the bit rate is off.
            const double ecart = c - attendu_;
            if (suite_ && std::abs(ecart) < 0.4 * bit_) {
                croisement_ = attendu_ + kGainOctet * ecart;
                bit_ = std::clamp(bit_ + kGainDebit * ecart / 10, nominal_ * (1 - kEcartDebitMax),
                                  nominal_ * (1 + kEcartDebitMax));
            } else {
                croisement_ = c;
            }
            sommeEcarts_ = 0;
            nbEcarts_ = 1;
            indexBit_ = 0;
            prochain_ = croisement_ + 0.5 * bit_;
            M12Path::Marque(t, 's');
            debutAttendu_ = enTrame;
            recepteur_ = 1;
            repos_ = 0;
        } else if (y_ > milieu_ && ++repos_ > 2 * m_) {
            // A line idle for two bits and more: the filter sits on the idle
            // level. On a DC-coupled line it is the high level. Behind a sound
            // card's AC coupling the idle line sinks toward zero between
            // frames, and a start bit then falls a whole distance below it:
            // once the idle level has come down a quarter of the way, the low
            // level follows it, the distance read on the bytes kept.
            haut_ += (y_ - haut_) * kSuiviRepos;
            // Until a low bit has been read, the low level is taken as far
            // below zero as the idle level is above.
            if (!basMesure_)
                bas_ = -haut_;
            else if (haut_ - bas_ < 0.75 * ecartOctets_)
                bas_ = haut_ - ecartOctets_;
            milieu_ = (haut_ + bas_) / 2;
        }
        return false;
    }

    if (descend || monte) {
        // Every step inside the byte lies a whole number of bits after the
        // start step: each one refines the byte's timing.
        const double ecart = croisement() - croisement_;
        const double j = std::nearbyint(ecart / bit_);
        const double reste = ecart - j * bit_;
        if (j >= 1 && j <= 9 && std::abs(reste) < 0.35 * bit_) {
            sommeEcarts_ += reste;
            nbEcarts_ += 1;
        }
    }
    const double origine = croisement_ + sommeEcarts_ / nbEcarts_;
    if (static_cast<double>(n_) + 0.5 < prochain_) return false;

    // The decision sample of bit indexBit_: the filter holds just that bit.
    const bool un = y_ > milieu_;
    // A start bit read high is a false start, unless the start was due inside
    // a frame: there the byte is there, and noise only blurred its start bit.
    if (indexBit_ == 0 && un && !debutAttendu_) {
        recepteur_ = 0;  // a false start: nothing of it is kept
        repos_ = 0;
        suite_ = false;
        return false;
    }
    {
        // The level of the bit's side moves toward y; the other takes a share
        // of the move, which is the baseline's wander behind an AC coupling.
        const double e = (y_ - (un ? haut_ : bas_)) * kSuiviBit;
        haut_ += un ? e : kCouplageNiveaux * e;
        bas_ += un ? kCouplageNiveaux * e : e;
        if (!un) basMesure_ = true;
    }
    milieu_ = (haut_ + bas_) / 2;
    ecartOctets_ = haut_ - bas_;

    bool pret = false;
    if (indexBit_ == 0) {
        recepteur_ = 2;
    } else if (indexBit_ <= 8) {
        // How sure the bit is: its distance from the decision level, in
        // shares of the distance between the levels.
        const double ecartNiveaux = haut_ - bas_;
        margesOctet_[static_cast<std::size_t>(indexBit_ - 1)] =
            ecartNiveaux > 0 ? static_cast<float>(std::abs(y_ - milieu_) / ecartNiveaux) : 0.0F;
        octet_ = static_cast<std::uint8_t>((octet_ >> 1) | (un ? 0x80 : 0));
        M12Path::Marque(t, un ? '1' : '0');
        if (indexBit_ == 8) {
            pret = true;
            recepteur_ = 3;
        }
    } else {
        // The stop bit read: the next falling step is the next start, ten
        // bits after this one's when the bytes follow each other. A stop bit
        // read low inside a frame or its sync is noise (or the next start's
        // edge come early through noise, which then passes unseen): the next
        // start is still expected, and taken where due if no edge marks it.
        recepteur_ = 0;
        suite_ = un || etat_ == 1 || nbSync_ > 0;
        attendu_ = origine + 10 * bit_;
        return false;
    }
    indexBit_ += 1;
    prochain_ = origine + (indexBit_ + 0.5) * bit_;
    return pret;
}

void M12Sensible::Octet(TTrame& t, std::uint8_t b) {
    if (etat_ == 0) {
        // A long run of sync bytes starts the slot's bytes and markers afresh,
        // so that a frame found after it still fits the slot.
        if (t.NbOctets >= kM12OctetsRecherche) {
            t.NbOctets = 0;
            t.NbBits = 0;
        }
        if (b == 0x01 && nbSync_ >= 2) {
            GarderMarges(0);
            nbSync_ = 0;
            t.EchRef = t.NbOctets;
            t.EchDebut = session_.EchSession;
            etat_ = 1;
        } else if (b == 0xAA) {
            if (nbSync_ < 255) nbSync_ += 1;
            outils_.RecadrerTrame(t);
        } else if (b != 0x01) {
            nbSync_ = 0;
            t.NbOctets = 0;
            t.NbBits = 0;
        }
        M12Path::Ajouter(t, b);
        return;
    }
    if (t.NbOctets >= kOctetsMax || t.EchRef < 0 || t.NbOctets < t.EchRef) {
        Rejeter(t);
        return;
    }
    M12Path::Ajouter(t, b);
    GarderMarges(t.NbOctets - 1 - t.EchRef);
    if (t.NbOctets - t.EchRef < kM12LgTrame) return;
    t.EchFin = t.NbEch;
    const std::optional<CrcM12Valeurs> crc = CrcM12(t.Octets, kM12LgTrame, t.EchRef);
    if (!crc || (crc->calcule != crc->stocke && !Reparer(t))) {
        rejetees_ += 1;
        Rejeter(t);
        return;
    }
    outils_.ControleCrcM12(t);  // CrcOk, Statut "Crcok", NbTramesOk
    etat_ = 2;
}

void M12Sensible::GarderMarges(std::int32_t position) {
    if (position < 0 || position >= kM12LgTrame) return;
    std::copy(margesOctet_.begin(), margesOctet_.end(), marges_.begin() + position * 8);
}

bool M12Sensible::Reparer(TTrame& t) {
    // Only a frame read with confidence is mended: a frame made of noise has
    // about half its bits near the level, a frame with one wrong bit a few.
    constexpr std::size_t kNbBits = kM12LgTrame * 8;
    std::size_t faibles = 0;
    for (const float m : marges_)
        if (m < kMargeFaible) ++faibles;
    if (faibles * 10 > kNbBits) return false;
    // The least certain bits, one at a time, least certain first.
    std::array<std::size_t, kNbEssais> essais{};
    std::size_t nbEssais = 0;
    for (std::size_t i = 0; i < kNbBits; ++i) {
        std::size_t k = nbEssais < kNbEssais ? nbEssais++ : kNbEssais;
        while (k > 0 && marges_[i] < marges_[essais[k - 1]]) {
            if (k < kNbEssais) essais[k] = essais[k - 1];
            --k;
        }
        if (k < kNbEssais) essais[k] = i;
    }
    for (std::size_t e = 0; e < nbEssais; ++e) {
        const std::size_t bit = essais[e];
        std::uint8_t& o = t.Octets[static_cast<std::size_t>(t.EchRef) + bit / 8];
        o ^= static_cast<std::uint8_t>(1u << (bit % 8));
        const std::optional<CrcM12Valeurs> crc = CrcM12(t.Octets, kM12LgTrame, t.EchRef);
        if (crc && crc->calcule == crc->stocke) {
            reparees_ += 1;
            return true;
        }
        o ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return false;
}

void M12Sensible::Rejeter(TTrame& t) {
    t.NbOctets = 0;
    t.NbBits = 0;
    t.CrcOk = 0;
    nbSync_ = 0;
    etat_ = 0;
}

void M12Sensible::Remise() {
    outils_.RemettreTrame();
    etat_ = 0;
}

}  // namespace sondalis
