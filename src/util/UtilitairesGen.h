// SPDX-License-Identifier: GPL-3.0-or-later
// Text-file, field and number helpers shared by the whole station.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sondalis {

// Creates the file, or empties it when it exists. An empty name does nothing.
// Throws std::runtime_error("Erreur Creation Fichier: <name>") when it cannot.
void CreateTextFile(const std::string& fileName);

// Appends text + CR LF to an existing file. Never creates a file: with an empty
// name, a missing file or one that cannot be opened, writes nothing and returns false.
// A line the disk takes only in part (full, gone read-only) is taken back: the
// file keeps whole lines. When an existing file refuses the line, raison (when
// given) gets the system's reason; a missing file leaves it untouched.
bool AppendLine(std::string_view text, const std::string& fileName, std::string* raison = nullptr);

// Replaces the file's content with the bytes, whole, or leaves the file as it
// was: the bytes go to fileName + ".tmp", reach the disk (fsync), then that file
// is renamed over fileName. False, with the system's reason, when any step
// fails; the temporary file is then removed.
bool EcrireFichierAtomique(const std::string& fileName, std::string_view bytes, std::string& raison);

// Write failures told once: the first failure of a file gives a line, the
// writes that keep failing give none, the first success after them gives one.
class SuiviEcritures {
public:
    // The line this write's outcome calls for; empty when nothing changed.
    std::string Noter(const std::string& fileName, bool ok, const std::string& raison);

private:
    std::vector<std::string> enEchec_;
};

// What NextToken leaves behind for its caller.
struct TokenInfo {
    char endChar = 'x';   // the separator that ended the field, 'x' when the line ran out
    int skipCount = 0;    // leading spaces skipped before the field
    int stopPos = 0;      // 1-based position in the line at which the scan stopped
};

// Reads one field from the front of line (which it shortens). Leading spaces are
// skipped; a leading '-' always belongs to the field. Two adjacent separators
// give an empty field.
void NextToken(std::string& line, std::string_view separators, std::string& token, TokenInfo* info = nullptr);

// NextToken with the separator set { space }, then ParseInteger; value is 0 on failure.
bool NextInteger(std::string& line, std::int64_t& value, TokenInfo* info = nullptr);

// Strict signed integer: optional '-' then optional '+', then decimal digits or
// '$' followed by hexadecimal digits. Each sign sets the sign, so "-+5" is 5.
bool ParseInteger(std::string_view text, std::int64_t& value);

// Strict unsigned 0..65535, decimal or '$' hexadecimal, no sign.
bool ParseWord(std::string_view text, std::uint16_t& value);

// Decimal number with '.' as decimal point, whatever the process locale;
// surrounding spaces and a leading '+' are accepted, infinities and NaN are not.
bool ParseFloat(std::string_view text, long double& value);

// "0A 1F 00": two upper-case hexadecimal digits a byte, one space between.
std::string HexDump(std::span<const std::uint8_t> bytes);

}  // namespace sondalis
