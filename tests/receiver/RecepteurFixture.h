// SPDX-License-Identifier: GPL-3.0-or-later
// A receiver on a fake serial line: the simulated receiver answers what the
// host writes, and its answers arrive when the manual clock reaches them. The
// protocol's wait hook moves the clock by one millisecond and delivers what is
// due, as the event loop would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "receiver/InterfaceFCx15.h"
#include "sim/RecepteurSim.h"
#include "util/Clock.h"

namespace sondalis::test {

class LigneFactice final : public SerialPort {
public:
    LigneFactice(ManualClock& clock, const ConfigRecepteurSim& config) : clock_(clock), sim(config) {}

    bool Open(const std::string&, std::int32_t bitRate, std::string&) override {
        ouvert = true;
        bauds = bitRate;
        return true;
    }
    void Close() override { ouvert = false; }
    bool IsOpen() const override { return ouvert; }
    void Write(std::string_view bytes) override {
        envoye.append(bytes);
        for (const ReponseSim& r : sim.Recevoir(bytes))
            dues_.push_back({clock_.MonotonicNs() + std::int64_t{r.delaiMs} * 1'000'000, r.octets});
    }
    void SetListener(SerialPortListener*) override {}

    // One turn of the event loop.
    void Tic() {
        clock_.AdvanceMs(1);
        ++tics;
        const std::int64_t maintenant = clock_.MonotonicNs();
        // Answers leave in order: one that is due waits for those before it.
        while (!dues_.empty() && dues_.front().quand <= maintenant) {
            const std::string octets = dues_.front().octets;
            dues_.erase(dues_.begin());
            if (fcx) fcx->RxCom(octets);
        }
    }

    bool ouvert = true;
    std::int32_t bauds = 0;
    std::string envoye;
    int tics = 0;
    InterfaceFCx15* fcx = nullptr;

private:
    struct Due {
        std::int64_t quand;
        std::string octets;
    };
    ManualClock& clock_;
    std::vector<Due> dues_;

public:
    RecepteurSim sim;
};

// The protocol unit wired to a fake line, its lines and message boxes recorded.
struct RecepteurFactice {
    explicit RecepteurFactice(const ConfigRecepteurSim& config = {}) : ligne(clock, config), fcx(clock) {
        ligne.fcx = &fcx;
        fcx.InstallerCrochets({.AfficheMessage = [this](const std::string& t) { boites.push_back(t); },
                               .AjouteLigne = [this](const std::string& t) { lignes.push_back(t); },
                               .TraiteMessages = [this] { ligne.Tic(); },
                               .PortCom = &ligne});
    }
    // Milliseconds the clock moved since t0.
    double MsDepuis(std::int64_t t0) const { return static_cast<double>(clock.MonotonicNs() - t0) / 1e6; }

    ManualClock clock;
    LigneFactice ligne;
    InterfaceFCx15 fcx;
    std::vector<std::string> lignes, boites;
};

// Bytes from hexadecimal text ("A4 11 01").
inline std::string Octets(const std::string& hex) {
    std::string s;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        if (hex[i] == ' ') continue;
        s.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        ++i;
    }
    return s;
}

}  // namespace sondalis::test
