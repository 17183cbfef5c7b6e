// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/VarianteSM.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

// Throws the message shown to the user, quoting the rejected text and naming what it should have
// been.
[[noreturn]] void Refuse(const std::string& texte, const char* genre) {
    throw std::runtime_error("SondeMonitor : '" + texte + "' n'est pas " + genre);
}

// Both EnReel and ArrondiEntier pass values through here, so a NaN or an infinity never gets past
// a conversion.
long double Fini(long double x) {
    if (!std::isfinite(x)) throw std::runtime_error("SondeMonitor : valeur non numerique (" + EnTexte(double(x)) + ")");
    return x;
}

}  // namespace

std::string EnTexte(const ValeurSM& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* d = std::get_if<double>(&v)) {
        // NaN and the infinities are spelled out by hand; every other double goes through
        // to_chars, which writes its shortest round-trip form, and 32 bytes are enough for that.
        if (std::isnan(*d)) return "NAN";
        if (std::isinf(*d)) return *d > 0 ? "INF" : "-INF";
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, r.ptr);
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    return {};
}

long double EnReel(const ValeurSM& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        long double x = 0;
        if (!ParseFloat(*s, x)) Refuse(*s, "une valeur numerique valide");
        return Fini(x);
    }
    if (const auto* d = std::get_if<double>(&v)) return Fini(*d);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<long double>(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? -1 : 0;
    // A value holding nothing gives 0.
    return 0;
}

std::int32_t ArrondiEntier(long double x) {
    // This rounds in the current rounding mode, which by default sends halves to even: 2.5 gives 2
    // and 3.5 gives 4. The range check is made on the rounded value.
    const long double r = std::nearbyintl(Fini(x));
    if (r < INT32_MIN || r > INT32_MAX)
        throw std::runtime_error("SondeMonitor : valeur hors limites (" + EnTexte(double(x)) + ")");
    return static_cast<std::int32_t>(r);
}

std::int32_t EnEntier(const ValeurSM& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::int64_t i = 0;
        // A text that parses as an integer is taken exactly. Any other text goes through EnReel
        // and is rounded.
        if (ParseInteger(*s, i)) return ArrondiEntier(static_cast<long double>(i));
    }
    return ArrondiEntier(EnReel(v));
}

namespace {

// Up to four digits; false when there is none.
bool Nombre(std::string_view t, std::size_t& p, int& n) {
    const std::size_t debut = p;
    n = 0;
    while (p < t.size() && p - debut < 4 && t[p] >= '0' && t[p] <= '9') n = n * 10 + (t[p++] - '0');
    return p > debut;
}

bool Separateur(std::string_view t, std::size_t& p, char c) {
    if (p >= t.size() || t[p] != c) return false;
    ++p;
    return true;
}

void Espaces(std::string_view t, std::size_t& p) {
    while (p < t.size() && t[p] == ' ') ++p;
}

bool DateValide(int a, int m, int j) {
    static constexpr int kJours[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (a < 1 || a > 9999 || m < 1 || m > 12 || j < 1) return false;
    // 2000 is a leap year but 1900 is not, so 1900-02-29 is refused.
    const bool bissextile = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
    return j <= kJours[m - 1] + (m == 2 && bissextile ? 1 : 0);
}

}  // namespace

bool LireHorodatage(std::string_view t, HeureSM& h) {
    std::size_t p = 0;
    int a = 0, m = 0, j = 0;
    Espaces(t, p);
    if (!Nombre(t, p, a) || !Separateur(t, p, '-') || !Nombre(t, p, m) || !Separateur(t, p, '-') || !Nombre(t, p, j))
        return false;
    // Two-digit years are this century's.
    if (a < 100) a += 2000;
    if (!DateValide(a, m, j)) return false;
    HeureSM lu;
    Espaces(t, p);
    // With only a date, the time stays at its defaults, 00:00:00.
    if (p < t.size()) {
        int ms = 0;
        if (!Nombre(t, p, lu.heure) || !Separateur(t, p, ':') || !Nombre(t, p, lu.minute)) return false;
        if (Separateur(t, p, ':')) {
            if (!Nombre(t, p, lu.seconde)) return false;
            // Milliseconds are checked to be at most 999 but are not kept.
            if (Separateur(t, p, '.') && !Nombre(t, p, ms)) return false;
        }
        Espaces(t, p);
        // Trailing text is refused, and so are out-of-range parts such as 24:00.
        if (p < t.size() || lu.heure > 23 || lu.minute > 59 || lu.seconde > 59 || ms > 999) return false;
    }
    // h is written only on success, so a refused text leaves the caller's value unchanged.
    h = lu;
    return true;
}

}  // namespace sondalis
