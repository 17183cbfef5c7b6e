// SPDX-License-Identifier: GPL-3.0-or-later
// Texts of a frame for the message list and the recording file.
#pragma once

#include <string>
#include <vector>

#include "demod/DemodM10.h"
#include "demod/FrameStore.h"

namespace sondalis {

// " 64 9F 20 ...": the length byte and as many bytes as it announces (at most
// the bytes received), each after a space.
std::string HexTrame(const TTrame& slot);
// The same form for every received byte.
std::string HexOctets(const TTrame& slot);

// The reception report of a WAV run: counts, then percentages, then totals.
std::vector<std::string> RapportStatCor(const StatCorTable& stat, std::int32_t nbTramesOk);

}  // namespace sondalis
