// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port through Qt SerialPort, on the thread that owns it (the main
// thread): received bytes and a port that fails reach the listener from the
// event loop, in order.
#pragma once

#include <memory>

#include "nmea/SerialPort.h"

class QSerialPort;

namespace sondalis {

class SerialPortQt final : public SerialPort {
public:
    SerialPortQt();
    ~SerialPortQt() override;
    SerialPortQt(const SerialPortQt&) = delete;
    SerialPortQt& operator=(const SerialPortQt&) = delete;

    bool Open(const std::string& name, std::int32_t bitRate, std::string& error) override;
    void Close() override;
    bool IsOpen() const override;
    void Write(std::string_view bytes) override;
    void SetListener(SerialPortListener* listener) override { listener_ = listener; }

    // Waits until everything written has been handed to the device, for at most
    // timeoutMs; false when bytes are still waiting (for a tool about to exit).
    bool Drain(int timeoutMs);

private:
    void Erreur(int code);

    std::unique_ptr<QSerialPort> port_;
    SerialPortListener* listener_ = nullptr;
};

}  // namespace sondalis
