// SPDX-License-Identifier: GPL-3.0-or-later
#include "demod/ChecksumM10.h"

#include <algorithm>
#include <array>

#include "util/Format.h"

namespace sondalis {

namespace {

// A 16-bit register and the carry rotate together as one 17-bit value, carry
// on top: (C << 16) | X. Rotating through the carry by r places is then one
// 17-bit rotation.
std::uint32_t AvecRetenue(std::uint32_t x, std::uint32_t c) { return (c << 16) | x; }
std::uint32_t GaucheR(std::uint32_t r, int n) { return ((r << n) | (r >> (17 - n))) & 0x1FFFFu; }
std::uint32_t DroiteR(std::uint32_t r, int n) { return ((r >> n) | (r << (17 - n))) & 0x1FFFFu; }

}  // namespace

std::uint16_t SommeM10(std::span<const std::uint8_t> bytes, int n, std::uint32_t& stored) {
    if (n < 4 || n > kOctetsMax || static_cast<std::size_t>(n) > bytes.size()) {
        // Too short to carry a checksum, or longer than a slot's bytes: a value
        // that can never match.
        stored = 0x10000;
        return 0;
    }
    std::array<std::uint8_t, kOctetsMax> copy{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), copy.size()), copy.begin());
    // The routine's registers: A the checksum, S fed with the data bits, T a save
    // slot for A, D the data byte, C the carry.
    std::uint32_t A = 0, S = 0, C = 0;
    const int m = n - 2;
    for (int byte = 0; byte < m; ++byte) {
        std::uint32_t D = copy[static_cast<std::size_t>(byte)];
        C = D & 1u;
        for (int k = 8; k > 0; --k) {
            if (k != 8) {  // rlcb D
                const std::uint32_t haut = D >> 7;
                D = ((D << 1) | C) & 0xFFu;
                C = haut;
            }
            std::uint32_t r = GaucheR(AvecRetenue(S, C), 1);  // rlc S
            S = r & 0xFFFFu;
            C = r >> 16;
            const std::uint32_t T = A;
            // rrc A; xor S, A (the xor sets the carry when S is not 0)
            r = DroiteR(AvecRetenue(A, C), 1);
            A = r & 0xFFFFu;
            S ^= A;
            C = S != 0;
            // rrc A; rrc A; xor S, A -- twice
            for (int fois = 0; fois < 2; ++fois) {
                r = DroiteR(AvecRetenue(A, C), 2);
                A = r & 0xFFFFu;
                S ^= A;
                C = S != 0;
            }
            // A := T; rlc A three times; xor S, A
            r = GaucheR(AvecRetenue(T, C), 3);
            S ^= r & 0xFFFFu;
            C = S != 0;
            A = T;
            r = DroiteR(AvecRetenue(S, C), 1);  // rrc S
            S = r & 0xFFFFu;
            C = r >> 16;
            r = GaucheR(AvecRetenue(A, C), 1);  // rlc A
            A = r & 0xFFFFu;
            C = r >> 16;
        }
    }
    stored = static_cast<std::uint32_t>(copy[static_cast<std::size_t>(m)]) * 256u + copy[static_cast<std::size_t>(m) + 1];
    return static_cast<std::uint16_t>(A);
}

void ControleTrame(TTrame& slot, int lgTrame, std::int32_t& nbTramesOk) {
    slot.CrcOk = 0;
    if (slot.Octets[0] != lgTrame) {
        slot.Statut = Format("Erreur Lg %d %d", {slot.Octets[0], lgTrame});
        return;
    }
    std::uint32_t stored = 0;
    std::uint16_t computed = SommeM10(slot.Octets, lgTrame + 1, stored);
    if (computed == stored) {
        slot.CrcOk = 1;
        ++nbTramesOk;
        slot.Statut = "Crcok";
    } else {
        slot.Statut = "crc Err " + Format("%4x %4x", {stored & 0xFFFFu, computed});
    }
}

}  // namespace sondalis
