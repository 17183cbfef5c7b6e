// SPDX-License-Identifier: GPL-3.0-or-later
// A station for a command that talks to the outside world: the Qt event loop
// the serial and UDP adapters need, the ports, and the station wired to them.
#pragma once

#include <QCoreApplication>

#include <array>
#include <clocale>
#include <string>

#include "app/Station.h"
#include "platform/DatagramPortQt.h"
#include "platform/FtpCurl.h"
#include "platform/SerialPortQt.h"
#include "platform/SondeMonitorDBus.h"
#include "tools/CliView.h"

namespace sondalis::cli {

class StationCli {
public:
    StationCli(char* programme, CliView& view) : argv_{programme, nullptr}, app_(argc_, argv_.data()), station(view, clock) {
        // Qt takes the environment's locale; the station's texts keep "." as decimal point.
        std::setlocale(LC_NUMERIC, "C");
        station.SetComPort(&serie);
        station.SetReseau(&reseau);
        station.SetFournisseurSondeMonitor(&sondeMonitor);
        station.SetFtp(&ftp);
    }

    // Loads the configuration (the given file, or Sondalis.ina of the working
    // directory); false, with the reason on the view, when that failed.
    bool Ouvrir(const std::string& config, CliView& view) {
        try {
            OuvrirStation(station, config);
            return true;
        } catch (const std::exception& e) {
            view.Erreur(e.what());
            return false;
        }
    }

private:
    int argc_ = 1;
    std::array<char*, 2> argv_;
    QCoreApplication app_;

public:
    SystemClock clock;
    // The ports outlive the station that writes to them.
    SerialPortQt serie;
    DatagramPortQt reseau;
    SondeMonitorDBus sondeMonitor;
    FtpCurl ftp;
    Station station;
};

}  // namespace sondalis::cli
