// SPDX-License-Identifier: GPL-3.0-or-later
// The outside decoder's values: arbitrary variant types and values through
// the conversions, then a provider answering them to the bridge's polls
// (answers, failures, calls out of time, the object let go meanwhile).
//
// Input: mode byte; mode even: one value for every conversion. Mode odd:
// answers, each a kind byte then its value, taken one per item asked.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "bridge/FournisseurSondeMonitor.h"
#include "bridge/PontSondeMonitor.h"
#include "bridge/VarianteSM.h"
#include "util/Clock.h"

using namespace sondalis;

namespace {

ValeurSM Valeur(fuzz::Entree& in) {
    switch (in.Octet() % 5) {
        case 0: return std::monostate{};
        case 1: return in.Texte();
        case 2: {
            double d = 0;
            const std::string_view o = in.Octets(sizeof d);
            std::memcpy(&d, o.data(), o.size());
            return d;
        }
        case 3: {
            std::int64_t i = 0;
            const std::string_view o = in.Octets(sizeof i);
            std::memcpy(&i, o.data(), o.size());
            return i;
        }
        default: return in.Bool();
    }
}

void Conversions(const ValeurSM& v) {
    EnTexte(v);
    try {
        const long double x = EnReel(v);
        if (!std::isfinite(x)) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    try {
        EnEntier(v);
    } catch (const std::runtime_error&) {
    }
    HeureSM h;
    if (LireHorodatage(EnTexte(v), h) &&
        (h.heure < 0 || h.heure > 23 || h.minute < 0 || h.minute > 59 || h.seconde < 0 || h.seconde > 60))
        __builtin_trap();
}

class FournisseurScripte : public FournisseurSondeMonitor {
public:
    FournisseurScripte(fuzz::Entree& in, ManualClock& horloge) : in_(in), horloge_(horloge) {}
    bool Creer(std::string& raison) override {
        if (in_.Octet() == 0xFF) {
            raison = "absent";
            return false;
        }
        return true;
    }
    ReponseSM GetSondeData(std::int32_t, std::int32_t delaiMs) override {
        const std::uint8_t k = in_.Octet();
        horloge_.AdvanceMs(k >> 4 == 15 ? delaiMs + 1 : k >> 4);
        switch (k % 8) {
            case 0: return ReponseSM::Echoue(in_.Texte());
            case 1: return ReponseSM::HorsDelai();
            case 2:
                // The object let go while the call waited: the call fails.
                if (pont) pont->Liberer();
                return ReponseSM::Echoue("objet libere");
            default: return ReponseSM::De(Valeur(in_));
        }
    }
    void Liberer() override {}
    PontSondeMonitor* pont = nullptr;

private:
    fuzz::Entree& in_;
    ManualClock& horloge_;
};

class HoteMuet : public HoteSondeMonitor {
public:
    void AjouterLigne(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Entree in(data, size);
    if (!(in.Octet() & 1)) {
        Conversions(Valeur(in));
        return 0;
    }
    fuzz::VueMuette vue;
    ManualClock horloge;
    FournisseurScripte fournisseur(in, horloge);
    HoteMuet hote;
    TDonneesSonde donnees;
    PontSondeMonitor pont(hote, donnees, vue, horloge);
    pont.SetFournisseur(&fournisseur);
    fournisseur.pont = &pont;
    std::string raison;
    // A poll every 51 ticks; the input runs out after a few hundred.
    std::string ligne;
    for (int tick = 0; in.Restant() > 0 && tick < 100000; ++tick) {
        if (!pont.ObjetTenu() && !pont.Creer(raison)) continue;
        horloge.AdvanceMs(100);
        pont.LireSondeMonitor(true, ligne);
    }
    pont.SetFournisseur(nullptr);
    return 0;
}
