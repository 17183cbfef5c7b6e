// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AttenteEvenements.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace sondalis {

void AttendreEvenementsQt(int ms) {
    if (ms <= 0 || !QCoreApplication::instance()) {
        QCoreApplication::processEvents();
        return;
    }
    // A nested loop ended by a timer: it sleeps in the event dispatcher, not
    // in a busy loop, and wakes for every event that comes meanwhile.
    QEventLoop boucle;
    QTimer::singleShot(ms, &boucle, &QEventLoop::quit);
    boucle.exec();
}

}  // namespace sondalis
