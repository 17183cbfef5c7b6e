// SPDX-License-Identifier: GPL-3.0-or-later
// Rounding rules of the station: "round" is to the nearest integer with
// halves to even; "trunc"/"div" go toward zero.
#pragma once

#include <cmath>
#include <cstdint>

namespace sondalis {

// Nearest integer, halves to even (the default floating-point rounding mode).
inline std::int64_t RoundHalfEven(long double x) { return static_cast<std::int64_t>(std::nearbyintl(x)); }

inline std::int32_t Round32(long double x) { return static_cast<std::int32_t>(std::nearbyintl(x)); }

// A value kept as a 16-bit sample: clipped to the sample's range.
inline std::int16_t Sature16(std::int32_t x) {
    return static_cast<std::int16_t>(x > 32767 ? 32767 : x < -32768 ? -32768 : x);
}

}  // namespace sondalis
