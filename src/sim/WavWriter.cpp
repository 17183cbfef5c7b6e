// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/WavWriter.h"

#include <sndfile.h>

namespace sondalis {

// Closing in the destructor completes the header even when Fermer was never called; any failure
// there is only recorded in erreur_.
WavWriter::~WavWriter() { Fermer(); }

bool WavWriter::Ouvrir(const std::string& fileName, std::int32_t rate) {
    // Reopening first closes a file still open, so one writer holds at most one file at a time.
    Fermer();
    erreur_.clear();
    nom_ = fileName;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(fileName.c_str(), SFM_WRITE, &info);
    if (!f) {
        // sf_strerror with a null handle reports the error of the last failed open.
        erreur_ = "cannot create " + fileName + " (" + sf_strerror(nullptr) + ")";
        return false;
    }
    file_ = f;
    return true;
}

bool WavWriter::Ecrire(const std::int16_t* samples, std::int32_t count) {
    if (!file_) {
        erreur_ = "no WAV file open";
        return false;
    }
    auto* f = static_cast<SNDFILE*>(file_);
    if (sf_write_short(f, samples, count) != count) {
        erreur_ = "cannot write " + nom_ + " (" + sf_strerror(f) + ")";
        return false;
    }
    return true;
}

bool WavWriter::Fermer() {
    if (!file_) return true;
    const int r = sf_close(static_cast<SNDFILE*>(file_));
    // The handle is dropped even when sf_close fails, so a second Fermer returns true.
    file_ = nullptr;
    if (r != 0) {
        erreur_ = "cannot complete " + nom_ + " (" + sf_error_number(r) + ")";
        return false;
    }
    return true;
}

}  // namespace sondalis
