// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sondalis {

std::int64_t FormatArg::AsInteger() const {
    switch (kind_) {
        case Kind::Integer: return i_;
        // A float truncates toward zero; NaN and infinities give 0.
        case Kind::Float: return std::isfinite(f_) ? static_cast<std::int64_t>(f_) : 0;
        // The view is copied into a std::string so strtoll gets terminated text; text without
        // leading digits gives 0.
        case Kind::Text: return std::strtoll(std::string(s_).c_str(), nullptr, 10);
    }
    return 0;
}

long double FormatArg::AsFloat() const {
    switch (kind_) {
        case Kind::Integer: return static_cast<long double>(i_);
        case Kind::Float: return f_;
        case Kind::Text: return std::strtold(std::string(s_).c_str(), nullptr);
    }
    return 0;
}

std::string FormatArg::AsText() const {
    switch (kind_) {
        case Kind::Integer: return std::to_string(i_);
        // A float shown as text gets two decimals, so %s of 2.5 prints "2.50".
        case Kind::Float: return FormatFixed(f_, 2);
        case Kind::Text: return std::string(s_);
    }
    return {};
}

namespace {

// The value as 18 significant decimal digits and the decimal exponent of the
// first one: value = 0.d1d2...d18 x 10^(exp10 + 1).
void Decimal18(long double magnitude, std::string& digits, int& exp10) {
    char buf[64];
    // %.17Le prints one digit before the point and 17 after, 18 significant digits; 1234.5 gives
    // "1.23450000000000000e+03", so digits "123450000000000000" and exp10 3.
    std::snprintf(buf, sizeof buf, "%.17Le", magnitude);
    digits.clear();
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    exp10 = (*p == 'e') ? std::atoi(p + 1) : 0;
}

std::string NonFinite(long double v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

std::string Pad(std::string body, int width, bool left) {
    if (width > 0 && static_cast<int>(body.size()) < width) {
        std::string spaces(static_cast<std::size_t>(width) - body.size(), ' ');
        // Width only pads and never truncates: a body longer than width stays whole.
        body = left ? body + spaces : spaces + body;
    }
    return body;
}

std::string IntegerText(std::int64_t v, int precision, bool hex) {
    const bool negative = v < 0 && !hex;
    // The negation is done in unsigned arithmetic, so INT64_MIN gives its magnitude
    // 9223372036854775808; in hex a negative value prints its two's complement bits, -1 as
    // FFFFFFFFFFFFFFFF.
    std::uint64_t magnitude = negative ? (0 - static_cast<std::uint64_t>(v)) : static_cast<std::uint64_t>(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, hex ? "%llX" : "%llu", static_cast<unsigned long long>(magnitude));
    std::string digits = buf;
    // Precision is a minimum digit count: 5 with precision 2 is "05", and the sign goes before the
    // zeros, -5 giving "-05".
    if (precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

std::string ScientificText(long double v, int precision, bool general) {
    if (!std::isfinite(v)) return NonFinite(v);
    char buf[128];
    // The general form defaults to 15 significant digits and turns precision 0 into 1; the E form
    // defaults to 15 decimals.
    if (general)
        std::snprintf(buf, sizeof buf, "%.*LG", precision < 0 ? 15 : (precision == 0 ? 1 : precision), v);
    else
        std::snprintf(buf, sizeof buf, "%.*LE", precision < 0 ? 15 : precision, v);
    return buf;
}

}  // namespace

std::string FormatFixed(long double value, int decimals) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (decimals < 0) decimals = 2;
    if (decimals > 18) decimals = 18;
    // signbit makes -0.5 negative while -0.0 is excluded; the sign is dropped again later when the
    // rounded text is all zeros.
    const bool negative = std::signbit(value) && value != 0;
    std::string d;
    int e = 0;
    Decimal18(std::fabs(value), d, e);
    // Digits before the rounding point: integer digits (e + 1) plus the decimals.
    int keep = e + 1 + decimals;
    std::string kept;
    // More digits asked than the 18 known get zeros appended: 1234.5 with 18 decimals keeps 3 + 1
    // + 18 = 22 digits.
    if (keep >= static_cast<int>(d.size())) {
        kept = d + std::string(static_cast<std::size_t>(keep) - d.size(), '0');
    } else if (keep >= 0) {
        // 1234.5 with no decimals gives keep 4 and kept "1234"; the next digit is '5', so it
        // rounds to "1235".
        kept = d.substr(0, static_cast<std::size_t>(keep));
        if (d[static_cast<std::size_t>(keep)] >= '5') {
            // Half away from zero: add one unit at the last kept digit.
            int i = static_cast<int>(kept.size()) - 1;
            while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
            if (i >= 0)
                ++kept[static_cast<std::size_t>(i)];
            else {
                // A carry through every digit, e.g. 9.96 with one decimal: "99" becomes "00", then
                // "100", and e grows so the integer part gains a digit, giving "10.0".
                kept.insert(0, "1");
                ++e;
            }
        }
    }
    // kept now holds (e + 1 + decimals) digits, possibly fewer when the value rounds to 0.
    int intDigits = static_cast<int>(kept.size()) - decimals;
    std::string intPart, fracPart;
    if (intDigits > 0) {
        intPart = kept.substr(0, static_cast<std::size_t>(intDigits));
        fracPart = kept.substr(static_cast<std::size_t>(intDigits));
    } else {
        // With no integer digits, zeros go in front of the fraction: 0.05 with two decimals keeps
        // "5" with intDigits -1, giving "0.05"; a negative keep leaves kept empty, so 0.0004 gives
        // "0.00".
        intPart = "0";
        fracPart = std::string(static_cast<std::size_t>(-intDigits), '0') + kept;
    }
    // Pads or cuts the fraction to exactly decimals digits.
    fracPart.resize(static_cast<std::size_t>(decimals), '0');
    std::size_t nz = intPart.find_first_not_of('0');
    // Leading zeros of the integer part are stripped, keeping a single "0".
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    bool allZero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
    // A value that rounds to zero prints without a sign: -0.001 with two decimals is "0.00".
    std::string out = (negative && !allZero) ? "-" : "";
    out += intPart;
    if (decimals > 0) out += "." + fracPart;
    return out;
}

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    // Arguments are used in order, one per conversion; a conversion past the last argument reads
    // an integer zero.
    const FormatArg* next = args.begin();
    const FormatArg* end = args.end();
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        ++i;
        // "%%" uses no argument.
        if (i < pattern.size() && pattern[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        bool left = false;
        int width = -1, precision = -1;
        if (i < pattern.size() && pattern[i] == '-') {
            left = true;
            ++i;
        }
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9')
            width = (width < 0 ? 0 : width * 10) + (pattern[i++] - '0');
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            // A bare "." sets precision 0, so "%.f" prints no decimals.
            precision = 0;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9')
                precision = precision * 10 + (pattern[i++] - '0');
        }
        // A pattern ending inside a conversion drops that conversion from the output.
        if (i >= pattern.size()) break;
        char type = static_cast<char>(pattern[i++] | 0x20);  // "%D" reads as "%d"
        static const FormatArg missing(std::int64_t{0});
        const FormatArg& arg = next != end ? *next++ : missing;
        std::string body;
        switch (type) {
            case 'd':
            case 'u': body = IntegerText(arg.AsInteger(), precision, false); break;
            case 'x': body = IntegerText(arg.AsInteger(), precision, true); break;
            case 'f':
            case 'n':
            // 'n' and 'm' print just as 'f' does, with two decimals when no precision is given.
            case 'm': body = FormatFixed(arg.AsFloat(), precision < 0 ? 2 : precision); break;
            case 'e': body = ScientificText(arg.AsFloat(), precision, false); break;
            case 'g': body = ScientificText(arg.AsFloat(), precision, true); break;
            case 's':
                body = arg.AsText();
                // For text, precision cuts the text to at most that many bytes.
                if (precision >= 0 && static_cast<int>(body.size()) > precision)
                    body.resize(static_cast<std::size_t>(precision));
                break;
            // An unknown type letter prints back as '%' and the lowered letter, and still uses up
            // an argument.
            default: body = std::string("%") + type; break;
        }
        out += Pad(std::move(body), width, left);
    }
    return out;
}

}  // namespace sondalis
