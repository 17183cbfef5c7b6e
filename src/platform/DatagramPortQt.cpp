// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DatagramPortQt.h"

#include <QHostAddress>
#include <QUdpSocket>

namespace sondalis {

// One socket, created with the port, carries every datagram it sends, whatever the destination.
DatagramPortQt::DatagramPortQt() : socket_(std::make_unique<QUdpSocket>()) {}

// Defined here, where QUdpSocket is a complete type, so the unique_ptr can delete it.
DatagramPortQt::~DatagramPortQt() = default;

bool DatagramPortQt::Send(const std::string& address, std::uint16_t port, std::string_view data, std::string& error) {
    QHostAddress destination;
    // setAddress takes only a numeric IPv4 or IPv6 address, so a host name is refused here, not
    // resolved.
    if (!destination.setAddress(QString::fromStdString(address))) {
        error = "adresse '" + address + "' invalide";
        return false;
    }
    const qint64 n = socket_->writeDatagram(data.data(), static_cast<qint64>(data.size()), destination, port);
    if (n != static_cast<qint64>(data.size())) {
        error = socket_->errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace sondalis
