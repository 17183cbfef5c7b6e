// SPDX-License-Identifier: GPL-3.0-or-later
// Scan list and scanning state of the controlled receiver.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sondalis {

inline constexpr int kListeFreqMax = 101;

struct ScanState {
    std::array<std::uint16_t, kListeFreqMax> ListeFreq{};  // channels of 12.5 kHz
    std::uint8_t NbFreq = 0;
    std::uint8_t IndexFreq = 0;
    std::int32_t TempsScan = 0;     // ms spent on the current frequency
    std::int32_t FreqCourante = 0;  // kHz, last programmed
    std::uint8_t RecepteurOk = 0;   // scanning is running
    std::int64_t ReferenceScan = 0; // monotonic stamp of the last buffer while scanning
};

// Frequency in kHz of a channel of 12.5 kHz, rounded halves to even.
std::int32_t KhzDeCanal(std::uint16_t canal);

// Fills ListeFreq from the "Freq" text (kHz separated by spaces): each value
// divided by 12.5 and rounded, halves to even; a field that is not a number gives
// channel 0. A frequency whose channel is negative or does not fit 16 bits is
// left out with a warning; so are values past the table's 101 entries.
void ChargerListeFreq(ScanState& scan, const std::string& freq, std::vector<std::string>& warnings);

}  // namespace sondalis
