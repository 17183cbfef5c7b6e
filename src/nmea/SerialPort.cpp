// SPDX-License-Identifier: GPL-3.0-or-later
#include "nmea/SerialPort.h"

namespace sondalis {

// "com3" or "COM3" gives n 3 and "/dev/ttyS2"; "COM", "COM0", "COM1a" and "COM123456" (n passes
// 9999 before its last digit) come back unchanged.
std::string SerialDeviceName(const std::string& name) {
    if (name.size() < 4) return name;
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (lower(name[0]) != 'c' || lower(name[1]) != 'o' || lower(name[2]) != 'm') return name;
    long n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 9999) return name;
        n = n * 10 + (name[i] - '0');
    }
    if (n < 1) return name;
    return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace sondalis
