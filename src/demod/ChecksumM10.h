// SPDX-License-Identifier: GPL-3.0-or-later
// M10 frame check: the length byte against the configured frame length, then
// the 16-bit checksum carried at the end of the frame against SommeM10.
//
//  0     1 .. L-2              L-1  L
//  len   covered bytes         checksum (MSB first)
#pragma once

#include <cstdint>
#include <span>

#include "demod/FrameStore.h"

namespace sondalis {

// Checksum of the sonde's firmware, computed bit by bit as its microcontroller
// does: two 16-bit registers, a carry and rotate/xor steps. n counts the frame
// bytes including the two checksum bytes; stored receives the checksum the frame carries.
// With n < 4, or n above the 205 bytes of a slot (or of the bytes given), nothing is
// computed: the result is 0 and stored is set to 0x10000, so the two never match.
std::uint16_t SommeM10(std::span<const std::uint8_t> bytes, int n, std::uint32_t& stored);

// Writes CrcOk and Statut of the slot; counts NbTramesOk on a match.
void ControleTrame(TTrame& slot, int lgTrame, std::int32_t& nbTramesOk);

}  // namespace sondalis
