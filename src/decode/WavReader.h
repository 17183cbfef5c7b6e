// Reads a recorded receiver output as 16-bit mono samples, block by block.
//
// A canonical 16-bit mono PCM file gives its samples unchanged. Other PCM files
// recorders produce (stereo, 8/24/32-bit, float, extensible format, extra
// chunks) are converted: channels are averaged and the samples scaled to 16 bits.
#pragma once

#include <cstdint>
#include <string>

namespace sondalis {

class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens the file; false with a message in erreur() when it is missing or not audio.
    bool Ouvrir(const std::string& fileName);
    void Fermer();

    std::int32_t SampleRate() const { return rate_; }
    std::int32_t Channels() const { return channels_; }
    std::int64_t Frames() const { return frames_; }
    const std::string& erreur() const { return erreur_; }

    // Reads up to count samples from sample position; returns how many were read.
    std::int32_t LireBloc(std::int64_t position, std::int16_t* out, std::int32_t count);

private:
    void* file_ = nullptr;  // SNDFILE*
    std::int32_t rate_ = 0;
    std::int32_t channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t next_ = 0;
    std::string erreur_;
    std::int16_t* interleaved_ = nullptr;
    std::int32_t interleavedSize_ = 0;
};

}  // namespace sondalis
