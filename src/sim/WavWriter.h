// SPDX-License-Identifier: GPL-3.0-or-later
// Writes 16-bit mono PCM WAV files (canonical 44-byte header) for the signal simulator.
#pragma once

#include <cstdint>
#include <string>

namespace sondalis {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or replaces) the file; false with a message in erreur() when it cannot.
    bool Ouvrir(const std::string& fileName, std::int32_t rate);
    // Appends samples; false with a message in erreur() when they could not all be written.
    bool Ecrire(const std::int16_t* samples, std::int32_t count);
    // Completes the header; false with a message in erreur() when that failed.
    bool Fermer();
    const std::string& erreur() const { return erreur_; }

private:
    void* file_ = nullptr;  // SNDFILE*
    std::string nom_;
    std::string erreur_;
};

}  // namespace sondalis
