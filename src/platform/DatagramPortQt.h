// SPDX-License-Identifier: GPL-3.0-or-later
// UDP datagrams through Qt Network.
#pragma once

#include <memory>

#include "nmea/DatagramPort.h"

// Declared only, so code that includes this header needs no Qt Network headers.
class QUdpSocket;

namespace sondalis {

// Each Send names its own destination, so one port serves whatever address and port the settings
// hold.
class DatagramPortQt final : public DatagramPort {
public:
    DatagramPortQt();
    ~DatagramPortQt() override;
    DatagramPortQt(const DatagramPortQt&) = delete;
    DatagramPortQt& operator=(const DatagramPortQt&) = delete;

    bool Send(const std::string& address, std::uint16_t port, std::string_view data, std::string& error) override;

private:
    std::unique_ptr<QUdpSocket> socket_;
};

}  // namespace sondalis
