// SPDX-License-Identifier: GPL-3.0-or-later
// Live sound input through Qt Multimedia: mono, signed 16-bit, 44 100 Hz,
// handed on in buffers of exactly 22 050 samples (500 ms) on the thread that
// owns the object (the main thread), in recording order.
//
// Device ids follow the input list of the window: -1 is the system's default
// input, 0..n-1 the devices QMediaDevices lists. Two buffers take turns: while
// the receiver is still busy with one (it may run window events meanwhile),
// the other one fills, and a buffer completed during that time is handed over
// too, for the receiver to drop.
//
// An input that goes away while recording (a USB sound card unplugged, a sound
// server's source removed) is reported once; the capture then tries the same
// device (by its id) every few seconds and recording resumes by itself when it
// is back. The device list is looked at every few seconds too: a sound server
// may move the stream of a vanished input elsewhere without failing it.
#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAudioSource;
class QIODevice;

namespace sondalis {

class CaptureAudio final : public QObject {
public:
    static constexpr int kEchParBuffer = 22050;
    static constexpr int kOctetsParBuffer = kEchParBuffer * 2;
    static constexpr int kRate = 44100;
    // Between two looks at the device list, and two attempts to open an input
    // that went away.
    static constexpr int kRepriseMs = 2000;

    // A full buffer: the samples and their size in bytes. The pointer is only
    // valid during the call.
    using Recepteur = std::function<void(const std::int16_t* samples, std::int32_t bytes)>;

    explicit CaptureAudio(QObject* parent = nullptr);
    ~CaptureAudio() override;

    // The input list: item 0 the system's default input, then each device.
    static std::vector<std::string> NomsEntrees();

    // Chooses the device; refused while the input is open.
    bool SetDeviceId(int id, std::string& erreur);
    int DeviceId() const { return deviceId_; }

    void SetRecepteur(Recepteur r) { recepteur_ = std::move(r); }
    // Called once when an open input fails while recording (device unplugged
    // ...), with what happened; the capture then waits for the device.
    void SetSurErreur(std::function<void(const std::string&)> f) { surErreur_ = std::move(f); }
    // Called when the input that went away records again.
    void SetSurReprise(std::function<void(const std::string&)> f) { surReprise_ = std::move(f); }

    // Opens the chosen device and starts recording. False, with the reason, when
    // no input could be opened (no device at all, format refused, device busy).
    bool Ouvrir(std::string& erreur);
    // Stops recording (or waiting for a lost device) and closes the device;
    // samples of an unfinished buffer are dropped.
    void Fermer();
    // Recording, or waiting for the device that went away to come back.
    bool Ouvert() const { return actif_; }
    // The device went away and has not come back yet.
    bool EnAttente() const { return actif_ && !source_; }

    // Buffers handed over since the object was created.
    std::int64_t NbBuffers() const { return nbBuffers_; }

private:
    QAudioDevice Peripherique() const;
    bool Demarrer(const QAudioDevice& peripherique, std::string& erreur);
    void Lire();
    void EtatChange();
    // Every kRepriseMs while open: is the device still listed, or back?
    void Veiller();
    // The device went away: the source is let go, the loss said once, retries start.
    void Perdre(const std::string& raison);
    void Reprendre();
    void LacherSource();

    int deviceId_ = -1;
    Recepteur recepteur_;
    std::function<void(const std::string&)> surErreur_;
    std::function<void(const std::string&)> surReprise_;
    bool actif_ = false;           // Ouvrir succeeded and Fermer has not been called
    QByteArray idPeripherique_;    // the device recording (empty: the default input)
    std::string nomPeripherique_;
    QTimer veille_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* io_ = nullptr;  // owned by source_
    std::array<std::vector<std::int16_t>, 2> buffers_;
    std::array<bool, 2> enLivraison_{false, false};
    int remplissage_ = 0;      // buffer being filled
    qint64 octets_ = 0;        // bytes in it
    std::int64_t nbBuffers_ = 0;
};

}  // namespace sondalis
