// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/FrameText.h"

#include <algorithm>

#include "util/Format.h"
#include "util/Rounding.h"

namespace sondalis {

namespace {

// Each of the first n bytes becomes a space and two upper-case hex digits, so n bytes give 3·n
// characters; n of 0 gives an empty text.
std::string Octets(const TTrame& slot, int n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(static_cast<std::size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        const std::uint8_t b = slot.Octets[static_cast<std::size_t>(i)];
        out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace

std::string HexTrame(const TTrame& slot) {
    // Octets[0] is the length byte and the count includes it: length 0x64 with 60 bytes received
    // gives min(100, 59) + 1 = 60 bytes, and with 120 received gives 101; nothing received gives
    // 0, an empty text.
    const int n = std::min<int>(slot.Octets[0], slot.NbOctets - 1) + 1;
    return Octets(slot, std::clamp(n, 0, kOctetsMax));
}

std::string HexOctets(const TTrame& slot) { return Octets(slot, std::clamp(slot.NbOctets, 0, kOctetsMax)); }

std::vector<std::string> RapportStatCor(const StatCorTable& stat, std::int32_t nbTramesOk) {
    std::vector<std::string> lines;
    // First pass: the raw counts for each value 85..100 (entry c − 85) that saw at least one
    // frame.
    for (int c = 85; c <= 100; ++c) {
        const StatCorEntry& e = stat[static_cast<std::size_t>(c - 85)];
        if (e.nbTrame > 0)
            lines.push_back(Format("i=%3d nbTrame=%3d NbTramCrcO=%d XnbTrame=%d XNbTramCrcOk=%d",
                                   {c, e.nbTrame, e.NbTramCrcOk, e.XnbTrame, e.XNbTramCrcOk}));
    }
    for (int c = 85; c <= 100; ++c) {
        const StatCorEntry& e = stat[static_cast<std::size_t>(c - 85)];
        if (e.nbTrame > 0) {
            // Percentages of nbTrame, rounded half to even: 7 of 8 gives 87.5, shown as 88.
            auto pct = [&](std::int32_t v) { return RoundHalfEven(v * 100.0L / e.nbTrame); };
            lines.push_back(Format("i=%3d nbTrame=%3d NbTramCrcOk=%3d XnbTrame=%3d XNbTramCrcOk=%3d",
                                   {c, e.nbTrame, pct(e.NbTramCrcOk), pct(e.XnbTrame), pct(e.XNbTramCrcOk)}));
        }
    }
    lines.push_back(Format("NbTrame Ok=%d XNbTrameX=%d X=%d", {nbTramesOk, 0, 0}));
    return lines;
}

}  // namespace sondalis
