// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated controlled receiver: the device end of the serial protocol.
//
// It follows the host through the protocol (command byte | address high, low |
// byte count | data in groups of at most 16), echoes every group it receives,
// answers a read with the bytes of its memory (the identification bytes at
// 0xE88D, the control byte at 0x1100), keeps what is written and, when 0xAA is
// written to the control byte, applies the frequency register block at 0x1101:
// block bytes 1 and 2 are the channel code in 12.5 kHz, high byte first.
//
// It computes what to send back and when; moving the bytes is up to whoever
// runs it (a test's fake port, or sondalis-cli receiver-sim on a real line).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sondalis {

struct ConfigRecepteurSim {
    bool muet = false;             // never answers
    bool echoFaux = false;         // the last byte of every echo is wrong
    bool echoEnMorceaux = false;   // every echo of 2 bytes or more comes as its first byte, then the rest
    int morceauxMs = 20;           // time between the pieces
    int retardMs = 0;              // every answer comes this late
    bool identiteFausse = false;   // the identification's last byte differs
    int muetApres = -1;            // falls silent after this many groups (-1: never)
};

// Bytes to send back, delaiMs after the bytes that caused them arrived.
struct ReponseSim {
    int delaiMs = 0;
    std::string octets;
};

class RecepteurSim {
public:
    explicit RecepteurSim(const ConfigRecepteurSim& config);

    // Bytes from the host; what to send back, in order.
    std::vector<ReponseSim> Recevoir(std::string_view octets);

    // Frequency the receiver is tuned to, in kHz; none until a block is applied.
    std::optional<std::int32_t> FrequenceKhz() const { return frequenceKhz_; }
    // Every complete group received, in order, and what happened, one line each
    // ("<- A4", "accorde 404500 kHz (canal 32360)").
    std::vector<std::string> journal;
    // Groups received, in order.
    std::vector<std::string> groupes;
    int accords = 0;  // blocks applied

private:
    enum class Etat { Commande, Adresse, Nombre, Donnees };
    void Groupe(const std::string& groupe, std::vector<ReponseSim>& reponses);
    std::size_t AttenduPourGroupe() const;

    ConfigRecepteurSim config_;
    std::array<std::uint8_t, 65536> memoire_{};
    Etat etat_ = Etat::Commande;
    std::string enCours_;
    std::uint8_t commande_ = 0;
    std::uint16_t adresse_ = 0;
    int restant_ = 0;
    std::optional<std::int32_t> frequenceKhz_;
};

}  // namespace sondalis
