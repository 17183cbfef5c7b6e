// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/Imet.h"

#include <cmath>
#include <numbers>

#include "util/Format.h"
#include "util/Rounding.h"

namespace sondalis {

namespace {

constexpr const char* kJours[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

// A cycle this long means nothing any more: the count stops growing.
constexpr std::int32_t kCompteMax = 1 << 30;

std::int16_t Mot16(const std::array<std::uint8_t, kImetTamponPaquet>& p, std::size_t i) {
    return static_cast<std::int16_t>(p[i] | (p[i + 1] << 8));
}

std::int32_t Mot32(const std::array<std::uint8_t, kImetTamponPaquet>& p, std::size_t i) {
    return static_cast<std::int32_t>(std::uint32_t{p[i]} | (std::uint32_t{p[i + 1]} << 8) |
                                     (std::uint32_t{p[i + 2]} << 16) | (std::uint32_t{p[i + 3]} << 24));
}

}  // namespace

std::uint8_t ControleImet(const std::array<std::uint8_t, kImetTamponPaquet>& paquet) {
    std::uint8_t c = 0;
    for (std::size_t i = 5; i < kImetPositionControle; ++i)
        if (paquet[i] != 0x10) c ^= paquet[i];
    return c;
}

void ImetPath::ImetIni() {
    compteCycle_ = 0;
    courts_ = 0;
    unBit_ = 0;
    longs_ = 0;
    nbOctetsPaquet_ = 0;
    nbBits_ = 0;
    finPaquet_ = 0;
}

void ImetPath::Demarrer(long double echParBit) {
    // The cycle lengths are measured in samples of this session's rate.
    EchParBit = echParBit;
    donnees_.TypeSonde = "IMET";
}

bool ImetPath::ImetPeriode(std::int32_t x, std::int32_t& n) {
    if (options_.bInvImet) x = -x;
    if (compteCycle_ < kCompteMax) compteCycle_ += 1;
    if (phase_ == 0) {
        if (x < 0) phase_ = 1;
        return false;
    }
    if (x < 0) return false;
    // Length in half-bits; a figure no cycle can give (no usable bit rate) counts as 0.
    const long double q = compteCycle_ / (EchParBit / 2);
    n = (q >= 0 && q < 1000) ? Round32(q) : 0;
    compteCycle_ = 0;
    phase_ = 0;
    return true;
}

void ImetPath::ImetEchantillon(std::int32_t x) {
    // The slot this sample is stored in; a hand-over moves the current index on.
    TTrame& t = store_.Courante();
    t.Echantillons[static_cast<std::size_t>(t.NbEch)] = Sature16(x);
    std::int32_t n = 0;
    if (ImetPeriode(x, n) && n != 0) Cycle(n);
    FinEchantillon(t);
}

void ImetPath::FinEchantillon(TTrame& t) {
    if (t.NbEch >= kEchMax) {
        // A slot without a hand-over is reused; the packet's start time stays.
        const std::int64_t debut = t.EchDebut;
        ViderTrame(t);
        t.EchDebut = debut;
        t.NbEch = 0;
        t.Rebouclage = 1;
    } else {
        t.NbEch += 1;
    }
    session_.EchSession += 1;
}

void ImetPath::Cycle(std::int32_t n) {
    if (n == 1) {
        courts_ += 1;
        if (courts_ < 2) return;  // the first short cycle of a pair does nothing else
    } else if (n == 2) {
        unBit_ += 1;
    } else if (n == 4) {
        longs_ += 1;
        drapeauLong_ = 1;
        courts_ = 0;
        unBit_ = 0;
    }
    if (n == 1 || n == 2) {
        longs_ = 0;
        drapeauLong_ = 0;
        if (finPaquet_) {
            // The first bit after a gap closes the packet and opens the next one.
            finPaquet_ = 0;
            if (nbOctetsPaquet_ >= kImetOctetsMin) Remise();
            nbBits_ = 0;
            nbOctetsPaquet_ = 0;
            paquet_.fill(0);
            store_.Courante().EchDebut = session_.EchSession;
        }
    }
    // The short counter is not cleared by a one-bit cycle: two short cycles pair up across a 0 bit.
    if (courts_ == 2) {
        courts_ = 0;
        Bit(1, '1');
    }
    if (unBit_ == 1) {
        unBit_ = 0;
        Bit(0, '0');
    }
    if (nbBits_ >= 8 || drapeauLong_ == 1) Octet();
    if (longs_ > 2) {
        Marque('H');
        finPaquet_ = 1;
    }
}

void ImetPath::Bit(std::uint8_t bit, char caractere) {
    if (nbBits_ < 8) {
        bits_[static_cast<std::size_t>(nbBits_)] = bit;
        nbBits_ += 1;
    }
    Marque(caractere);
}

// Ends the byte in the bit buffer. A byte closed early by a long cycle keeps
// the upper bits of the byte before it; one of 1 or 2 bits is not stored.
void ImetPath::Octet() {
    if (nbBits_ > 2 && nbOctetsPaquet_ < kImetOctetsPaquet) {
        std::uint8_t b = 0;
        for (std::size_t i = 0; i < 8; ++i) b = static_cast<std::uint8_t>(b | (bits_[i] << i));
        const bool double10 =
            nbOctetsPaquet_ >= 1 && b == 0x10 && paquet_[static_cast<std::size_t>(nbOctetsPaquet_ - 1)] == 0x10;
        if (!double10) {
            paquet_[static_cast<std::size_t>(nbOctetsPaquet_)] = b;
            nbOctetsPaquet_ += 1;
            TTrame& s = store_.Courante();
            if (s.NbOctets < kImetOctetsPaquet) {
                s.Octets[static_cast<std::size_t>(s.NbOctets)] = b;
                s.PosOctets[static_cast<std::size_t>(s.NbOctets)] = s.NbEch;
                s.NbOctets += 1;
            }
        }
    }
    nbBits_ = 0;
}

void ImetPath::Marque(char caractere) {
    TTrame& s = store_.Courante();
    if (s.NbBits >= kImetMarquesMax) return;
    TMarque& m = s.Marques[static_cast<std::size_t>(s.NbBits)];
    m.position = s.NbEch;
    m.caractere = caractere;
    m.soft = 0;
    s.NbBits += 1;
}

void ImetPath::Remise() {
    TTrame& t = store_.Courante();
    imetTexte_ = ImetDecodeTrame(kImetOctetsPaquet);
    t.CrcOk = imetTexte_.empty() ? 0 : 1;
    t.Statut = statut_.view();
    if (t.CrcOk) store_.NbTramesOk += 1;
    t.EchFin = t.NbEch;
    t.NbEch = 0;
    sink_.TraiterTrame();
    if (options_.AffAutomScope) sink_.AffichageAutomatique();
    // Every packet handed over keeps its slot; iMet packets are not counted in NbTrames.
    store_.Avancer();
    ViderTrame(store_.Courante());
}

std::string ImetPath::ImetDecodeTrame(std::int32_t longueur) {
    const auto& p = paquet_;
    if (longueur <= kImetPositionControle || longueur > kImetTamponPaquet) {
        statut_ = Format("Erreur Lg %d", {longueur});
        return {};
    }
    // Nothing of a packet whose check byte does not match reaches the record.
    if (options_.bCheckImet) {
        const std::uint8_t calcule = ControleImet(p);
        const std::uint8_t recu = p[kImetPositionControle];
        if (calcule != recu) {
            statut_ = "crc Err " + Format("%4x %4x", {recu, calcule});
            return {};
        }
    }
    TDonneesSonde& d = donnees_;
    d.TypeSonde = "IMET";

    NumTrame = p[8] + 256 * p[9];

    for (std::size_t i = 18; i < 23; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) {
            statut_ = "Erreur serie";
            return {};
        }
    }
    Serie = std::string_view(reinterpret_cast<const char*>(&p[18]), 5);

    const std::int32_t brut = Mot32(p, 138);
    if (brut < 0 || brut > 604800 || static_cast<std::int32_t>(brut / 86400.0) > 6) {
        statut_ = Format("Erreur heure %d", {brut});
        return {};
    }
    TempsBrut = brut;
    JourSemaine = static_cast<std::int32_t>(brut / 86400.0);
    const std::int32_t r = brut % 86400;
    d.Heure = static_cast<std::uint16_t>(r / 3600);
    d.Minute = static_cast<std::uint16_t>(r % 3600 / 60);
    d.Seconde = static_cast<std::uint16_t>(r % 60);

    d.Lat = Mot32(p, 142) / kImetEchelleAngle;
    if (!(d.Lat >= -90 && d.Lat <= 90)) {
        statut_ = Format("Erreur lat %.6f", {d.Lat});
        return {};
    }
    d.Lon = Mot32(p, 146) / kImetEchelleAngle;

    const std::int32_t alti = Round32(Mot32(p, 150) / 1000.0L);
    if (alti < -200 || alti > 50000) {
        statut_ = Format("Erreur alti %d", {alti});
        return {};
    }
    d.Alti = alti;

    // Signed components: a descent is a negative vertical speed, and the heading
    // of a westward or southward drift comes out negative before it is folded.
    Vx = Mot16(p, 132) / 200.0L;
    Vy = Mot16(p, 134) / 200.0L;
    d.VitesseVent = std::sqrt(Vx * Vx + Vy * Vy);
    long double cap = std::atan2(Vx, Vy) * 180 / std::numbers::pi_v<long double>;
    if (cap < 0) cap += 360;
    d.AngleVent = Round32(cap);
    d.Vmoc = Mot16(p, 136) / 200.0L;

    statut_ = "Crcok";
    const std::string gps =
        Format("%s %2.2d:%2.2d:%2.2d lat:%.6f  lon:%.6f  h:%d",
               {kJours[JourSemaine], d.Heure, d.Minute, d.Seconde, d.Lat, d.Lon, d.Alti});
    const std::string vitesses = Format("vx=%3.1f  vy=%3.1f ", {Vx, Vy}) +
                                 Format(" VitesseVent=%3.1f  AngleVent=%3d°  Vmoc=%3.1f ",
                                        {d.VitesseVent, d.AngleVent, d.Vmoc});
    return Format("[%d] (%s) %s %s", {NumTrame, Serie.view(), gps, vitesses});
}

}  // namespace sondalis
