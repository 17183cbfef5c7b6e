// SPDX-License-Identifier: GPL-3.0-or-later
// Format: renders the station's printf-like patterns into text (frame fields,
// message lines, NMEA sentences, warnings).
//
//   %[-][width][.prec]d|u   integer; prec is a minimum digit count ("%2.2d" of 5 is "05"),
//                           and a zero with precision 0 still prints "0"
//   %[-][width][.prec]x     integer in upper-case hexadecimal
//   %[-][width][.prec]f|n|m fixed point, prec decimals (two when absent),
//                           "." as decimal point, halves rounded away from zero
//                           on the 18-digit decimal form of the value
//   %[-][width][.prec]e|g   scientific / general
//   %[-][width][.prec]s     text, prec is a maximum length
//   %%                      a percent sign
// Width pads with spaces on the left ("-": on the right). The type letter may be
// upper or lower case ("%D" is "%d"). An argument of the wrong kind is converted
// (an integer for %f, a number for %s ...).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace sondalis {

class FormatArg {
public:
    enum class Kind { Integer, Float, Text };

    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::Integer), i_(static_cast<std::int64_t>(v)) {}  // NOLINT
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::Float), f_(static_cast<long double>(v)) {}  // NOLINT
    FormatArg(std::string_view s) : kind_(Kind::Text), s_(s) {}  // NOLINT
    FormatArg(const std::string& s) : kind_(Kind::Text), s_(s) {}  // NOLINT
    FormatArg(const char* s) : kind_(Kind::Text), s_(s) {}  // NOLINT

    Kind kind() const { return kind_; }
    std::int64_t AsInteger() const;
    long double AsFloat() const;
    std::string AsText() const;

private:
    Kind kind_;
    std::int64_t i_ = 0;
    long double f_ = 0;
    std::string_view s_;
};

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args);

// Fixed-point text of a value with the given number of decimals, rounding as Format does.
std::string FormatFixed(long double value, int decimals);

}  // namespace sondalis
