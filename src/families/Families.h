// The iMet and M12 paths: the station calls them from its per-sample dispatch
// in place of the M10 demodulator when bImet or bM12 is set.
#pragma once

#include "families/FamilySink.h"
#include "families/Imet.h"
#include "families/M12.h"
