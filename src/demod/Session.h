// SPDX-License-Identifier: GPL-3.0-or-later
// Values of the current listening session or WAV analysis that the
// demodulators share.
#pragma once

#include <cstdint>

namespace sondalis {

// The sonde families. The session's family is picked once, when the session
// starts; nothing switches it inside a session.
enum class Famille : std::uint8_t { M10, M12, Imet, M20 };

struct Session {
    Famille famille = Famille::M10;   // family whose demodulator this session runs
    bool sensible = false;            // the sensitive demodulators run this session (DemodSensible at its start)
    std::int32_t sampleRate = 44100;  // 44100 live, the file's rate for a WAV analysis
    long double Bauds = 4807.5L;      // M10 bit rate, from the Bauds1 box
    long double BaudsM12 = 4800;      // M12 bit rate
    // Samples handled since the session started. 64 bits: a WAV analysis may
    // run past 2^31 samples (13.5 h at 44100 Hz).
    std::int64_t EchSession = 0;
    std::int32_t TotalEch = 0;        // samples handed to processing by the live path
    std::uint8_t EnCours = 0;         // the per-buffer handler is running
    std::uint8_t ArretDemande = 0;    // stop request of the M12 capture mode
    std::int32_t CptBuffers = 0;      // buffers since the last decoded field or forced emission
};

}  // namespace sondalis
