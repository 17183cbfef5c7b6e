#include <cstdio>

#include "tools/Commands.h"

namespace sondalis::cli {

int Synth(int, char**) {
    std::fprintf(stderr, "sondalis-cli synth: not available yet\n");
    return 2;
}

}  // namespace sondalis::cli
