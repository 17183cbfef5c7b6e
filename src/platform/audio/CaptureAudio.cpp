// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/CaptureAudio.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QList>
#include <QMediaDevices>

namespace sondalis {

namespace {

QAudioFormat FormatCapture() {
    QAudioFormat f;
    f.setSampleRate(CaptureAudio::kRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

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

CaptureAudio::CaptureAudio(QObject* parent) : QObject(parent) {
    for (auto& b : buffers_) b.assign(kEchParBuffer, 0);
}

CaptureAudio::~CaptureAudio() {
    if (source_) {
        QObject::disconnect(source_.get(), nullptr, this, nullptr);
        if (io_) QObject::disconnect(io_, nullptr, this, nullptr);
        source_->stop();
    }
}

std::vector<std::string> CaptureAudio::NomsEntrees() {
    std::vector<std::string> noms;
    const QAudioDevice defaut = QMediaDevices::defaultAudioInput();
    noms.push_back(defaut.isNull() ? std::string("Entrée son par défaut (aucune entrée trouvée)")
                                   : "Entrée son par défaut (" + defaut.description().toStdString() + ")");
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) noms.push_back(d.description().toStdString());
    return noms;
}

bool CaptureAudio::SetDeviceId(int id, std::string& erreur) {
    if (source_) {
        erreur = "DeviceID cannot be changed while device is open";
        return false;
    }
    deviceId_ = id;
    return true;
}

QAudioDevice CaptureAudio::Peripherique() const {
    if (deviceId_ < 0) return QMediaDevices::defaultAudioInput();
    const QList<QAudioDevice> entrees = QMediaDevices::audioInputs();
    return deviceId_ < entrees.size() ? entrees[deviceId_] : QAudioDevice();
}

bool CaptureAudio::Ouvrir(std::string& erreur) {
    if (source_) {
        erreur = "Device is aleardy open";
        return false;
    }
    const QAudioDevice peripherique = Peripherique();
    if (peripherique.isNull()) {
        erreur = deviceId_ < 0 ? "aucune entrée son sur cet ordinateur" : "cette entrée son n'existe plus";
        return false;
    }
    const QAudioFormat format = FormatCapture();
    if (!peripherique.isFormatSupported(format)) {
        erreur = peripherique.description().toStdString() + " n'accepte pas le format mono 16 bits 44100 Hz";
        return false;
    }
    source_ = std::make_unique<QAudioSource>(peripherique, format);
    source_->setBufferSize(kOctetsParBuffer);
    octets_ = 0;
    remplissage_ = enLivraison_[0] ? 1 : 0;
    io_ = source_->start();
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

void CaptureAudio::Fermer() {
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

void CaptureAudio::EtatChange() {
    if (!source_ || source_->error() == QAudio::NoError) return;
    if (source_->state() != QAudio::StoppedState) return;
    const std::string texte = TexteErreur(source_->error());
    if (surErreur_) surErreur_(texte);
}

void CaptureAudio::Lire() {
    while (io_) {
        if (enLivraison_[static_cast<std::size_t>(remplissage_)]) {
            // Both buffers are still with the receiver: what comes now is lost.
            char poubelle[4096];
            if (io_->read(poubelle, sizeof poubelle) <= 0) break;
            continue;
        }
        std::vector<std::int16_t>& buffer = buffers_[static_cast<std::size_t>(remplissage_)];
        char* dest = reinterpret_cast<char*>(buffer.data()) + octets_;
        const qint64 n = io_->read(dest, kOctetsParBuffer - octets_);
        if (n <= 0) break;
        octets_ += n;
        if (octets_ < kOctetsParBuffer) continue;

        const int plein = remplissage_;
        octets_ = 0;
        enLivraison_[static_cast<std::size_t>(plein)] = true;
        if (!enLivraison_[static_cast<std::size_t>(1 - plein)]) remplissage_ = 1 - plein;
        ++nbBuffers_;
        if (recepteur_) recepteur_(buffer.data(), kOctetsParBuffer);
        enLivraison_[static_cast<std::size_t>(plein)] = false;
    }
}

}  // namespace sondalis
