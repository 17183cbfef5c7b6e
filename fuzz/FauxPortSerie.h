// SPDX-License-Identifier: GPL-3.0-or-later
// A serial port that opens at once, keeps what is written and can be lost.
#pragma once

#include <string>

#include "nmea/SerialPort.h"

namespace sondalis::fuzz {

class FauxPortSerie : public SerialPort {
public:
    bool Open(const std::string&, std::int32_t, std::string& error) override {
        if (refuse) {
            error = "refuse";
            return false;
        }
        ouvert = true;
        return true;
    }
    void Close() override { ouvert = false; }
    bool IsOpen() const override { return ouvert; }
    void Write(std::string_view bytes) override {
        if (ouvert) ecrit.append(bytes);
    }
    void SetListener(SerialPortListener* l) override { listener = l; }

    // Bytes from the other end.
    void Recevoir(std::string_view bytes) {
        if (listener) listener->BytesReceived(bytes);
    }
    void Perdre() {
        ouvert = false;
        if (listener) listener->PortLost("perdu");
    }

    bool ouvert = false;
    bool refuse = false;
    std::string ecrit;
    SerialPortListener* listener = nullptr;
};

}  // namespace sondalis::fuzz
