// SPDX-License-Identifier: GPL-3.0-or-later
// A frame store, options and a recording sink around the iMet or M12 path, so
// that a path can be fed samples and its hand-overs looked at one by one.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "config/Options.h"
#include "decode/DonneesSonde.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"
#include "families/Families.h"

namespace sondalis::test {

// What the sink saw of one handed-over slot.
struct Remise {
    std::int32_t index = 0;
    std::uint8_t crcOk = 0;
    std::string statut;
    std::int32_t nbOctets = 0;
    std::int32_t echRef = 0;
};

class PuitsTest : public FamilySink {
public:
    explicit PuitsTest(FrameStore& store) : store_(store) {}
    bool TraiterTrame() override {
        const TTrame& t = store_.Courante();
        remises.push_back({store_.IndexTrame, t.CrcOk, t.Statut.str(), t.NbOctets, t.EchRef});
        return t.CrcOk == 1;
    }
    void AffichageAutomatique() override { ++affichages; }
    void AjouterLigne(const std::string& text) override { lignes.push_back(text); }
    std::string PrefixeTrame() const override { return "P" + std::to_string(store_.IndexTrame); }

    std::vector<Remise> remises;
    std::vector<std::string> lignes;
    int affichages = 0;

private:
    FrameStore& store_;
};

struct Banc {
    Banc() { options.AffAutomScope = false; }
    Session session;
    FrameStore store;
    PuitsTest puits{store};
    Options options;
    TDonneesSonde donnees;
    std::string imetTexte;
};

// The markers of a slot as one text, "10100101H".
inline std::string Marques(const TTrame& t) {
    std::string s;
    for (std::int32_t i = 0; i < t.NbBits; ++i) s += t.Marques[static_cast<std::size_t>(i)].caractere;
    return s;
}

}  // namespace sondalis::test
