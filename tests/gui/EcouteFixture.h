// SPDX-License-Identifier: GPL-3.0-or-later
// What the live listening tests share: the flight made by the simulator and
// listed by the analysis, its samples fed to the PulseAudio pipe source of
// avec-pulseaudio.sh at the pace of a sound card, and the window's input list
// set to that source.
#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace sondalis::test {

// Writes the samples to the FIFO at the pace of a sound card, 10 ms at a time.
inline void EcrireEnTempsReel(const std::string& fifo, const QByteArray& pcm, std::atomic<bool>& erreur) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) {
        erreur = true;
        return;
    }
    constexpr qsizetype kMorceau = 441 * 2;
    const auto debut = std::chrono::steady_clock::now();
    for (qsizetype pos = 0, k = 0; pos < pcm.size(); pos += kMorceau, ++k) {
        std::this_thread::sleep_until(debut + std::chrono::milliseconds(10 * k));
        const qsizetype n = std::min(kMorceau, pcm.size() - pos);
        for (qsizetype fait = 0; fait < n;) {
            const ssize_t w = ::write(fd, pcm.constData() + pos + fait, static_cast<std::size_t>(n - fait));
            if (w <= 0) {
                erreur = true;
                ::close(fd);
                return;
            }
            fait += w;
        }
    }
    ::close(fd);
}

inline QStringList Lignes(QListWidget* liste) {
    QStringList l;
    for (int i = 0; i < liste->count(); ++i) l << liste->item(i)->text();
    return l;
}

// The flight written to wav by the simulator (an M10, options after the file);
// fails the calling test when the simulator does not end well.
inline void Synthetiser(const QString& wav, const QStringList& options) {
    QProcess synth;
    synth.start(SONDALIS_CLI, QStringList{"synth", "m10", "-o", wav} + options);
    QVERIFY(synth.waitForFinished(60000));
    QVERIFY2(synth.exitCode() == 0, synth.readAllStandardError().constData());
}

// An .ina file holding the [Option] section with the lines of options.
inline bool EcrireIni(const QString& ini, const std::string& options) {
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(("[Option]\r\n" + options).c_str());
    return true;
}

// The lines the analysis of wav lists that match ligneTrame: the frame lines,
// before the statistics. False when the analysis did not end.
inline bool Analyser(const QString& wav, const QString& ini, const QRegularExpression& ligneTrame,
                     QStringList& lignes) {
    QProcess analyse;
    analyse.start(SONDALIS_CLI, {"analyse", wav, "--config", ini});
    if (!analyse.waitForFinished(60000)) return false;
    for (const QString& l : QString::fromUtf8(analyse.readAllStandardOutput()).split('\n'))
        if (ligneTrame.match(l).hasMatch()) lignes << l;
    return true;
}

// The samples of the wav, then 1.5 s of carrier so that the last buffers fill
// up; empty when the file cannot be read.
inline QByteArray EchantillonsPcm(const QString& wav) {
    QFile w(wav);
    if (!w.open(QIODevice::ReadOnly)) return {};
    QByteArray pcm = w.readAll().mid(44);
    pcm.append(QByteArray(44100 * 2 * 3 / 2, '\0'));
    return pcm;
}

// The place of the pipe source ("sonde") in the window's input list, whose
// first entry is the default one; -1 when the sound server does not list it.
inline int IndexSourceTube() {
    const QList<QAudioDevice> entrees = QMediaDevices::audioInputs();
    for (int i = 0; i < entrees.size(); ++i)
        if (entrees[i].id() == "sonde") return i + 1;
    return -1;
}

// Picks an entry of the input list as the user does.
inline void ChoisirEntree(QComboBox* liste, int index) {
    liste->setCurrentIndex(index);
    emit liste->activated(index);
}

}  // namespace sondalis::test
