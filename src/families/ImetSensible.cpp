// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/ImetSensible.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "util/Rounding.h"

namespace sondalis {

namespace {

constexpr double kPi = std::numbers::pi;
// Loop gains, per period decided: share of the measured offset taken off the
// next period start, and share added to the period length. The long cycles
// of the gap pull harder: before the first packet the clock may be anywhere.
constexpr double kGainPhase = 0.2;
constexpr double kGainPhaseLong = 0.5;
constexpr double kGainPeriode = 0.01;
// The period stays within 5 % of the nominal one.
constexpr double kEcartPeriodeMax = 0.05;
// Time constant of the DC mean, in samples.
constexpr double kSuiviMoyenne = 1.0 / 2048;
// Bytes of a packet (after the 0x10 twins are merged) in which every 0x10 is sent twice.
constexpr std::int32_t kDebutDoublement = 8;
constexpr std::int32_t kFinDoublement = 191;
constexpr double kMargeInfinie = 1e300;
// A packet whose check byte matches is handed over only if its bits are sure
// enough for so weak a check: fewer errors expected than this, and no two bits
// of one column (which would cancel in the check byte) both weaker than this
// share of the mean margin. Chosen on simulated flights: no wrong packet
// passed over some 25000 sent (9 did without this), for a loss of about
// 0.1 dB at the 90 % point.
constexpr double kErreursAttenduesMax = 1.0;
constexpr double kPaireColonneMin = 0.15;

}  // namespace

void ImetSensible::Demarrer(long double echParBit) {
    outils_.Demarrer(echParBit);
    nominal_ = std::clamp(static_cast<double>(echParBit), 2.0, kAnneau / 2.5);
    periode_ = nominal_;
    debut_ = 0;
    rotation_[0] = std::cos(kPi / periode_);
    rotation_[1] = std::sin(kPi / periode_);
    anneau_.fill(0);
    moyenne_ = 0;
    n_ = 0;
    etat_ = 0;
    precedente_ = {};
    longsSuite_ = 0;
    nbBits_ = 0;
    octet_ = 0;
    NouveauPaquet();
    rejetes_ = 0;
}

void ImetSensible::NouveauPaquet() {
    nbOctets_ = 0;
    paquet_.fill(0);
    attente10_ = douteux_ = false;
    sommeMarges_ = 0;
    sommeCarres_ = 0;
    nbMarges_ = 0;
    for (auto& m : marges_) m = {kMargeInfinie, kMargeInfinie};
}

std::int32_t ImetSensible::Bloc(const std::int16_t* x, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        Echantillon(x[i]);
        if (session_.ArretDemande) return i + 1;
    }
    return n;
}

void ImetSensible::Echantillon(std::int32_t x) {
    // The slot this sample is stored in; a hand-over moves the current index on.
    TTrame& t = store_.Courante();
    t.Echantillons[static_cast<std::size_t>(t.NbEch)] = Sature16(x);
    if (options_.bInvImet) x = -x;
    moyenne_ += (x - moyenne_) * kSuiviMoyenne;
    anneau_[static_cast<std::size_t>(n_ & (kAnneau - 1))] = static_cast<float>(x - moyenne_);

    // The period is complete once its last sample is in.
    if (static_cast<double>(n_ + 1) >= debut_ + periode_) {
        const Correlations c = Correler(debut_);
        debut_ += periode_;
        Traiter(c);
    }

    outils_.FinEchantillon(t);
    n_ += 1;
}

ImetSensible::Correlations ImetSensible::Correler(double debut) const {
    Correlations c;
    const auto i0 = static_cast<std::int64_t>(std::ceil(debut));
    const auto i1 = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(debut + periode_)), n_ + 1);
    // z = e^(j pi u), u the place of sample i in the period; z^2 and z^4 give the other tones.
    const double phase = kPi * (static_cast<double>(i0) - debut) / periode_;
    double zr = std::cos(phase), zi = std::sin(phase);
    const double wr = rotation_[0], wi = rotation_[1];
    for (std::int64_t i = std::max<std::int64_t>(i0, n_ + 1 - kAnneau); i < i1; ++i) {
        const double x = anneau_[static_cast<std::size_t>(i & (kAnneau - 1))];
        const double z2r = zr * zr - zi * zi, z2i = 2 * zr * zi;
        const double z4r = z2r * z2r - z2i * z2i, z4i = 2 * z2r * z2i;
        c.cL += x * zi;
        c.qL += x * zr;
        c.c0 += x * z2i;
        c.q0 += x * z2r;
        c.c1 += x * z4i;
        c.q1 += x * z4r;
        const double r = zr * wr - zi * wi;
        zi = zr * wi + zi * wr;
        zr = r;
    }
    return c;
}

// Moves the clock by an offset measured in periods (positive: the period
// was read late).
void ImetSensible::Recaler(double ecart, double gain) {
    ecart = std::clamp(ecart, -0.5, 0.5);
    debut_ -= gain * ecart * nominal_;
    periode_ -= kGainPeriode * ecart * nominal_;
    periode_ = std::clamp(periode_, nominal_ * (1 - kEcartPeriodeMax), nominal_ * (1 + kEcartPeriodeMax));
    rotation_[0] = std::cos(kPi / periode_);
    rotation_[1] = std::sin(kPi / periode_);
}

std::pair<bool, double> ImetSensible::DeciderBit(const Correlations& k) {
    // The tones are orthogonal over a period: the larger correlation wins.
    // (Weighing each tone by its measured strength gains nothing measurable:
    // the receiver's low-pass takes noise and signal of the higher tone alike.)
    const bool un = k.c1 > k.c0;
    // The angle of the decided tone: 4 pi or 2 pi radians per period.
    const double ecart = un ? std::atan2(k.q1, k.c1) / (4 * kPi) : std::atan2(k.q0, k.c0) / (2 * kPi);
    return {un, ecart};
}

void ImetSensible::Traiter(const Correlations& c) {
    const auto bitDecide = [this](const Correlations& k) { return DeciderBit(k); };
    switch (etat_) {
        case 0:
            // The second half of a long cycle seen first: the grid is one
            // period off; take it as that half and wait for the next period.
            if (-c.cL > std::max({c.c1, c.c0, c.cL})) return;
            precedente_ = c;
            etat_ = 1;
            return;
        case 1: {
            const Correlations& p = precedente_;
            const double longCycle = p.cL - c.cL;
            const double deuxBits = std::max(p.c1, p.c0) + std::max(c.c1, c.c0);
            if (longCycle > deuxBits) {
                Recaler(std::atan2(p.qL - c.qL, longCycle) / kPi, kGainPhaseLong);
                longsSuite_ += 1;
                if (longsSuite_ >= 2) outils_.Marque('H');
                if (longsSuite_ == 2) FinPaquet();
                etat_ = 0;
                return;
            }
            if (nbOctets_ == 0 && nbBits_ == 0)
                store_.Courante().EchDebut = session_.EchSession - static_cast<std::int64_t>(2 * periode_);
            longsSuite_ = 0;
            const auto [un0, e0] = bitDecide(p);
            const auto [un1, e1] = bitDecide(c);
            Recaler((e0 + e1) / 2, kGainPhase);
            Bit(un0, std::abs(p.c1 - p.c0));
            Bit(un1, std::abs(c.c1 - c.c0));
            etat_ = 2;
            return;
        }
        case 2: {
            const auto [un, e] = bitDecide(c);
            Recaler(e, kGainPhase);
            Bit(un, std::abs(c.c1 - c.c0));
            if (nbBits_ == 8) etat_ = 3;
            return;
        }
        case 3:
            precedente_ = c;
            etat_ = 4;
            return;
        default: {
            // The byte's own long cycle.
            const Correlations& p = precedente_;
            const double longCycle = p.cL - c.cL;
            if (longCycle > 0) Recaler(std::atan2(p.qL - c.qL, longCycle) / kPi, kGainPhase);
            FinOctet();
            etat_ = 0;
            return;
        }
    }
}

void ImetSensible::Bit(bool un, double marge) {
    if (nbBits_ < 8) {
        if (un) octet_ = static_cast<std::uint8_t>(octet_ | (1u << nbBits_));
        auto& m = marges_[static_cast<std::size_t>(nbBits_)];
        if (marge < m[0]) {
            m[1] = m[0];
            m[0] = marge;
        } else if (marge < m[1]) {
            m[1] = marge;
        }
        if (nbMarges_ < static_cast<std::int32_t>(toutes_.size())) toutes_[static_cast<std::size_t>(nbMarges_)] = static_cast<float>(marge);
        sommeMarges_ += marge;
        sommeCarres_ += marge * marge;
        nbMarges_ += 1;
        nbBits_ += 1;
    }
    outils_.Marque(un ? '1' : '0');
}

void ImetSensible::FinOctet() {
    const std::uint8_t b = octet_;
    octet_ = 0;
    nbBits_ = 0;
    if (nbOctets_ >= kImetOctetsPaquet) return;
    // The transmitter doubles every 0x10 of the data part: a 0x10 there must
    // come with its twin. A lone one is a line error that the check byte,
    // which leaves the 0x10 bytes out, would not see (a 0x00 read as 0x10).
    if (attente10_) {
        attente10_ = false;
        if (b == 0x10) return;
        douteux_ = true;
    }
    if (b == 0x10 && nbOctets_ >= kDebutDoublement && nbOctets_ <= kFinDoublement) {
        attente10_ = true;
    } else if (nbOctets_ >= 1 && b == 0x10 && paquet_[static_cast<std::size_t>(nbOctets_ - 1)] == 0x10) {
        return;  // outside the data part, one 0x10 of a run is kept
    }
    paquet_[static_cast<std::size_t>(nbOctets_)] = b;
    nbOctets_ += 1;
    TTrame& s = store_.Courante();
    if (s.NbOctets < kImetOctetsPaquet) {
        s.Octets[static_cast<std::size_t>(s.NbOctets)] = b;
        s.PosOctets[static_cast<std::size_t>(s.NbOctets)] = s.NbEch;
        s.NbOctets += 1;
    }
}

// The margin of a data bit is |c1 - c0|: the tone sent gives mu + n, n
// Gaussian of variance s2, so a bit whose margin is m was wrong with the
// probability 1 / (1 + e^(2 mu m / s2)). mu and s2 come from the margins of
// the packet (mean, and variance about it); their sum is the number of errors
// the packet is expected to hold.
bool ImetSensible::Fiable() const {
    if (nbMarges_ == 0) return false;
    const double mu = sommeMarges_ / nbMarges_;
    const double s2 = std::max(sommeCarres_ / nbMarges_ - mu * mu, 1e-30);
    double paire = kMargeInfinie;
    for (const auto& m : marges_) paire = std::min(paire, m[1]);
    if (paire < kPaireColonneMin * mu) return false;
    const std::int32_t n = std::min<std::int32_t>(nbMarges_, static_cast<std::int32_t>(toutes_.size()));
    double erreurs = 0;
    for (std::int32_t i = 0; i < n; ++i)
        erreurs += 1.0 / (1.0 + std::exp(std::min(2 * mu * toutes_[static_cast<std::size_t>(i)] / s2, 700.0)));
    return erreurs < kErreursAttenduesMax;
}

void ImetSensible::FinPaquet() {
    bool remis = false;
    if (nbOctets_ >= kImetOctetsMin) {
        if (!douteux_ && !attente10_ && ControleImet(paquet_) == paquet_[kImetPositionControle] && Fiable()) {
            // A field out of range after a matching check byte is a packet the
            // check byte let through: dropped too, and the record left as it was.
            const TDonneesSonde avant = donnees_;
            outils_.Paquet() = paquet_;
            const std::string texte = outils_.ImetDecodeTrame(kImetOctetsPaquet);
            if (!texte.empty()) {
                Remise(texte);
                remis = true;
            } else {
                donnees_ = avant;
            }
        }
        if (!remis) rejetes_ += 1;
    }
    if (!remis) {
        // Whatever the slot gathered since the last packet is not one: start it afresh.
        TTrame& s = store_.Courante();
        s.NbOctets = 0;
        s.NbBits = 0;
    }
    NouveauPaquet();
}

void ImetSensible::Remise(const std::string& texte) {
    TTrame& t = store_.Courante();
    imetTexte_ = texte;
    t.CrcOk = 1;
    t.Statut = outils_.Statut().view();
    store_.NbTramesOk += 1;
    t.EchFin = t.NbEch;
    t.NbEch = 0;
    sink_.TraiterTrame();
    if (options_.AffAutomScope) sink_.AffichageAutomatique();
    // Every packet handed over keeps its slot; iMet packets are not counted in NbTrames.
    store_.Avancer();
    ViderTrame(store_.Courante());
}

}  // namespace sondalis
