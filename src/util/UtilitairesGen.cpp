// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/UtilitairesGen.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sondalis {

// An empty name is ignored; otherwise the file is created or emptied, and a failure to open throws
// std::runtime_error.
void CreateTextFile(const std::string& fileName) {
    if (fileName.empty()) return;
    std::FILE* f = std::fopen(fileName.c_str(), "wb");
    if (!f) throw std::runtime_error("Erreur Creation Fichier: " + fileName);
    std::fclose(f);
}

namespace {

// Writes every byte (a write may take only part, or be interrupted).
bool EcrireTout(int fd, std::string_view octets) {
    while (!octets.empty()) {
        // write may take fewer bytes than asked; the loop goes on with the rest.
        const ssize_t n = ::write(fd, octets.data(), octets.size());
        // A write interrupted before it wrote anything is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets EIO so that the caller's strerror still gives a reason.
            if (n == 0) errno = EIO;
            return false;
        }
        octets.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Raison(std::string* raison) {
    // A null pointer means the caller does not want the reason.
    if (raison) *raison = std::strerror(errno);
}

}  // namespace

bool AppendLine(std::string_view text, const std::string& fileName, std::string* raison) {
    // An empty name fails without setting a reason.
    if (fileName.empty()) return false;
    struct stat st {};
    // A file that is not there is no failure: raison stays empty.
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // No O_CREAT: the file must exist.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        Raison(raison);
        return false;
    }
    std::string ligne;
    ligne.reserve(text.size() + 2);
    // Each line ends in CR LF.
    ligne.append(text).append("\r\n");
    // The file is not opened for appending, so the seek places the write at the end; the offset is
    // kept so a partial write can be cut back to it.
    const off_t fin = ::lseek(fd, 0, SEEK_END);
    // A failed seek counts as a failure and nothing is written.
    bool ok = fin >= 0 && EcrireTout(fd, ligne);
    if (!ok) {
        Raison(raison);
        // Part of the line may be in: cut it off again.
        if (fin >= 0) (void)::ftruncate(fd, fin);
    }
    // A close that fails after a good write also fails the call; the line is then cut off by name,
    // as the descriptor is already gone.
    if (::close(fd) != 0 && ok) {
        ok = false;
        Raison(raison);
        (void)::truncate(fileName.c_str(), fin);
    }
    return ok;
}

bool EcrireFichierAtomique(const std::string& fileName, std::string_view bytes, std::string& raison) {
    // The bytes go to the name plus ".tmp" first, replacing any leftover, and the rename puts them
    // in place, so a reader sees either the old file or the whole new one.
    const std::string temporaire = fileName + ".tmp";
    const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        raison = std::strerror(errno);
        return false;
    }
    // fsync runs before the rename so the data is on disk before the name points to it.
    bool ok = EcrireTout(fd, bytes) && ::fsync(fd) == 0;
    // The reason is taken from errno of whichever step failed.
    if (!ok) raison = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        raison = std::strerror(errno);
    }
    // The rename happens only after the write, fsync and close all succeeded.
    if (ok && ::rename(temporaire.c_str(), fileName.c_str()) != 0) {
        ok = false;
        raison = std::strerror(errno);
    }
    // On any failure the temporary is removed and the target is left as it was.
    if (!ok) {
        ::unlink(temporaire.c_str());
        return false;
    }
    // The folder is not synced: after a crash the name may still point to the
    // old file, which is whole too, and the frame path is spared a second wait.
    return true;
}

std::string SuiviEcritures::Noter(const std::string& fileName, bool ok, const std::string& raison) {
    // enEchec_ holds each failing file once, and a message comes back only when a file changes
    // state: failed, failed, ok gives a message, an empty text, then a message.
    const auto it = std::find(enEchec_.begin(), enEchec_.end(), fileName);
    const bool avant = it != enEchec_.end();
    if (ok) {
        if (!avant) return {};
        enEchec_.erase(it);
        return "Ecriture de nouveau possible : " + fileName;
    }
    if (avant) return {};
    enEchec_.push_back(fileName);
    return "Ecriture impossible : " + fileName + " (" + raison + ")";
}

// Leading spaces are skipped and counted; a leading '-' is taken even when it is a separator; then
// characters up to the first separator form the token, and the token and its separator are removed
// from line.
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
        // stopPos counts from the start of line, skipped spaces included: "  ab,c" with "," gives
        // token "ab", skipCount 2, endChar ',', stopPos 5, and line becomes "c".
        local.stopPos = static_cast<int>(i) + 1;
        line.erase(0, i + 1);
    } else {
        // At the end of the line stopPos is one past the last character and endChar keeps its
        // default.
        local.stopPos = static_cast<int>(i) + 1;
        line.clear();
    }
    // info is written only at the end, and a null info is allowed.
    if (info) *info = local;
}

namespace {

// Digits of a number with an optional '$' hexadecimal prefix; false for anything else.
bool ParseDigits(std::string_view text, std::uint64_t limit, std::uint64_t& out) {
    if (text.empty()) return false;
    int base = 10;
    // A '$' prefix selects hexadecimal, "$1F" being 31; a bare "$" fails.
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
        // Fails as soon as the value passes limit, e.g. "65536" for ParseWord.
        if (v > limit) return false;
    }
    out = v;
    return true;
}

}  // namespace

bool ParseInteger(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    bool negative = false;
    // A '-' may be followed by a '+', but "+-5" fails because the digits then start with '-'.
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
    // The magnitude is at most INT64_MAX, so the range read is -INT64_MAX to INT64_MAX.
    value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

bool ParseWord(std::string_view text, std::uint16_t& value) {
    std::uint64_t v = 0;
    // ParseWord takes no sign; "$FFFF" is 65535.
    if (!ParseDigits(text, 65535, v)) return false;
    value = static_cast<std::uint16_t>(v);
    return true;
}

bool NextInteger(std::string& line, std::int64_t& value, TokenInfo* info) {
    std::string token;
    // value is 0 when the token does not parse, and the token is taken off line either way.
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
    // One '+' is allowed after trimming spaces and tabs, because from_chars does not accept it.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be read, so "1.5x" fails; from_chars uses '.' whatever the locale;
    // infinities and NaN fail through isfinite, and an out-of-range value fails on ec.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
    // The value is read as a double, so it carries a double's precision even though value is a
    // long double.
    value = v;
    return true;
}

std::string HexDump(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        // Two upper-case hex digits per byte with single spaces between them: {0x0A, 0xFF} gives
        // "0A FF".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

}  // namespace sondalis
