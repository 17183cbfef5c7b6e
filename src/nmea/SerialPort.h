// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port as the station sees it. The platform adapter opens the
// device, moves bytes, and pushes what arrives (and a port that fails) to the
// listener, on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sondalis {

class SerialPortListener {
public:
    virtual ~SerialPortListener() = default;
    // Bytes that arrived, in arrival order.
    virtual void BytesReceived(std::string_view bytes) = 0;
    // The open port failed (device unplugged, the other end gone); the adapter
    // has already closed it.
    virtual void PortLost(const std::string& reason) = 0;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Opens the named port at the bit rate with 8 data bits, no parity, one stop
    // bit, no flow control, DTR and RTS off. On failure the port stays closed and
    // error says why.
    virtual bool Open(const std::string& name, std::int32_t bitRate, std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Queues the bytes for sending; nothing happens when the port is closed.
    virtual void Write(std::string_view bytes) = 0;
    virtual void SetListener(SerialPortListener* listener) = 0;
};

// The device behind a port name: "COMn" (any case) is the n-th serial device,
// /dev/ttyS(n-1); any other name (/dev/ttyUSB0, a pty link) is used as given.
std::string SerialDeviceName(const std::string& name);

}  // namespace sondalis
