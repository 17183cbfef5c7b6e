// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/RecepteurSim.h"

#include <algorithm>
#include <cmath>

#include "receiver/InterfaceFCx15.h"
#include "receiver/Scan.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

// Views the string's characters as bytes for HexDump; only the journal lines use it.
std::string Hex(std::string_view s) {
    return HexDump(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace

// The identification bytes are put in memory once, so a read at kAdrIdentification returns them;
// with identiteFausse the last of them is XORed with 0xFF, so it always differs.
RecepteurSim::RecepteurSim(const ConfigRecepteurSim& config) : config_(config) {
    std::copy(kIdentification.begin(), kIdentification.end(), memoire_.begin() + kAdrIdentification);
    if (config_.identiteFausse) memoire_[kAdrIdentification + kIdentification.size() - 1] ^= 0xFF;
}

// Group size the current state waits for: data come in groups of at most 16 of the bytes still
// due, so a 40-byte write is taken as 16, 16 and 8.
std::size_t RecepteurSim::AttenduPourGroupe() const {
    switch (etat_) {
        case Etat::Commande: return 1;
        case Etat::Adresse: return 2;
        case Etat::Nombre: return 1;
        case Etat::Donnees: return static_cast<std::size_t>(std::min(restant_, 16));
    }
    return 1;
}

// Bytes pile up in enCours_ across calls, and the size is asked again after each byte because a
// group can change the state; a group split over two calls is answered in the second. The swap
// empties enCours_ before the group is handled.
std::vector<ReponseSim> RecepteurSim::Recevoir(std::string_view octets) {
    std::vector<ReponseSim> reponses;
    for (char c : octets) {
        enCours_.push_back(c);
        if (enCours_.size() < AttenduPourGroupe()) continue;
        std::string groupe;
        groupe.swap(enCours_);
        Groupe(groupe, reponses);
    }
    return reponses;
}

void RecepteurSim::Groupe(const std::string& groupe, std::vector<ReponseSim>& reponses) {
    groupes.push_back(groupe);
    journal.push_back("<- " + Hex(groupe));
    const auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(groupe[i]); };
    std::string suite;  // a read's data, sent right behind the echo
    switch (etat_) {
        case Etat::Commande:
            commande_ = u(0);
            // Anything but a read or a write is echoed and forgotten.
            if (commande_ == kCmdRead || commande_ == kCmdWrite) etat_ = Etat::Adresse;
            break;
        case Etat::Adresse:
            // High byte first: 0x11 then 0x00 gives 0x1100.
            adresse_ = static_cast<std::uint16_t>(u(0) << 8 | u(1));
            etat_ = Etat::Nombre;
            break;
        case Etat::Nombre:
            // A read answers at once, with its data behind the echo, and goes back to Commande; a
            // write of count 0 also goes back, with no data phase.
            restant_ = u(0);
            etat_ = Etat::Commande;
            if (commande_ == kCmdRead) {
                // adresse_ + i is an int, so the mask wraps a read past 0xFFFF to address 0.
                for (int i = 0; i < restant_; ++i) suite.push_back(static_cast<char>(memoire_[(adresse_ + i) & 0xFFFF]));
            } else if (restant_ > 0) {
                etat_ = Etat::Donnees;
            }
            break;
        case Etat::Donnees:
            // The block is read from memory when 0xAA reaches the control byte, so its bytes 1 and
            // 2 must already be in memory: a write that starts at 0x1100 stores the control byte
            // before the block bytes behind it.
            for (std::size_t i = 0; i < groupe.size(); ++i) {
                const std::uint16_t a = adresse_++;
                memoire_[a] = u(i);
                if (a == kAdrControle && u(i) == kAppliquerBloc) {
                    const auto canal = static_cast<std::uint16_t>(memoire_[kAdrBlocFrequence + 1] << 8 |
                                                                  memoire_[kAdrBlocFrequence + 2]);
                    frequenceKhz_ = KhzDeCanal(canal);
                    ++accords;
                    journal.push_back("accorde " + std::to_string(*frequenceKhz_) + " kHz (canal " +
                                      std::to_string(canal) + ")");
                }
            }
            restant_ -= static_cast<int>(groupe.size());
            if (restant_ <= 0) etat_ = Etat::Commande;
            break;
    }

    // The state has already moved, so a silent receiver still follows the host. groupes includes
    // this group: with muetApres 3, groups 1 to 3 are answered and later ones are not.
    if (config_.muet || (config_.muetApres >= 0 && static_cast<int>(groupes.size()) > config_.muetApres)) return;
    std::string echo = groupe;
    if (config_.echoFaux) echo.back() = static_cast<char>(echo.back() ^ 0x5A);
    // A one-byte echo (a command or a count) comes whole; read data always ride with the second
    // piece.
    if (config_.echoEnMorceaux && echo.size() >= 2) {
        reponses.push_back({config_.retardMs, echo.substr(0, 1)});
        reponses.push_back({config_.retardMs + config_.morceauxMs, echo.substr(1) + suite});
    } else {
        reponses.push_back({config_.retardMs, echo + suite});
    }
}

}  // namespace sondalis
