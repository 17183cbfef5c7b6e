// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace sondalis {

namespace {

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
long DaysFromEpoch(int y, int m, int d) {
    // Howard Hinnant's days_from_civil, shifted to the 1899-12-30 epoch.
    y -= m <= 2;
    // The year was shifted so that it starts in March, putting the leap day last; era is floor(y /
    // 400) for negative years too, and each 400-year era holds 146097 days.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March, with month index 0 for March through 11 for February;
    // 1 January gives index 10 and (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the count from the era base to 1970-01-01; adding 25569, the days from
    // 1899-12-30 to 1970-01-01, moves it to the DateTime epoch, so 1899-12-30 maps to 0.
    const long unixDays = era * 146097 + static_cast<long>(doe) - 719468;
    return unixDays + 25569;
}

void CivilFromDays(long days, int& y, int& m, int& d) {
    // Undoes the epoch shift: back to Unix days, then to days counted from the March-based era
    // start.
    long z = days - 25569 + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days of 4-, 100- and 400-year boundaries before dividing by 365; doe /
    // 146096 only counts on the last day of an era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the following civil year, since the computed year starts in
    // March.
    y = static_cast<int>(static_cast<long>(yoe) + era * 400 + (m <= 2));
}

std::string TwoDigits(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

double ToDateTime(const LocalTime& t) {
    double days = static_cast<double>(DaysFromEpoch(t.year, t.month, t.day));
    // The time of day is its milliseconds over 86400000; 12:00:00.000 gives 0.5.
    double frac = (t.hour * 3600000.0 + t.minute * 60000.0 + t.second * 1000.0 + t.millisecond) / 86400000.0;
    return days + frac;
}

LocalTime FromDateTime(double dateTime) {
    LocalTime t;
    // floor keeps the fraction positive for times before the epoch: -0.25 is day -1 at 18:00.
    long days = static_cast<long>(std::floor(dateTime));
    long ms = std::lround((dateTime - static_cast<double>(days)) * 86400000.0);
    // Rounding to the millisecond can reach a whole day (a fraction of 0.9999999999 rounds to
    // 86400000), which becomes 00:00 of the next day.
    if (ms >= 86400000) {
        ++days;
        ms -= 86400000;
    }
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.millisecond = static_cast<int>(ms % 1000);
    return t;
}

std::string FormatDateTime(const std::string& pattern, const LocalTime& t) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        // Counts the run of the same letter, e.g. "yyyy" gives 4 and "hh" gives 2.
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        int value = -1;
        switch (c) {
            case 'y':
                // Four or more y print the full year; shorter runs print its last two digits, zero
                // padded.
                out += run >= 4 ? std::to_string(t.year) : TwoDigits(t.year % 100);
                i += run;
                continue;
            case 'm': value = t.month; break;
            case 'd': value = t.day; break;
            case 'h': value = t.hour; break;
            case 'n': value = t.minute; break;
            case 's': value = t.second; break;
            default: break;
        }
        if (value < 0) {
            out.push_back(c);
            ++i;
            continue;
        }
        out += run >= 2 ? TwoDigits(value) : std::to_string(value);
        // Only two letters of a longer run are used, so "mmm" of March gives "03" then "3", that
        // is "033".
        i += run >= 2 ? 2 : 1;
    }
    return out;
}

std::int64_t Clock::ElapsedMs(std::int64_t stamp) const {
    // The nanosecond difference is rounded to milliseconds, halves away from zero; a stamp later
    // than now gives a negative count.
    return std::llround(static_cast<double>(MonotonicNs() - stamp) / 1e6);
}

LocalTime SystemClock::Now() const {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t tt = system_clock::to_time_t(now);
    std::tm tm {};
    localtime_r(&tt, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    // The milliseconds come from the same instant as the seconds, so the two parts agree.
    t.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

std::int64_t SystemClock::MonotonicNs() const {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace sondalis
