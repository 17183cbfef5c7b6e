// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/Scanning.h"

#include <algorithm>
#include <climits>

#include "util/Format.h"

namespace sondalis {

namespace {

struct Echange {
    bool& flag;
    explicit Echange(bool& f) : flag(f) { flag = true; }
    ~Echange() { flag = false; }
};

}  // namespace

void ScanRecepteur::TestScanning(bool scanning1, bool affDetail) {
    if (enEchange_) {
        // Switched off during a step: the step ends and no other follows.
        if (!scanning1) scan_.RecepteurOk = 0;
        return;
    }
    scan_.RecepteurOk = 0;
    if (!scanning1) return;  // the port stays as it is
    Echange echange(enEchange_);
    // A port that does not open has said why; the identification then finds it
    // closed and fails.
    hote_.OuvrirPortRecepteur(kBaudsRecepteur);
    scan_.IndexFreq = 0;
    fcx_.TraceDetail = affDetail ? 1 : 0;
    // No frequency is programmed here: the receiver keeps its own until the first step.
    if (fcx_.VersionCs4()) {
        scan_.RecepteurOk = 1;
        hote_.AfficherEtatRecepteur("CS4 Ok");
    } else {
        hote_.AjouterLigne("erreur Version cs4");
    }
}

bool ScanRecepteur::ProgrammerFreq() {
    if (scan_.NbFreq == 0 || enEchange_) return false;
    Echange echange(enEchange_);
    // Entries 1, 2, ..., N-1, 0, 1, ...; a failed step still moves on, so the
    // next one tries the following entry.
    if (scan_.NbFreq >= 2 && scan_.IndexFreq <= scan_.NbFreq - 2)
        scan_.IndexFreq += 1;
    else
        scan_.IndexFreq = 0;
    const std::uint16_t canal = scan_.ListeFreq[scan_.IndexFreq];
    scan_.FreqCourante = KhzDeCanal(canal);
    if (fcx_.TraceDetail) hote_.AjouterLigne(Format("Freq= %d", {scan_.FreqCourante}));
    return fcx_.EcrireFrequence(canal);
}

void ScanRecepteur::CadenceBuffer(std::int32_t tempoScan) {
    if (!scan_.RecepteurOk) return;
    const std::int64_t ecoule = std::clamp<std::int64_t>(clock_.ElapsedMs(scan_.ReferenceScan), 0, 1'000'000'000);
    scan_.ReferenceScan = clock_.Stamp();
    scan_.TempsScan = static_cast<std::int32_t>(std::min<std::int64_t>(scan_.TempsScan + ecoule, INT32_MAX));
    if (scan_.TempsScan < tempoScan) return;
    scan_.TempsScan = 0;
    // A line that went away (receiver unplugged) is opened again at each step,
    // so scanning resumes by itself when it comes back; until then the step is
    // skipped: its exchange could only fail, with a message box every time.
    // The loss, one failed open and the return are each said once by the port's owner.
    if (!hote_.OuvrirPortRecepteur(kBaudsRecepteur)) return;
    if (ProgrammerFreq()) hote_.AfficherEtatRecepteur(Format("%dkHz", {scan_.FreqCourante}));
}

}  // namespace sondalis
