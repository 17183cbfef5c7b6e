// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/Scan.h"

#include "util/Format.h"
#include "util/Rounding.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

// Multiplies the channel by 12.5 and rounds halves to even, so an odd channel such as 1 (12.5 kHz)
// gives 12. The largest channel, 65535, gives 819187.5, which rounds to 819188 and fits easily in
// 32 bits.
std::int32_t KhzDeCanal(std::uint16_t canal) {
    return static_cast<std::int32_t>(RoundHalfEven(static_cast<long double>(canal) * 12.5L));
}

void ChargerListeFreq(ScanState& scan, const std::string& freq, std::vector<std::string>& warnings) {
    // Counting restarts at zero, so each load replaces the previous list.
    scan.NbFreq = 0;
    std::string reste = freq;
    int ignorees = 0;
    while (!reste.empty()) {
        std::int64_t khz = 0;
        NextInteger(reste, khz);
        // When the table is full, the remaining values are still read so the warning can say how
        // many were dropped.
        if (scan.NbFreq >= kListeFreqMax) {
            ++ignorees;
            continue;
        }
        // For example, 405010 kHz / 12.5 = 32400.8, which rounds to channel 32401. A negative
        // frequency gives a negative channel and is refused below.
        const std::int64_t canal = RoundHalfEven(static_cast<long double>(khz) / 12.5L);
        // The receiver takes a 16-bit channel: a frequency beyond it would be
        // programmed as some other one.
        if (canal < 0 || canal > 0xFFFF) {
            warnings.push_back(Format("Option Freq : frequence %d kHz refusee (canal %d hors de 0 a 65535)", {khz, canal}));
            continue;
        }
        scan.ListeFreq[scan.NbFreq] = static_cast<std::uint16_t>(canal);
        scan.NbFreq += 1;
    }
    if (ignorees > 0)
        warnings.push_back(Format("Option Freq : %d frequences au-dela des %d premieres ignorees", {ignorees, kListeFreqMax}));
}

}  // namespace sondalis
