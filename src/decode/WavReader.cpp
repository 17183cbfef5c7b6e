#include "decode/WavReader.h"

#include <sndfile.h>

#include <vector>

namespace sondalis {

WavReader::~WavReader() { Fermer(); }

void WavReader::Fermer() {
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    delete[] interleaved_;
    interleaved_ = nullptr;
    interleavedSize_ = 0;
    rate_ = channels_ = 0;
    frames_ = next_ = 0;
}

bool WavReader::Ouvrir(const std::string& fileName) {
    Fermer();
    erreur_.clear();
    SF_INFO info {};
    SNDFILE* f = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!f) {
        erreur_ = "Fichier Wav illisible : " + fileName + " (" + sf_strerror(nullptr) + ")";
        return false;
    }
    if (info.channels < 1 || info.samplerate <= 0) {
        sf_close(f);
        erreur_ = "Fichier Wav invalide : " + fileName;
        return false;
    }
    file_ = f;
    rate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = info.frames;
    return true;
}

std::int32_t WavReader::LireBloc(std::int64_t position, std::int16_t* out, std::int32_t count) {
    if (!file_ || count <= 0) return 0;
    auto* f = static_cast<SNDFILE*>(file_);
    if (position != next_) {
        if (sf_seek(f, position, SEEK_SET) < 0) return 0;
        next_ = position;
    }
    sf_count_t got = 0;
    if (channels_ == 1) {
        got = sf_readf_short(f, out, count);
    } else {
        const std::int32_t need = count * channels_;
        if (interleavedSize_ < need) {
            delete[] interleaved_;
            interleaved_ = new std::int16_t[static_cast<std::size_t>(need)];
            interleavedSize_ = need;
        }
        got = sf_readf_short(f, interleaved_, count);
        for (sf_count_t i = 0; i < got; ++i) {
            std::int32_t sum = 0;
            for (int c = 0; c < channels_; ++c) sum += interleaved_[i * channels_ + c];
            out[i] = static_cast<std::int16_t>(sum / channels_);
        }
    }
    if (got < 0) got = 0;
    next_ += got;
    return static_cast<std::int32_t>(got);
}

}  // namespace sondalis
