// SPDX-License-Identifier: GPL-3.0-or-later
// Frequency scanning: the receiver is identified once, then, paced by the
// audio buffers of the listening session, tuned to the next frequency of the
// scan list whenever the dwell time has run out or an M10 frame was just
// decoded on the current one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "receiver/InterfaceFCx15.h"
#include "receiver/Scan.h"
#include "util/Clock.h"

namespace sondalis {

// What scanning asks of the station that owns it.
class HoteScanning {
public:
    virtual ~HoteScanning() = default;
    virtual void AjouterLigne(const std::string& text) = 0;
    // The status label under the oscilloscope (LbTrame).
    virtual void AfficherEtatRecepteur(const std::string& text) = 0;
    // Opens the shared serial port at the bit rate unless it is open already
    // (then its rate stays); false when it cannot be opened.
    virtual bool OuvrirPortRecepteur(std::int32_t bitRate) = 0;
};

inline constexpr std::int32_t kBaudsRecepteur = 9600;

class ScanRecepteur {
public:
    ScanRecepteur(ScanState& scan, InterfaceFCx15& fcx, HoteScanning& hote, const Clock& clock)
        : scan_(scan), fcx_(fcx), hote_(hote), clock_(clock) {}

    // Scanning switched on or off (and after the configuration is loaded): the
    // receiver is identified when scanning1 is checked; scanning runs only
    // when that succeeded.
    void TestScanning(bool scanning1, bool affDetail);
    // One scan step: the next entry of the list is programmed; false when the
    // list is empty or the exchange failed.
    bool ProgrammerFreq();
    // Session reset: the dwell is measured from here.
    void DebutSession() { scan_.ReferenceScan = clock_.Stamp(); }
    // After a buffer: the time since the previous one counts toward the
    // dwell; when it is used up the next frequency is programmed and shown.
    void CadenceBuffer(std::int32_t tempoScan);
    // An M10 frame showed its frequency: the next buffer moves on.
    void FinAttente() { scan_.TempsScan = 9999; }

    bool Actif() const { return scan_.RecepteurOk != 0; }

private:
    ScanState& scan_;
    InterfaceFCx15& fcx_;
    HoteScanning& hote_;
    const Clock& clock_;
    // An exchange is running: it lets events in, and a command that comes
    // meanwhile must not start another on the same line.
    bool enEchange_ = false;
};

}  // namespace sondalis
