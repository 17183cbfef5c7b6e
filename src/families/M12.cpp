// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/M12.h"

#include <algorithm>

#include "util/Format.h"
#include "util/Rounding.h"

namespace sondalis {

namespace {

// The sample five positions before the current one, across the wrap of the slot.
std::int32_t CinqAvant(const TTrame& t) {
    const std::int32_t i = t.NbEch >= 5 ? t.NbEch - 5 : t.NbEch + kEchMax - 5;
    return t.Echantillons[static_cast<std::size_t>(i)];
}

// Moves count entries of a from src to dst (ranges may overlap).
template <typename Tableau>
void Deplacer(Tableau& a, std::int32_t src, std::int32_t dst, std::int32_t count) {
    if (count <= 0) return;
    if (dst < src)
        std::copy(a.begin() + src, a.begin() + src + count, a.begin() + dst);
    else
        std::copy_backward(a.begin() + src, a.begin() + src + count, a.begin() + dst + count);
}

}  // namespace

std::uint16_t CrcModbus(std::span<const std::uint8_t> octets) {
    std::uint16_t c = 0xFFFF;
    for (const std::uint8_t o : octets) {
        c ^= o;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
    }
    return c;
}

std::optional<CrcM12Valeurs> CrcM12(const std::array<std::uint8_t, kOctetsMax>& octets, std::int32_t longueur,
                                    std::int32_t debut) {
    if (longueur < 3 || debut < 0 || std::int64_t{debut} + longueur > kOctetsMax) return std::nullopt;
    // A working copy: three 0xAA bytes whatever sync bytes were received, then the frame.
    std::array<std::uint8_t, kOctetsMax + 3> w{};
    w[0] = w[1] = w[2] = 0xAA;
    std::copy_n(octets.begin() + debut, longueur, w.begin() + 3);
    const auto couverts = static_cast<std::size_t>(longueur + 1);  // all but the two CRC bytes
    const auto stocke = static_cast<std::uint16_t>(w[couverts] * 256 + w[couverts + 1]);
    return CrcM12Valeurs{CrcModbus({w.data(), couverts}), stocke};
}

void M12Path::Reset() {
    max_ = 0;
    min_ = 0;
    niveau_ = 0;
    etat_ = 0;
    recepteur_ = 0;
    nbSync_ = 0;
}

void M12Path::Marque(TTrame& t, char caractere) {
    if (t.NbBits >= kMarquesMax) return;
    TMarque& m = t.Marques[static_cast<std::size_t>(t.NbBits)];
    m.position = t.NbEch;
    m.caractere = caractere;
    m.soft = 0;
    t.NbBits += 1;
}

void M12Path::Enveloppe(TTrame& t, std::int32_t x) {
    if (x > max_) max_ = x;
    if (x < min_) min_ = x;
    max_ -= 10;
    min_ += 10;
    niveau_ = (max_ + min_) / 2;
    t.Trace[static_cast<std::size_t>(t.NbEch)] = niveau_;
    t.Echantillons[static_cast<std::size_t>(t.NbEch)] = Sature16(x);
}

bool M12Path::M12RecepOctet(TTrame& t, std::int32_t x) {
    switch (recepteur_) {
        case 0:
            // A drop of more than 1000 within five samples announces a start bit.
            if (x < CinqAvant(t) - 1000) {
                Marque(t, 's');
                recepteur_ = 1;
            }
            break;
        case 1:
            if (x < niveau_) {
                nbBas_ += 1;
                if (nbBas_ > 4) {
                    compteur_ = 0;
                    indexBit_ = 0;
                    nbBas_ = 0;
                    octet_ = 0;
                    recepteur_ = 2;
                }
            } else {
                recepteur_ = 0;  // a false start; the low-sample count stays
            }
            break;
        case 2:
            compteur_ += 1;
            if (compteur_ >= (indexBit_ + 1) * EchParBit) {
                octet_ = static_cast<std::uint8_t>(octet_ >> 1);
                if (x > niveau_) {
                    octet_ |= 0x80;
                    Marque(t, '1');
                } else {
                    Marque(t, '0');
                }
                indexBit_ += 1;
                if (indexBit_ == 8) {
                    recepteur_ = 3;
                    attenteStop_ = 0;
                    return true;
                }
            }
            break;
        case 3:
            // The stop bit: back to idle one bit after the last data decision, so
            // that a falling step into a last data bit of 0 is never taken for a start.
            attenteStop_ += 1;
            if (attenteStop_ >= EchParBit) recepteur_ = 0;
            break;
        default: recepteur_ = 0; break;
    }
    return false;
}

void M12Path::Ajouter(TTrame& t, std::uint8_t b) {
    if (t.NbOctets >= kOctetsMax) return;
    t.Octets[static_cast<std::size_t>(t.NbOctets)] = b;
    t.PosOctets[static_cast<std::size_t>(t.NbOctets)] = t.NbEch;
    t.NbOctets += 1;
}

void M12Path::M12Echantillon(std::int32_t x) {
    if (options_.bInvM12) x = -x;
    TTrame& t = store_.Courante();  // the slot this sample is stored in
    Enveloppe(t, x);
    switch (etat_) {
        case 0:
            if (M12RecepOctet(t, x)) {
                const std::uint8_t b = octet_;
                // A long run of sync bytes starts the slot's bytes and markers
                // afresh, so that a frame found after it still fits the slot.
                if (t.NbOctets >= kM12OctetsRecherche) {
                    t.NbOctets = 0;
                    t.NbBits = 0;
                }
                if (b == 0x01 && nbSync_ >= 2) {
                    nbSync_ = 0;
                    t.EchRef = t.NbOctets;
                    t.EchDebut = session_.EchSession;
                    compteur_ = 0;
                    etat_ = 1;
                } else if (b == 0xAA) {
                    if (nbSync_ < 255) nbSync_ += 1;
                    RecadrerTrame(t);
                } else if (b != 0x01) {
                    nbSync_ = 0;
                    t.NbOctets = 0;
                    t.NbBits = 0;
                }
                Ajouter(t, b);
            }
            break;
        case 1:
            if (M12RecepOctet(t, x)) {
                // A start byte left over from the capture mode cannot push the bytes past the slot.
                if (t.NbOctets >= kOctetsMax || t.EchRef < 0 || t.NbOctets < t.EchRef) {
                    etat_ = 0;
                    t.NbOctets = 0;
                    t.NbBits = 0;
                    break;
                }
                Ajouter(t, octet_);
                if (t.NbOctets - t.EchRef == kM12LgTrame) {
                    t.EchFin = t.NbEch;
                    ControleCrcM12(t);
                    etat_ = 2;
                }
            }
            break;
        default:  // 2: the sample after the frame's last byte hands it over
            Remise();
            break;
    }
    FinEchantillon(t);
}

void M12Path::Remise() {
    RemettreTrame();
    etat_ = 0;
}

void M12Path::RemettreTrame() {
    sink_.TraiterTrame();
    if (options_.AffAutomScope) sink_.AffichageAutomatique();
    // Good and bad frames alike keep their slot and are counted.
    store_.Avancer();
    store_.NbTrames += 1;
    ViderTrame(store_.Courante());
}

void M12Path::FinEchantillon(TTrame& t) {
    if (t.NbEch >= kEchMax) {
        // The slot is not cleared: new samples overwrite the oldest ones.
        t.NbEch = 0;
        t.Rebouclage = 1;
    } else {
        t.NbEch += 1;
    }
    session_.EchSession += 1;
}

void M12Path::RecadrerTrame(TTrame& t) {
    const std::int32_t k = std::clamp(EchAvant, 1, kEchMax - 1);
    if (t.NbEch > k) {
        // a, c: the k samples before the current one go to the start of the slot.
        const std::int32_t d = t.NbEch - k;
        Deplacer(t.Echantillons, d, 0, k);
        Deplacer(t.Trace, d, 0, k);
        if (t.Rebouclage) {
            const std::int32_t nbBits = std::min(t.NbBits, kMarquesMax);
            const std::int32_t nbOctets = std::min(t.NbOctets, kOctetsMax);
            for (std::int32_t i = 0; i < nbBits; ++i) t.Marques[static_cast<std::size_t>(i)].position -= d;
            for (std::int32_t i = 0; i < nbOctets; ++i) t.PosOctets[static_cast<std::size_t>(i)] -= d;
        }
        t.Marques[0].caractere = t.Rebouclage ? 'a' : 'c';
        t.NbEch = k - 1;
    } else if (t.Rebouclage) {
        // b: the newest samples before the wrap fill the start of the slot.
        const std::int32_t e = k - t.NbEch;
        Deplacer(t.Echantillons, 0, e, t.NbEch);
        Deplacer(t.Trace, 0, e, t.NbEch);
        Deplacer(t.Echantillons, kEchMax - e, 0, e);
        Deplacer(t.Trace, kEchMax - e, 0, e);
        t.Marques[0].caractere = 'b';
        t.NbEch = k - 1;
    } else {
        t.Marques[0].caractere = 'd';  // d: nothing to move
    }
}

void M12Path::ControleCrcM12(TTrame& t) {
    t.CrcOk = 0;
    const std::optional<CrcM12Valeurs> crc = CrcM12(t.Octets, kM12LgTrame, t.EchRef);
    const CrcM12Valeurs v = crc.value_or(CrcM12Valeurs{});
    if (crc && v.calcule == v.stocke) {
        t.CrcOk = 1;
        store_.NbTramesOk += 1;
        t.Statut = "Crcok";
        return;
    }
    if (options_.bCRC) store_.NbTramesOk += 1;
    t.Statut = "crc Err " + Format("%4x %4x", {v.stocke, v.calcule});
}

void M12Path::M12Oscillo(std::int32_t x) {
    if (options_.bInvM12) x = -x;
    TTrame& t = store_.Courante();
    t.Echantillons[static_cast<std::size_t>(t.NbEch)] = Sature16(x);
    t.Trace[static_cast<std::size_t>(t.NbEch)] = options_.SeuilTrig;
    const std::int64_t p = CinqAvant(t);
    if (etat_ != 1) {
        // Armed. A frame left half-collected by the decoding path arms it too.
        etat_ = 0;
        if ((t.Rebouclage || t.NbEch > 10) && x < p - options_.SeuilTrig) {
            RecadrerTrame(t);
            t.EchDebut = session_.EchSession;
            t.Marques[0].position = t.NbEch;
            etat_ = 1;
        }
    } else if (t.NbEch > EchAvant + kM12EchCapture) {
        t.EchFin = t.NbEch;
        std::fill(t.Echantillons.begin() + t.NbEch + 1, t.Echantillons.end(), std::int16_t{0});
        std::fill(t.Trace.begin() + t.NbEch + 1, t.Trace.end(), 0);
        t.Marques[1].position = t.NbEch;
        t.Marques[1].caractere = 'F';
        t.Marques[1].soft = 0;
        t.NbBits = 2;
        sink_.AjouterLigne(sink_.PrefixeTrame() + " oscillo");
        // A recording that needed the samples from before the wrap asks listening to stop.
        const bool arret = t.Marques[0].caractere == 'b';
        store_.Avancer();
        ViderTrame(store_.Courante());
        etat_ = 0;
        if (arret) session_.ArretDemande = 1;
    }
    FinEchantillon(t);
}

}  // namespace sondalis
