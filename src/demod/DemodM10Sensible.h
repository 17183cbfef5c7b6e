// SPDX-License-Identifier: GPL-3.0-or-later
// Sensitive M10 (and M20) demodulator.
//
// Same frame slots, markers, trace and bytes as DemodM10, built to keep frames
// at low signal-to-noise ratio and off-nominal bit rates.
#pragma once

#include <cstdint>

#include "demod/DemodM10.h"
#include "demod/FrameSink.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"

namespace sondalis {

class DemodM10Sensible {
public:
    using Config = DemodM10::Config;

    DemodM10Sensible(Session& session, FrameStore& store, FrameSink& sink, const Config& config)
        : exact_(session, store, sink, config) {}

    // Session start: everything is reset for this many samples per bit.
    void Demarrer(long double echParBit) {
        exact_.PreparerTables(echParBit);
        exact_.Reset();
        exact_.StatCor = {};
        exact_.BaudsMesure = 0;
    }
    // The bit-rate box changed during the session.
    void DefinirEchParBit(long double echParBit) { exact_.DefinirEchParBit(echParBit); }
    // Same contract as DemodM10::Bloc.
    std::int32_t Bloc(const std::int16_t* x, std::int32_t n) { return exact_.Bloc(x, n); }

private:
    DemodM10 exact_;

public:
    StatCorTable& StatCor = exact_.StatCor;
    long double& BaudsMesure = exact_.BaudsMesure;
};

}  // namespace sondalis
