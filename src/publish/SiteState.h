// SPDX-License-Identifier: GPL-3.0-or-later
// State of the web-site publishing kept across emissions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sondalis {

struct SiteState {
    bool CommentPending = true;        // next emission sends comment.txt
    std::int32_t MarkerCounter = 9999; // emissions since the last marker line
    std::int32_t FileCounter = 9999;   // emissions since the last markers.xml upload
    // Date-times (days since 1899-12-30), so that intervals stay right across
    // midnight. 0 means "long ago": the next site call passes its interval test.
    double LastMarkerTime = 0;         // last marker, or session start
    double LastEmissionTime = 0;       // last site call that passed the interval test
    std::int32_t DescentCount = 0;     // consecutive calls with a negative vertical speed, up to 20
    bool ConnectNeeded = true;         // the FTP session must be opened before the next upload
    std::string MessageListFile;       // file receiving every message-list line
    std::vector<std::string> MarkerList{"<markers>"};
    std::int32_t NbEmissions = 0;      // site calls run since start
};

}  // namespace sondalis
