// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/CaptureAudio.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QList>
#include <QMediaDevices>
#include <QTimer>

namespace sondalis {

namespace {

// Mono signed 16-bit samples are 2 bytes each, which is why one buffer of kEchParBuffer samples
// holds kOctetsParBuffer bytes.
QAudioFormat FormatCapture() {
    QAudioFormat f;
    f.setSampleRate(CaptureAudio::kRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// NoError gives an empty text, and any value the switch does not name falls through to the generic
// text.
std::string TexteErreur(QAudio::Error e) {
    switch (e) {
        case QAudio::NoError: return {};
        case QAudio::OpenError: return "le périphérique ne peut pas être ouvert";
        case QAudio::IOError: return "erreur de lecture du périphérique";
        case QAudio::UnderrunError: return "données en retard";
        case QAudio::FatalError: return "erreur du système son";
    }
    return "erreur inconnue";
}

}  // namespace

// Both buffers are sized once, up front, so Lire can write raw bytes straight into them. The timer
// stays stopped until Ouvrir.
CaptureAudio::CaptureAudio(QObject* parent) : QObject(parent) {
    for (auto& b : buffers_) b.assign(kEchParBuffer, 0);
    veille_.setInterval(kRepriseMs);
    connect(&veille_, &QTimer::timeout, this, [this] { Veiller(); });
}

// The source's signals are cut before stop(), so that a state change emitted while stopping cannot
// call EtatChange or Lire on an object being destroyed.
CaptureAudio::~CaptureAudio() {
    veille_.stop();
    if (source_) {
        QObject::disconnect(source_.get(), nullptr, this, nullptr);
        if (io_) QObject::disconnect(io_, nullptr, this, nullptr);
        source_->stop();
    }
}

// List item i+1 is device id i, and item 0 is id -1, the default input.
std::vector<std::string> CaptureAudio::NomsEntrees() {
    std::vector<std::string> noms;
    const QAudioDevice defaut = QMediaDevices::defaultAudioInput();
    noms.push_back(defaut.isNull() ? std::string("Entrée son par défaut (aucune entrée trouvée)")
                                   : "Entrée son par défaut (" + defaut.description().toStdString() + ")");
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) noms.push_back(d.description().toStdString());
    return noms;
}

bool CaptureAudio::SetDeviceId(int id, std::string& erreur) {
    if (actif_) {
        erreur = "DeviceID cannot be changed while device is open";
        return false;
    }
    deviceId_ = id;
    return true;
}

// An id past the end of the current list gives a null device, which Ouvrir reports as an input
// that no longer exists.
QAudioDevice CaptureAudio::Peripherique() const {
    if (deviceId_ < 0) return QMediaDevices::defaultAudioInput();
    const QList<QAudioDevice> entrees = QMediaDevices::audioInputs();
    return deviceId_ < entrees.size() ? entrees[deviceId_] : QAudioDevice();
}

bool CaptureAudio::Ouvrir(std::string& erreur) {
    if (actif_) {
        erreur = "Device is aleardy open";
        return false;
    }
    const QAudioDevice peripherique = Peripherique();
    if (peripherique.isNull()) {
        erreur = deviceId_ < 0 ? "aucune entrée son sur cet ordinateur" : "cette entrée son n'existe plus";
        return false;
    }
    // actif_ and the remembered device are set only after the source started, so a failed Ouvrir
    // leaves the object closed.
    if (!Demarrer(peripherique, erreur)) return false;
    actif_ = true;
    // The device id is kept so that Veiller and Reprendre can find this same device in later
    // lists.
    idPeripherique_ = peripherique.id();
    nomPeripherique_ = peripherique.description().toStdString();
    veille_.start();
    return true;
}

bool CaptureAudio::Demarrer(const QAudioDevice& peripherique, std::string& erreur) {
    const QAudioFormat format = FormatCapture();
    if (!peripherique.isFormatSupported(format)) {
        erreur = peripherique.description().toStdString() + " n'accepte pas le format mono 16 bits 44100 Hz";
        return false;
    }
    source_ = std::make_unique<QAudioSource>(peripherique, format);
    // The device buffer is asked for one capture buffer's worth of bytes (44 100).
    source_->setBufferSize(kOctetsParBuffer);
    octets_ = 0;
    // If buffer 0 is still with the receiver (restarting during a delivery), filling starts in
    // buffer 1 instead.
    remplissage_ = enLivraison_[0] ? 1 : 0;
    io_ = source_->start();
    // On failure, source_ is left null and io_ empty, which is the state Veiller and Reprendre
    // read as "waiting for the device".
    if (!io_ || source_->error() != QAudio::NoError) {
        erreur = peripherique.description().toStdString() + " : " + TexteErreur(source_->error());
        source_->stop();
        source_.reset();
        io_ = nullptr;
        return false;
    }
    connect(io_, &QIODevice::readyRead, this, [this] { Lire(); });
    connect(source_.get(), &QAudioSource::stateChanged, this, [this] { EtatChange(); });
    return true;
}

// Signals are cut before stop() so stopping does not re-enter EtatChange. Clearing io_ ends the
// read loop in Lire when this runs from inside the receiver.
void CaptureAudio::LacherSource() {
    if (!source_) return;
    QObject::disconnect(source_.get(), nullptr, this, nullptr);
    if (io_) QObject::disconnect(io_, nullptr, this, nullptr);
    source_->stop();
    io_ = nullptr;
    octets_ = 0;
    // Closing can happen from inside a buffer's processing, itself inside the
    // device's notification: the source goes once that notification is over.
    source_.release()->deleteLater();
}

// actif_ goes false before the source is let go, and Perdre reads that flag to see whether the
// receiver closed the capture.
void CaptureAudio::Fermer() {
    veille_.stop();
    actif_ = false;
    LacherSource();
}

// Only a stop caused by an error counts as a loss. Other state changes, and stops without an
// error, are ignored.
void CaptureAudio::EtatChange() {
    if (!source_ || source_->error() == QAudio::NoError) return;
    if (source_->state() != QAudio::StoppedState) return;
    Perdre(TexteErreur(source_->error()));
}

// Runs every kRepriseMs (2 s) while open. With no source it retries, otherwise it checks that the
// recording device is still listed.
void CaptureAudio::Veiller() {
    if (!actif_) return;
    if (!source_) {
        Reprendre();
        return;
    }
    // A sound server may not fail the stream of an input that goes away: it
    // moves it to another input (silence, often) without a word. Only the
    // device list tells.
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        if (d.id() == idPeripherique_) return;
    Perdre("l'entrée a disparu");
}

void CaptureAudio::Perdre(const std::string& raison) {
    if (!source_) return;
    // What was recorded up to the loss still goes to the receiver: a frame may
    // end in it.
    const auto plein = static_cast<std::size_t>(remplissage_);
    // The byte count is rounded down to whole samples: 1001 bytes gives 1000, or 500 samples.
    const qint64 octets = octets_ & ~qint64{1};
    // Nothing is handed over when that buffer is still being delivered or nobody receives.
    // LacherSource then drops the partial bytes.
    if (octets > 0 && !enLivraison_[plein] && recepteur_) {
        octets_ = 0;
        enLivraison_[plein] = true;
        recepteur_(buffers_[plein].data(), static_cast<std::int32_t>(octets));
        enLivraison_[plein] = false;
    }
    LacherSource();
    if (!actif_) return;  // closed meanwhile by the receiver
    // With kRepriseMs at 2000 the message reads "toutes les 2 s".
    if (surErreur_)
        surErreur_(nomPeripherique_ + " perdue (" + raison + "), nouvel essai toutes les " +
                   std::to_string(kRepriseMs / 1000) + " s");
}

// The device is matched by id alone. If it is not listed, nothing happens until the next tick.
void CaptureAudio::Reprendre() {
    if (!actif_ || source_) return;
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
        if (d.id() != idPeripherique_) continue;
        std::string erreur;
        // Refused now (still starting): tried again at the next tick.
        if (!Demarrer(d, erreur)) return;
        if (surReprise_) surReprise_(nomPeripherique_ + " de retour, l'écoute reprend");
        return;
    }
}

// Reads until the device has nothing more. The receiver may run events that call Lire again, so
// all buffer state is kept in members, not locals.
void CaptureAudio::Lire() {
    while (io_) {
        // The buffer to fill is still being delivered, so incoming bytes are read into a scratch
        // array and thrown away, keeping the device drained.
        if (enLivraison_[static_cast<std::size_t>(remplissage_)]) {
            // Both buffers are still with the receiver: what comes now is lost.
            char poubelle[4096];
            if (io_->read(poubelle, sizeof poubelle) <= 0) break;
            continue;
        }
        std::vector<std::int16_t>& buffer = buffers_[static_cast<std::size_t>(remplissage_)];
        char* dest = reinterpret_cast<char*>(buffer.data()) + octets_;
        // At most the room left is read, so a buffer ends at exactly kOctetsParBuffer. With 40 000
        // bytes held, at most 4 100 are read.
        const qint64 n = io_->read(dest, kOctetsParBuffer - octets_);
        if (n <= 0) break;
        octets_ += n;
        if (octets_ < kOctetsParBuffer) continue;

        const int plein = remplissage_;
        octets_ = 0;
        enLivraison_[static_cast<std::size_t>(plein)] = true;
        // Filling moves to the other buffer only if it is free. Otherwise it stays here, and a
        // nested Lire drains until this buffer is released.
        if (!enLivraison_[static_cast<std::size_t>(1 - plein)]) remplissage_ = 1 - plein;
        ++nbBuffers_;
        if (recepteur_) recepteur_(buffer.data(), kOctetsParBuffer);
        // After the receiver returns, the buffer can be filled again.
        enLivraison_[static_cast<std::size_t>(plein)] = false;
    }
}

}  // namespace sondalis
