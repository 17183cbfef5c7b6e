// SPDX-License-Identifier: GPL-3.0-or-later
#include "FenetreTest.h"

#include <QFile>
#include <QTest>

#include <stdexcept>

#include "sim/SimImet.h"
#include "sim/SimM10.h"
#include "sim/SimM12.h"
#include "sim/SimM20.h"
#include "sim/WavWriter.h"

namespace sondalis::test {

// The configuration file is written before the window is built, so the window starts on these
// options. Failures throw, since a constructor cannot report them otherwise; the test then fails
// on the exception.
Fenetre::Fenetre(const std::string& lignesOptions) {
    QFile f(QString::fromStdString(Ini()));
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + Ini());
    // The section header ends in \r\n and the given lines are appended as they are, so callers end
    // each of their lines with \r\n too.
    f.write(("[Option]\r\n" + lignesOptions).c_str());
    f.close();
    SondalisMain::Parametres p;
    p.dossierConfig = dossier.path().toStdString();
    p.dossierAide = SONDALIS_AIDE_DIR;
    // The scripted dialogs and this object share one journal, so a test can queue answers before a
    // command and read afterwards what was shown.
    p.dialogues = std::make_unique<DialoguesScript>(journal);
    w = std::make_unique<SondalisMain>(std::move(p));
    w->show();
    // Waiting until the window is exposed makes the tests' isVisible and grab checks meaningful
    // from their first line.
    if (!QTest::qWaitForWindowExposed(w.get())) throw std::runtime_error("window not shown");
}

Fenetre::~Fenetre() {
    // Closing saves the options; tests that look at that close the window themselves.
    if (w && w->isVisible()) w->close();
}

std::string Fenetre::Ini() const { return Chemin("Sondalis.ina"); }
// Every file a test creates sits in this window's temporary folder, next to Sondalis.ina.
std::string Fenetre::Chemin(const std::string& nom) const { return dossier.filePath(QString::fromStdString(nom)).toStdString(); }

// A duration or amplitude of zero or less keeps the simulator's own default for that field.
std::vector<std::int16_t> SignalVol(int nbTrames, double duree, double amplitude) {
    SignalM10 signal;
    signal.nbTrames = nbTrames;
    if (duree > 0) signal.duree = duree;
    if (amplitude > 0) signal.amplitude = amplitude;
    ModulateurM10 m(signal, PisteM10{});
    // The vector is sized from the modulator's sample count, then filled in chunks until the
    // modulator stops giving samples; the final resize keeps only what was actually generated.
    std::vector<std::int16_t> s(static_cast<std::size_t>(m.NbEchantillons()));
    std::size_t n = 0;
    while (n < s.size()) {
        // Each request is capped at 65536 samples, which also keeps the count within the int32 the
        // modulator takes.
        const std::int32_t k = m.Generer(s.data() + n, static_cast<std::int32_t>(std::min<std::size_t>(s.size() - n, 65536)));
        if (k <= 0) break;
        n += static_cast<std::size_t>(k);
    }
    s.resize(n);
    return s;
}

// M10 goes through SignalVol; the other families pull 65536-sample blocks until the modulator
// returns zero, appending only the n samples each call produced.
std::vector<std::int16_t> SignalVolFamille(Famille famille, int nbTrames) {
    if (famille == Famille::M10) return SignalVol(nbTrames);
    std::vector<std::int16_t> v, bloc(65536);
    const auto tirer = [&](auto&& m) {
        while (const std::int32_t n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size())))
            v.insert(v.end(), bloc.begin(), bloc.begin() + n);
    };
    if (famille == Famille::M12) {
        SignalM12 s;
        s.nbTrames = nbTrames;
        tirer(ModulateurM12(s, PisteM12{}));
    } else if (famille == Famille::M20) {
        SignalM10 s;
        // M20 reuses the M10 signal settings with the rate set to 4800 bauds.
        s.bauds = 4800;
        s.nbTrames = nbTrames;
        tirer(ModulateurM20(s, PisteM20{}));
    } else {
        SignalImet s;
        s.nbTrames = nbTrames;
        tirer(ModulateurImet(s, PisteImet{}));
    }
    return v;
}

// Written at 44100 Hz; opening, writing or closing failing throws with the writer's own error
// text.
void EcrireWav(const std::string& chemin, const std::vector<std::int16_t>& echantillons) {
    WavWriter wav;
    if (!wav.Ouvrir(chemin, 44100) || !wav.Ecrire(echantillons.data(), static_cast<std::int32_t>(echantillons.size())) ||
        !wav.Fermer())
        throw std::runtime_error(wav.erreur());
}

// The length handed over is kBuffer * 2, a byte count for 16-bit samples. Only whole buffers are
// passed: with 50000 samples, two buffers (44100 samples) go through and the last 5900 are
// dropped, so callers pad a flight whose end matters.
void Ecouter(SondalisMain& w, const std::vector<std::int16_t>& echantillons) {
    constexpr std::size_t kBuffer = 22050;
    for (std::size_t i = 0; i + kBuffer <= echantillons.size(); i += kBuffer)
        w.station().BufferAudio(echantillons.data() + i, static_cast<std::int32_t>(kBuffer * 2));
}

}  // namespace sondalis::test
