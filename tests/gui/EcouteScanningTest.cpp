// SPDX-License-Identifier: GPL-3.0-or-later
// Live listening while scanning: a PulseAudio pipe source (avec-pulseaudio.sh)
// is fed a simulated M10 flight in real time while the window steps the
// simulated receiver (sondalis-cli receiver-sim on a socat pty pair) through
// three frequencies. Every frame of the flight must be decoded at the time the
// analysis of the same file gives (no audio lost to the exchanges, which are
// slowed down on purpose), and each frame and the scan trace must name the
// frequency the receiver was tuned to.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>


#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "EcouteFixture.h"
#include "FenetreTest.h"

using namespace sondalis;
using namespace sondalis::test;

namespace {

constexpr int kTrames = 8;

const QRegularExpression kLigneTrame("^[ 0-9][0-9] ");
const QRegularExpression kFreqTrame("Freq= *([0-9]+)");
const QRegularExpression kTraceFreq("^Freq= ([0-9]+)$");
const QRegularExpression kAccord("^accorde ([0-9]+) kHz");

// The line without the value of its Freq field.
QString SansFrequence(QString l) { return l.replace(kFreqTrame, "Freq="); }

}  // namespace

class EcouteScanningTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        fifo = qEnvironmentVariable("AUDIO_FIFO").toStdString();
        if (fifo.empty()) QSKIP("needs the pipe source of avec-pulseaudio.sh (AUDIO_FIFO)");

        wav = dossier.filePath("vol.wav");
        Synthetiser(wav, {"--frames", QString::number(kTrames)});
        if (QTest::currentTestFailed()) return;

        // What the analysis lists: the frame lines, each with the frequency field.
        const QString ini = dossier.filePath("Analyse.ina");
        QVERIFY(EcrireIni(ini, kOptions));
        QStringList lignes;
        QVERIFY(Analyser(wav, ini, kLigneTrame, lignes));
        for (const QString& l : lignes) attendues << SansFrequence(l);
        QCOMPARE(attendues.size(), kTrames);

        pcm = EchantillonsPcm(wav);
        QVERIFY(!pcm.isEmpty());

        // The receiver at the other end of a pty pair; every group answered 80 ms
        // late, so a step takes about a second of audio.
        ttyA = dossier.filePath("ttyA");
        ttyB = dossier.filePath("ttyB");
        socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + ttyA, "pty,raw,echo=0,link=" + ttyB});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ttyA) && QFileInfo::exists(ttyB), 5000);
        recepteur.start(SONDALIS_CLI, {"receiver-sim", "--port", ttyB, "--late", "80", "--seconds", "200"});
        QByteArray dit;
        QTRY_VERIFY_WITH_TIMEOUT((dit += recepteur.readAllStandardError()).contains("pret sur") ||
                                     recepteur.state() == QProcess::NotRunning,
                                 10000);
        QVERIFY2(dit.contains("pret sur"), dit.constData());
    }

    void cleanupTestCase() {
        for (QProcess* p : {&recepteur, &socat}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
        }
    }

    void everyFrameIsDecodedWithTheFrequencyTheReceiverWasTunedTo() {
        Fenetre f(std::string(kOptions) + "ComPort=" + ttyA.toStdString() +
                  "\r\nScanning=1\r\nAffDetail=1\r\nFreq=403000 404500 405300\r\nTempoScan=1500\r\n");
        QVERIFY2(f.w->station().scan.RecepteurOk, "the receiver was not identified");
        QCOMPARE(f.w->station().LabelText(Label::LbTrame), std::string("CS4 Ok"));
        const int index = IndexSourceTube();
        QVERIFY2(index > 0, "the pipe source is not listed");
        auto* liste = f.w->findChild<QComboBox*>("SelectEntreeSon");
        ChoisirEntree(liste, index);

        auto* messages = f.w->findChild<QListWidget*>("ListBox1");
        f.w->Commande("StartEcoute");
        QVERIFY(f.w->capture().Ouvert());
        auto trames = [&] {
            int n = 0;
            for (int i = 0; i < messages->count(); ++i) n += kLigneTrame.match(messages->item(i)->text()).hasMatch();
            return n;
        };
        std::atomic<bool> erreur = false;
        std::thread ecrivain(EcrireEnTempsReel, fifo, pcm, std::ref(erreur));
        QTRY_VERIFY_WITH_TIMEOUT(trames() >= kTrames || erreur, 40000);
        ecrivain.join();
        QVERIFY(!erreur);
        QTest::qWait(1500);  // the last step ends, nothing more comes
        f.w->Commande("Stop");

        // Each frame against the step before it: the trace names the frequency
        // programmed, and that step tuned the receiver there.
        QStringList obtenues, traces;
        QString courante = "0";
        int incoherences = 0;
        for (int i = 0; i < messages->count(); ++i) {
            const QString l = messages->item(i)->text();
            QVERIFY2(!l.startsWith("Abandon Buffer") && !l.startsWith("timout") && !l.startsWith("timeout") &&
                         !l.startsWith("Err different"),
                     qPrintable(l));
            if (const auto m = kTraceFreq.match(l); m.hasMatch()) {
                courante = m.captured(1);
                traces << courante;
            } else if (kLigneTrame.match(l).hasMatch()) {
                obtenues << SansFrequence(l);
                if (kFreqTrame.match(l).captured(1) != courante) {
                    ++incoherences;
                    qWarning("%s after Freq= %s", qPrintable(l), qPrintable(courante));
                }
            }
        }
        QCOMPARE(obtenues, attendues);
        QCOMPARE(incoherences, 0);

        QStringList accords;
        for (const QString& l : QString::fromUtf8(recepteur.readAllStandardOutput()).split('\n'))
            if (const auto m = kAccord.match(l); m.hasMatch()) accords << m.captured(1);
        QCOMPARE(accords, traces);
        // Each frame ends its dwell: the receiver went round the list.
        QVERIFY2(traces.size() >= kTrames - 1, qPrintable(traces.join(' ')));
        QCOMPARE(traces.mid(0, 3), (QStringList{"404500", "405300", "403000"}));
    }

private:
    static constexpr const char* kOptions = "ListAff=15 16 17 18 19 22\r\nbHeureGPS_PC=1\r\nListeMax=5000\r\n";
    QTemporaryDir dossier;
    std::string fifo;
    QString wav, ttyA, ttyB;
    QStringList attendues;
    QByteArray pcm;
    QProcess socat, recepteur;
};

QTEST_MAIN(EcouteScanningTest)
#include "EcouteScanningTest.moc"
