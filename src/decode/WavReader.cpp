// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/WavReader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "util/Format.h"

namespace sondalis {

static_assert(sizeof(off_t) >= 8, "files beyond 2 GiB need 64-bit offsets");

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Samples of all channels converted at a time: bounds the buffers whatever the channel count.
constexpr std::int32_t kEchantillonsParTour = 1 << 16;
// libsndfile's own limit; a header claiming more is left to libsndfile to refuse.
constexpr std::uint16_t kCanauxMax = 1024;

std::uint16_t Lu16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Lu32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads exactly n bytes at offset; false at the end of the file or on an error.
bool LireA(int fd, std::int64_t offset, void* buf, std::size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        offset += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// What the RIFF chunks of a WAV file say, as far as they could be read.
struct EnteteRiff {
    bool fmt = false, data = false;
    std::uint16_t format = 0;  // format tag; the sub-format's tag for the extensible format
    std::uint16_t canaux = 0;
    std::uint32_t rate = 0;
    std::uint16_t alignement = 0;  // bytes of one frame of all channels
    std::uint16_t bits = 0;
    std::int64_t debutDonnees = 0;    // offset of the data chunk's first byte
    std::uint32_t tailleDonnees = 0;  // the data chunk's size field
    bool riff = false;                // the file starts "RIFF....WAVE"
    std::string depasse;              // before any data chunk, a chunk ran past the end of the file: its name
};

// A chunk header (four printable characters and a size that fits the file) at offset.
bool ChunkA(int fd, std::int64_t offset, std::int64_t tailleFichier) {
    unsigned char h[8];
    if (offset + 8 > tailleFichier || !LireA(fd, offset, h, 8)) return false;
    for (int i = 0; i < 4; ++i)
        if (h[i] < 0x20 || h[i] > 0x7E) return false;
    return offset + 8 + Lu32(h + 4) <= tailleFichier;
}

// Walks the chunks from the "RIFF....WAVE" header up to the data chunk. The
// RIFF size is not trusted: an unfinished header leaves it wrong.
EnteteRiff LireEntete(int fd, std::int64_t tailleFichier) {
    EnteteRiff e;
    unsigned char h[40];
    if (!LireA(fd, 0, h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return e;
    e.riff = true;
    std::int64_t pos = 12;
    while (pos + 8 <= tailleFichier && LireA(fd, pos, h, 8)) {
        const std::uint32_t taille = Lu32(h + 4);
        if (std::memcmp(h, "data", 4) == 0) {
            e.data = true;
            e.debutDonnees = pos + 8;
            e.tailleDonnees = taille;
            break;
        }
        if (std::memcmp(h, "fmt ", 4) == 0 && taille >= 16) {
            const std::size_t n = taille >= 40 ? 40 : 16;
            if (!LireA(fd, pos + 8, h, n)) break;
            e.fmt = true;
            e.format = Lu16(h);
            e.canaux = Lu16(h + 2);
            e.rate = Lu32(h + 4);
            e.alignement = Lu16(h + 12);
            e.bits = Lu16(h + 14);
            // Extensible format: the sub-format GUID begins with the real tag.
            if (e.format == kFormatExtensible) e.format = n == 40 ? Lu16(h + 24) : 0;
        }
        if (pos + 8 + static_cast<std::int64_t>(taille) > tailleFichier) {
            e.depasse.assign(reinterpret_cast<const char*>(h), 4);
            break;
        }
        pos += 8 + static_cast<std::int64_t>(taille) + (taille & 1);
    }
    return e;
}

// 8-bit samples are unsigned; wider ones are signed little-endian, and keep
// their 16 most significant bits.
std::int32_t Echantillon16(const std::uint8_t* p, std::int32_t octets) {
    switch (octets) {
    case 1:
        return (static_cast<std::int32_t>(p[0]) - 128) * 256;
    case 2:
        return static_cast<std::int16_t>(p[0] | p[1] << 8);
    case 3:
        return static_cast<std::int16_t>(p[1] | p[2] << 8);
    default:
        return static_cast<std::int16_t>(p[2] | p[3] << 8);
    }
}

}  // namespace

WavReader::~WavReader() { Fermer(); }

void WavReader::Fermer() {
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    interleaved_ = {};
    octets_ = {};
    rate_ = channels_ = 0;
    frames_ = next_ = 0;
    debutDonnees_ = 0;
    octetsParEchantillon_ = 0;
    interrompue_ = false;
    avertissement_.clear();
}

bool WavReader::Ouvrir(const std::string& fileName) {
    Fermer();
    erreur_.clear();

    // The header is read here first, to find a data size that disagrees with the file.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    EnteteRiff e;
    std::int64_t tailleFichier = 0;
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            tailleFichier = st.st_size;
            e = LireEntete(fd, tailleFichier);
        }
    }
    std::int64_t disponibles = 0;  // bytes from the first sample to the end of the file
    bool accord = true;            // the data size field matches the file
    if (e.fmt && e.data && e.alignement > 0) {
        disponibles = tailleFichier - e.debutDonnees;
        const std::int64_t fin = e.debutDonnees + e.tailleDonnees + (e.tailleDonnees & 1);
        // A chunk after the samples (a LIST of tags ...) also explains a file longer than its data.
        accord = e.tailleDonnees == disponibles || fin == tailleFichier ||
                 (e.tailleDonnees < disponibles && ChunkA(fd, fin, tailleFichier));
    }
    const bool pcm = e.format == kFormatPcm && e.canaux >= 1 && e.canaux <= kCanauxMax && e.rate > 0 && e.rate <= 0x7FFFFFFF &&
                     (e.bits == 8 || e.bits == 16 || e.bits == 24 || e.bits == 32) &&
                     e.alignement == e.canaux * (e.bits / 8);
    if (e.fmt && e.data && !accord) {
        const std::int64_t annonces = e.tailleDonnees / e.alignement;
        const std::int64_t presents = disponibles / e.alignement;
        // 0xFFFFFFFF is what a recorder writes when it does not know the size yet.
        if (e.tailleDonnees > disponibles && e.tailleDonnees != 0xFFFFFFFFu)
            avertissement_ = Format("Fichier Wav tronque : l'entete annonce %d echantillons, le fichier n'en contient que %d",
                                    {annonces, presents});
        else if (pcm)
            avertissement_ = Format("Fichier Wav : l'entete annonce %d echantillons, le fichier en contient %d, lus jusqu'a la fin",
                                    {annonces, presents});
        else
            avertissement_ = Format("Fichier Wav : l'entete annonce %d echantillons, le fichier est plus long, la suite est ignoree",
                                    {annonces});
    }
    if (pcm && !accord) {
        fd_ = fd;
        debutDonnees_ = e.debutDonnees;
        octetsParEchantillon_ = e.bits / 8;
        rate_ = static_cast<std::int32_t>(e.rate);
        channels_ = e.canaux;
        frames_ = disponibles / e.alignement;
        return true;
    }
    if (fd >= 0) ::close(fd);
    // No data chunk before a chunk that claims more than the file holds: there
    // is nothing to read, and the sound-file library can spin for ever on such
    // a header (a damaged LIST chunk of 4 GB was one).
    if (e.riff && !e.data && !e.depasse.empty()) {
        for (char& c : e.depasse)
            if (c < 0x20 || c > 0x7E) c = '?';
        erreur_ = "Fichier Wav invalide : " + fileName + " (le bloc '" + e.depasse + "' depasse la fin du fichier)";
        avertissement_.clear();
        return false;
    }

    SF_INFO info {};
    SNDFILE* f = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!f) {
        erreur_ = "Fichier Wav illisible : " + fileName + " (" + sf_strerror(nullptr) + ")";
        avertissement_.clear();
        return false;
    }
    if (info.channels < 1 || info.samplerate <= 0) {
        sf_close(f);
        erreur_ = "Fichier Wav invalide : " + fileName;
        avertissement_.clear();
        return false;
    }
    file_ = f;
    rate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = info.frames;
    return true;
}

void WavReader::Interrompre(const std::string& raison) {
    interrompue_ = true;
    erreur_ = raison;
}

std::int32_t WavReader::LireBloc(std::int64_t position, std::int16_t* out, std::int32_t count) {
    if (count <= 0 || position < 0 || interrompue_) return 0;
    if (file_) return LireSndfile(position, out, count);
    if (fd_ >= 0) return LireBrut(position, out, count);
    return 0;
}

std::int32_t WavReader::LireSndfile(std::int64_t position, std::int16_t* out, std::int32_t count) {
    auto* f = static_cast<SNDFILE*>(file_);
    if (position >= frames_) return 0;
    if (position != next_) {
        if (sf_seek(f, position, SEEK_SET) < 0) {
            Interrompre(std::string("positionnement impossible (") + sf_strerror(f) + ")");
            return 0;
        }
        next_ = position;
    }
    std::int32_t got = 0;
    if (channels_ == 1) {
        const sf_count_t n = sf_readf_short(f, out, count);
        got = n > 0 ? static_cast<std::int32_t>(n) : 0;
    } else {
        // The channels of a few frames at a time, so that many channels need no huge buffer.
        const std::int32_t parTour = std::max(1, kEchantillonsParTour / channels_);
        interleaved_.resize(static_cast<std::size_t>(std::min(count, parTour)) * static_cast<std::size_t>(channels_));
        while (got < count) {
            const std::int32_t voulu = std::min(count - got, parTour);
            const sf_count_t n = sf_readf_short(f, interleaved_.data(), voulu);
            if (n <= 0) break;
            const std::int16_t* p = interleaved_.data();
            for (sf_count_t i = 0; i < n; ++i) {
                std::int32_t sum = 0;
                for (int c = 0; c < channels_; ++c) sum += *p++;
                out[got++] = static_cast<std::int16_t>(sum / channels_);
            }
            if (n < voulu) break;
        }
    }
    next_ += got;
    // Fewer samples than asked before the last one: the file could not be read further.
    if (got < count && next_ < frames_) {
        if (sf_error(f) != SF_ERR_NO_ERROR)
            Interrompre(sf_strerror(f));
        else
            Interrompre(Format("fin de fichier inattendue (%d echantillons attendus)", {frames_}));
    }
    return got;
}

std::int32_t WavReader::LireBrut(std::int64_t position, std::int16_t* out, std::int32_t count) {
    if (position >= frames_) return 0;
    if (frames_ - position < count) count = static_cast<std::int32_t>(frames_ - position);
    const std::int32_t alignement = octetsParEchantillon_ * channels_;
    // 16-bit mono little-endian samples go straight into the block; other
    // layouts are converted a few frames at a time.
    const bool direct = octetsParEchantillon_ == 2 && channels_ == 1 && std::endian::native == std::endian::little;
    const std::int32_t parTour = direct ? count : std::max(1, 2 * kEchantillonsParTour / alignement);
    if (!direct) octets_.resize(static_cast<std::size_t>(std::min(count, parTour)) * static_cast<std::size_t>(alignement));
    std::int32_t got = 0;
    std::string raison;
    while (got < count && raison.empty()) {
        const std::int32_t voulu = std::min(count - got, parTour);
        auto* dest = direct ? reinterpret_cast<std::uint8_t*>(out + got) : octets_.data();
        const std::size_t octets = static_cast<std::size_t>(voulu) * static_cast<std::size_t>(alignement);
        std::int64_t offset = debutDonnees_ + (position + got) * alignement;
        std::size_t lu = 0;
        while (lu < octets) {
            const ssize_t r = ::pread(fd_, dest + lu, octets - lu, static_cast<off_t>(offset));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                raison = std::strerror(errno);
                break;
            }
            if (r == 0) {
                raison = Format("fin de fichier inattendue (%d echantillons attendus)", {frames_});
                break;
            }
            lu += static_cast<std::size_t>(r);
            offset += r;
        }
        const auto n = static_cast<std::int32_t>(lu / static_cast<std::size_t>(alignement));
        if (!direct) {
            const std::uint8_t* p = octets_.data();
            for (std::int32_t i = 0; i < n; ++i) {
                std::int32_t sum = 0;
                for (int c = 0; c < channels_; ++c, p += octetsParEchantillon_) sum += Echantillon16(p, octetsParEchantillon_);
                out[got + i] = static_cast<std::int16_t>(sum / channels_);
            }
        }
        got += n;
    }
    next_ = position + got;
    if (!raison.empty()) Interrompre(raison);
    return got;
}

}  // namespace sondalis
