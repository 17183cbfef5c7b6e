// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/UtilitairesGen.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

namespace sondalis {

void CreateTextFile(const std::string& fileName) {
    if (fileName.empty()) return;
    std::FILE* f = std::fopen(fileName.c_str(), "wb");
    if (!f) throw std::runtime_error("Erreur Creation Fichier: " + fileName);
    std::fclose(f);
}

bool AppendLine(std::string_view text, const std::string& fileName) {
    if (fileName.empty()) return false;
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // "r+b" never creates the file, unlike "ab".
    std::FILE* f = std::fopen(fileName.c_str(), "r+b");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    ok = ok && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = ok && std::fwrite("\r\n", 1, 2, f) == 2;
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

void NextToken(std::string& line, std::string_view separators, std::string& token, TokenInfo* info) {
    TokenInfo local;
    token.clear();
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') {
        ++i;
        ++local.skipCount;
    }
    if (i < line.size() && line[i] == '-') token.push_back(line[i++]);
    while (i < line.size() && separators.find(line[i]) == std::string_view::npos) token.push_back(line[i++]);
    if (i < line.size()) {
        local.endChar = line[i];
        local.stopPos = static_cast<int>(i) + 1;
        line.erase(0, i + 1);
    } else {
        local.stopPos = static_cast<int>(i) + 1;
        line.clear();
    }
    if (info) *info = local;
}

namespace {

// Digits of a number with an optional '$' hexadecimal prefix; false for anything else.
bool ParseDigits(std::string_view text, std::uint64_t limit, std::uint64_t& out) {
    if (text.empty()) return false;
    int base = 10;
    if (text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
        if (text.empty()) return false;
    }
    std::uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (v > limit) return false;
    }
    out = v;
    return true;
}

}  // namespace

bool ParseInteger(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    bool negative = false;
    if (text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // A '+' after the '-' wins: "-+5" is 5.
    if (!text.empty() && text.front() == '+') {
        negative = false;
        text.remove_prefix(1);
    }
    std::uint64_t v = 0;
    // Values beyond the 64-bit range fail rather than wrap.
    if (!ParseDigits(text, static_cast<std::uint64_t>(INT64_MAX), v)) return false;
    value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

bool ParseWord(std::string_view text, std::uint16_t& value) {
    std::uint64_t v = 0;
    if (!ParseDigits(text, 65535, v)) return false;
    value = static_cast<std::uint16_t>(v);
    return true;
}

bool NextInteger(std::string& line, std::int64_t& value, TokenInfo* info) {
    std::string token;
    value = 0;
    NextToken(line, " ", token, info);
    std::int64_t v = 0;
    if (!ParseInteger(token, v)) return false;
    value = v;
    return true;
}

bool ParseFloat(std::string_view text, long double& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

std::string HexDump(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

}  // namespace sondalis
