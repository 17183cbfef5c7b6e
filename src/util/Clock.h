// SPDX-License-Identifier: GPL-3.0-or-later
// Time sources of the station, behind one small port so tests can set the time.
//
// Wall time is local time, as the station's texts and file stamps show it;
// the monotonic stamp replaces the processor cycle counter for measuring
// intervals (the scan dwell) and never goes backwards.
#pragma once

#include <cstdint>
#include <string>

namespace sondalis {

struct LocalTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days since 30 December 1899, the fraction being the time of day.
double ToDateTime(const LocalTime& t);
LocalTime FromDateTime(double dateTime);

// Date patterns: y year (yy two digits, yyyy four), m month, d day, h hour,
// n minute, s second; doubled letters pad to two digits. Other characters are copied.
std::string FormatDateTime(const std::string& pattern, const LocalTime& t);

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime Now() const = 0;
    // A monotonic stamp in nanoseconds.
    virtual std::int64_t MonotonicNs() const = 0;

    double NowDateTime() const { return ToDateTime(Now()); }
    std::int64_t Stamp() const { return MonotonicNs(); }
    // Milliseconds elapsed since a stamp, rounded.
    std::int64_t ElapsedMs(std::int64_t stamp) const;
};

// The computer's clocks.
class SystemClock final : public Clock {
public:
    LocalTime Now() const override;
    std::int64_t MonotonicNs() const override;
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    LocalTime Now() const override { return now_; }
    std::int64_t MonotonicNs() const override { return monotonicNs_; }
    void Set(const LocalTime& t) { now_ = t; }
    void AdvanceMs(std::int64_t ms) { monotonicNs_ += ms * 1'000'000; }

private:
    LocalTime now_{2026, 1, 1, 12, 0, 0, 0};
    std::int64_t monotonicNs_ = 0;
};

}  // namespace sondalis
