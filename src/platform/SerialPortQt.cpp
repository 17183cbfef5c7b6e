// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SerialPortQt.h"

#include <QElapsedTimer>
#include <QSerialPort>

namespace sondalis {

SerialPortQt::SerialPortQt() : port_(std::make_unique<QSerialPort>()) {
    QObject::connect(port_.get(), &QSerialPort::readyRead, port_.get(), [this] {
        const QByteArray octets = port_->readAll();
        if (listener_ && !octets.isEmpty())
            listener_->BytesReceived(std::string_view(octets.constData(), static_cast<std::size_t>(octets.size())));
    });
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                     [this](QSerialPort::SerialPortError e) { Erreur(static_cast<int>(e)); });
}

SerialPortQt::~SerialPortQt() {
    listener_ = nullptr;
    port_->close();
}

bool SerialPortQt::Open(const std::string& name, std::int32_t bitRate, std::string& error) {
    if (port_->isOpen()) port_->close();
    const std::string device = SerialDeviceName(name);
    port_->setPortName(QString::fromStdString(device));
    port_->setBaudRate(bitRate);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        error = device + " : " + port_->errorString().toStdString();
        port_->clearError();
        return false;
    }
    // DTR and RTS held inactive; a device without modem lines (a pty) refuses
    // them, which changes nothing for the data.
    port_->setDataTerminalReady(false);
    port_->setRequestToSend(false);
    port_->clearError();
    return true;
}

void SerialPortQt::Close() {
    if (port_->isOpen()) port_->close();
}

bool SerialPortQt::IsOpen() const { return port_->isOpen(); }

void SerialPortQt::Write(std::string_view bytes) {
    if (!port_->isOpen()) return;
    port_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Hands what it can to the device now, without waiting.
    port_->flush();
}

bool SerialPortQt::Drain(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (port_->isOpen() && port_->bytesToWrite() > 0) {
        const qint64 reste = timeoutMs - t.elapsed();
        if (reste <= 0) return false;
        port_->waitForBytesWritten(static_cast<int>(reste));
    }
    return true;
}

void SerialPortQt::Erreur(int code) {
    const auto e = static_cast<QSerialPort::SerialPortError>(code);
    // A device that went away keeps reporting read errors while it stays open:
    // it is closed at the first one and the loss reported once.
    if (e != QSerialPort::ReadError && e != QSerialPort::ResourceError && e != QSerialPort::WriteError) return;
    if (!port_->isOpen()) return;
    // What failed first, then the system's words (a pty whose other end closed
    // says only "Resource temporarily unavailable").
    const char* quoi = e == QSerialPort::ResourceError ? "peripherique retire ou autre bout ferme"
                       : e == QSerialPort::ReadError   ? "erreur de lecture"
                                                        : "erreur d'ecriture";
    const std::string raison = std::string(quoi) + " (" + port_->errorString().toStdString() + ")";
    port_->clearError();
    port_->close();
    if (listener_) listener_->PortLost(raison);
}

}  // namespace sondalis
