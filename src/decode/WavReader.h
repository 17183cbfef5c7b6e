// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a recorded receiver output as 16-bit mono samples, block by block.
//
// A canonical 16-bit mono PCM file gives its samples unchanged. Other PCM files
// recorders produce (stereo, 8/24/32-bit, float, extensible format, extra
// chunks) are converted: channels are averaged and the samples scaled to 16 bits.
//
// The samples of a PCM file run from the start of its data chunk to the end of
// the file, whatever the chunk's size field says. A recorder that stopped
// without finishing its header leaves 0 (or the size of its first flush)
// there, and a file longer than 4 GiB cannot state its size in 32 bits: such
// files are read to their end, and Avertissement() says so.
//
// A read that fails, or a file that ends before the length measured when it
// was opened, is not the end of the samples: LireBloc returns what it got,
// LectureInterrompue() becomes true and erreur() gives the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // Samples (frames of all channels) the file holds.
    std::int64_t Frames() const { return frames_; }
    // Why the file could not be opened, or why reading stopped early.
    const std::string& erreur() const { return erreur_; }
    // A note on how the file was read (header size that disagrees with the
    // file); empty when there is nothing to say.
    const std::string& Avertissement() const { return avertissement_; }
    // A read failed before the end of the samples; erreur() says why.
    bool LectureInterrompue() const { return interrompue_; }

    // Reads up to count samples from sample position; returns how many were read.
    std::int32_t LireBloc(std::int64_t position, std::int16_t* out, std::int32_t count);

private:
    std::int32_t LireSndfile(std::int64_t position, std::int16_t* out, std::int32_t count);
    std::int32_t LireBrut(std::int64_t position, std::int16_t* out, std::int32_t count);
    void Interrompre(const std::string& raison);

    void* file_ = nullptr;  // SNDFILE*, for files the header describes correctly
    int fd_ = -1;           // PCM samples read directly, to the end of the file
    std::int64_t debutDonnees_ = 0;  // byte offset of the first sample (direct reading)
    std::int32_t octetsParEchantillon_ = 0;  // bytes of one channel's sample (direct reading)
    std::int32_t rate_ = 0;
    std::int32_t channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t next_ = 0;
    bool interrompue_ = false;
    std::string erreur_;
    std::string avertissement_;
    std::vector<std::int16_t> interleaved_;  // libsndfile's samples of all channels
    std::vector<std::uint8_t> octets_;       // bytes of a block read directly
};

}  // namespace sondalis
