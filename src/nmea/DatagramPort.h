// SPDX-License-Identifier: GPL-3.0-or-later
// Datagram output: each NMEA sentence sent to the network as one UDP datagram,
// for mapping programs that listen for NMEA on UDP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sondalis {

class DatagramPort {
public:
    virtual ~DatagramPort() = default;
    // Sends one datagram to the address (dotted IPv4 or IPv6 text, broadcast
    // included) and port; false with a reason when it cannot.
    virtual bool Send(const std::string& address, std::uint16_t port, std::string_view data, std::string& error) = 0;
};

}  // namespace sondalis
