#include "demod/ChecksumM10.h"

#include <algorithm>
#include <array>

#include "util/Format.h"

namespace sondalis {

namespace {

// The emulated registers of the sonde's checksum routine.
struct Registres {
    std::uint16_t A = 0, S = 0, T = 0;
    std::uint8_t D = 0;
    std::uint8_t C = 0;

    void rlcb() {  // rotate D left through carry
        std::uint8_t old = D;
        D = static_cast<std::uint8_t>((old << 1) | C);
        C = old >> 7;
    }
    static void rlc(std::uint16_t& x, std::uint8_t& c) {
        std::uint16_t old = x;
        x = static_cast<std::uint16_t>((old << 1) | c);
        c = old >> 15;
    }
    static void rrc(std::uint16_t& x, std::uint8_t& c) {
        std::uint16_t old = x;
        x = static_cast<std::uint16_t>((old >> 1) | (c << 15));
        c = old & 1;
    }
    void xorSA() {
        S ^= A;
        C = S != 0 ? 1 : 0;
    }
};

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
    Registres r;
    const int m = std::min(n - 2, 255);
    int pointer = 0;
    for (int byte = 0; byte < m; ++byte) {
        r.D = copy[static_cast<std::size_t>(pointer++)];
        r.C = r.D & 1;
        for (int k = 8; k > 0; --k) {
            if (k != 8) r.rlcb();
            Registres::rlc(r.S, r.C);
            r.T = r.A;
            Registres::rrc(r.A, r.C);
            r.xorSA();
            Registres::rrc(r.A, r.C);
            Registres::rrc(r.A, r.C);
            r.xorSA();
            Registres::rrc(r.A, r.C);
            Registres::rrc(r.A, r.C);
            r.xorSA();
            r.A = r.T;
            Registres::rlc(r.A, r.C);
            Registres::rlc(r.A, r.C);
            Registres::rlc(r.A, r.C);
            r.xorSA();
            r.A = r.T;
            Registres::rrc(r.S, r.C);
            Registres::rlc(r.A, r.C);
        }
    }
    stored = static_cast<std::uint32_t>(copy[static_cast<std::size_t>(m)]) * 256u + copy[static_cast<std::size_t>(m) + 1];
    return r.A;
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
