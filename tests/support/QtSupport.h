// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt application object integration tests need for the station's Qt
// adapters (serial port, D-Bus, timers).
#pragma once

#include <QCoreApplication>

#include <clocale>

namespace sondalis::test {

// Makes the process's QCoreApplication once; numbers keep the "C" locale that
// Qt would otherwise take from the environment.
inline void AppQt() {
    static int argc = 1;
    static char nom[] = "sondalis_integration_tests";
    static char* argv[] = {nom, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
    }
}

}  // namespace sondalis::test
