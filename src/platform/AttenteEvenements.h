// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting inside the Qt event loop: the serial exchanges with the receiver
// wait for their answer this way, so bytes, timers and audio buffers keep
// being delivered while they wait.
#pragma once

namespace sondalis {

// Runs the event loop for at most ms milliseconds (less when there is nothing
// to wait for, ms 0), then returns.
void AttendreEvenementsQt(int ms);

}  // namespace sondalis
