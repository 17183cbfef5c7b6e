// SPDX-License-Identifier: GPL-3.0-or-later
// What a demodulator hands its finished frames to. Every sonde family uses it;
// the station implements it.
#pragma once

namespace sondalis {

// Whoever takes finished frames: called once per frame, never per sample.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Processes the slot at IndexTrame; true when the frame was accepted.
    virtual bool TraiterTrame() = 0;
    // An accepted frame, still at IndexTrame: the oscilloscope may show it (automatic view).
    virtual void AffichageAutomatique() = 0;
};

}  // namespace sondalis
