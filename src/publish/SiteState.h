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
    double LastMarkerTime = 0;         // time of day of the last marker (date-time)
    double LastEmissionTime = 0;       // date-time of the last site emission
    std::int32_t DescentCount = 0;     // consecutive calls with a negative vertical speed, up to 20
    std::string MessageListFile;       // file receiving every message-list line
    std::vector<std::string> MarkerList;
    std::int32_t NbEmissions = 0;      // site emissions run since start
};

}  // namespace sondalis
