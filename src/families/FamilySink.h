// SPDX-License-Identifier: GPL-3.0-or-later
// What the iMet and M12 paths need from whoever takes their frames: the frame
// hand-over every demodulator uses, and the message list for the line of the
// M12 capture mode.
#pragma once

#include <string>

#include "demod/FrameSink.h"

namespace sondalis {

class FamilySink : public FrameSink {
public:
    // Adds one line to the message list.
    virtual void AjouterLigne(const std::string& text) = 0;
    // "%2d %4.1fs" of the slot at IndexTrame (empty in reduced display).
    virtual std::string PrefixeTrame() const = 0;
};

}  // namespace sondalis
