// SPDX-License-Identifier: GPL-3.0-or-later
// Live listening through a real sound server: a PulseAudio pipe source (started
// by avec-pulseaudio.sh, its FIFO in AUDIO_FIFO) is fed a simulated M10 flight
// in real time; "Start Ecoute" on that source must list the flight's frames
// exactly as the analysis of the same file does, "Stop" must return to idle,
// and a second start must work the same way.
#include <QAction>
#include <QComboBox>
#include <QFile>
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

class EcouteDirecteTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        fifo = qEnvironmentVariable("AUDIO_FIFO").toStdString();
        if (fifo.empty()) QSKIP("needs the pipe source of avec-pulseaudio.sh (AUDIO_FIFO)");

        // The flight, written by the simulator the README's demo uses.
        wav = dossier.filePath("vol.wav");
        Synthetiser(wav, {"--frames", "6", "--lat", "48.3901", "--lon", "-4.4861"});
        if (QTest::currentTestFailed()) return;

        ini = dossier.filePath("Sondalis.ina");
        QVERIFY(EcrireIni(ini, "ListAff=15 16 17 18 19\r\nbHeureGPS_PC=1\r\nListeMax=1000\r\n"));

        // What the analysis of the same file lists: the frame lines, before the statistics.
        QVERIFY(Analyser(wav, ini, QRegularExpression("^[ 0-9][0-9] "), attendues));
        QCOMPARE(attendues.size(), 6);

        pcm = EchantillonsPcm(wav);
        QVERIFY(!pcm.isEmpty());
    }

    void startStopStartOnThePipeSource() {
        Fenetre f("ListAff=15 16 17 18 19\r\nbHeureGPS_PC=1\r\nListeMax=1000\r\n");
        const int index = IndexSourceTube();
        QVERIFY2(index > 0, "the pipe source is not listed");
        auto* liste = f.w->findChild<QComboBox*>("SelectEntreeSon");
        QCOMPARE(liste->count(), static_cast<int>(QMediaDevices::audioInputs().size()) + 1);
        ChoisirEntree(liste, index);
        QCOMPARE(f.w->capture().DeviceId(), index - 1);

        auto* messages = f.w->findChild<QListWidget*>("ListBox1");
        for (int tour = 0; tour < 2; ++tour) {
            f.w->Commande("StartEcoute");
            QVERIFY2(f.journal->erreurs.empty(), f.journal->erreurs.empty() ? "" : f.journal->erreurs[0].c_str());
            QVERIFY(f.w->capture().Ouvert());
            QVERIFY(!liste->isEnabled());
            QVERIFY(f.w->findChild<QAction*>("Stop")->isEnabled());
            QVERIFY(!f.w->findChild<QAction*>("StartEcoute")->isEnabled());
            QCOMPARE(messages->count(), 0);

            std::atomic<bool> erreur = false;
            std::thread ecrivain(EcrireEnTempsReel, fifo, pcm, std::ref(erreur));
            QTRY_VERIFY_WITH_TIMEOUT(messages->count() >= attendues.size() || erreur, 30000);
            ecrivain.join();
            QVERIFY(!erreur);
            QTest::qWait(700);  // nothing more comes
            QCOMPARE(Lignes(messages), attendues);

            f.w->Commande("Stop");
            QVERIFY(!f.w->capture().Ouvert());
            QVERIFY(liste->isEnabled());
            QVERIFY(!f.w->findChild<QAction*>("Stop")->isEnabled());
            QVERIFY(f.w->findChild<QAction*>("StartEcoute")->isEnabled());
            QVERIFY(!f.w->findChild<QAction*>("StartEcoute")->isChecked());
        }
    }

private:
    QTemporaryDir dossier;
    std::string fifo;
    QString wav, ini;
    QStringList attendues;
    QByteArray pcm;
};

QTEST_MAIN(EcouteDirecteTest)
#include "EcouteDirecteTest.moc"
