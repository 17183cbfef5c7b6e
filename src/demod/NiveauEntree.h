// SPDX-License-Identifier: GPL-3.0-or-later
// Level of the receiver's audio as the sound card delivers it. A decoder fed
// by a sound card lives or dies by that level: samples at the 16-bit limit
// mean the card or the receiver clips (the flat tops shift every bit edge
// the demodulator looks for), and a signal far below full scale leaves the
// bits to a few steps of the converter and to the card's own noise.
//
// Per sample it costs one max and one sum of squares; the figures are made
// from them only when read.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace sondalis {

enum class EtatNiveau : std::uint8_t { Aucun, Correct, Faible, Sature };

// A sample whose magnitude reaches this is at full scale.
inline constexpr std::int32_t kPleineEchelle = 32767;
// Peak below -30 dBFS (about 1036 on 32768): too weak to decode reliably.
inline constexpr double kSeuilFaibleDbfs = -30.0;
// Shown for silence: the bar's floor.
inline constexpr double kPlancherDbfs = -90.0;

struct NiveauEntree {
    std::int32_t crete = 0;      // largest sample magnitude
    double sommeCarres = 0;      // sum of the squared samples
    std::int64_t nbEchantillons = 0;

    void Vider() { *this = NiveauEntree{}; }

    void Mesurer(const std::int16_t* x, std::int32_t n) {
        std::int32_t c = crete;
        std::int64_t s = 0;  // one buffer's squares fit: 2^30 each
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t v = x[i];
            const std::int32_t a = v < 0 ? -v : v;
            c = a > c ? a : c;
            s += static_cast<std::int64_t>(v) * v;
        }
        crete = c;
        sommeCarres += static_cast<double>(s);
        nbEchantillons += n;
    }

    void Ajouter(const NiveauEntree& autre) {
        if (autre.crete > crete) crete = autre.crete;
        sommeCarres += autre.sommeCarres;
        nbEchantillons += autre.nbEchantillons;
    }

    static double Dbfs(double amplitude) {
        if (amplitude <= 0) return kPlancherDbfs;
        const double db = 20.0 * std::log10(amplitude / 32768.0);
        return db < kPlancherDbfs ? kPlancherDbfs : db;
    }
    double CreteDbfs() const { return Dbfs(crete); }
    double EfficaceDbfs() const {
        return nbEchantillons > 0 ? Dbfs(std::sqrt(sommeCarres / static_cast<double>(nbEchantillons))) : kPlancherDbfs;
    }
    EtatNiveau Etat() const {
        if (nbEchantillons == 0) return EtatNiveau::Aucun;
        if (crete >= kPleineEchelle) return EtatNiveau::Sature;
        if (CreteDbfs() < kSeuilFaibleDbfs) return EtatNiveau::Faible;
        return EtatNiveau::Correct;
    }
};

}  // namespace sondalis
