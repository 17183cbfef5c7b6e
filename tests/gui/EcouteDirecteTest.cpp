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

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "FenetreTest.h"

using namespace sondalis;
using namespace sondalis::test;

namespace {

// Writes the samples to the FIFO at the pace of a sound card, 10 ms at a time.
void EcrireEnTempsReel(const std::string& fifo, const QByteArray& pcm, std::atomic<bool>& erreur) {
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

QStringList Lignes(QListWidget* liste) {
    QStringList l;
    for (int i = 0; i < liste->count(); ++i) l << liste->item(i)->text();
    return l;
}

}  // namespace

class EcouteDirecteTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        fifo = qEnvironmentVariable("AUDIO_FIFO").toStdString();
        if (fifo.empty()) QSKIP("needs the pipe source of avec-pulseaudio.sh (AUDIO_FIFO)");

        // The flight, written by the simulator the README's demo uses.
        wav = dossier.filePath("vol.wav");
        QProcess synth;
        synth.start(SONDALIS_CLI, {"synth", "m10", "-o", wav, "--frames", "6", "--lat", "48.3901", "--lon", "-4.4861"});
        QVERIFY(synth.waitForFinished(60000));
        QVERIFY2(synth.exitCode() == 0, synth.readAllStandardError().constData());

        ini = dossier.filePath("Sondalis.ina");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Option]\r\nListAff=15 16 17 18 19\r\nbHeureGPS_PC=1\r\nListeMax=1000\r\n");
        f.close();

        // What the analysis of the same file lists: the frame lines, before the statistics.
        QProcess analyse;
        analyse.start(SONDALIS_CLI, {"analyse", wav, "--config", ini});
        QVERIFY(analyse.waitForFinished(60000));
        const QRegularExpression ligneTrame("^[ 0-9][0-9] ");
        for (const QString& l : QString::fromUtf8(analyse.readAllStandardOutput()).split('\n'))
            if (ligneTrame.match(l).hasMatch()) attendues << l;
        QCOMPARE(attendues.size(), 6);

        QFile w(wav);
        QVERIFY(w.open(QIODevice::ReadOnly));
        pcm = w.readAll().mid(44);
        pcm.append(QByteArray(44100 * 2 * 3 / 2, '\0'));  // 1.5 s of carrier: the last buffers fill up
    }

    void startStopStartOnThePipeSource() {
        Fenetre f("ListAff=15 16 17 18 19\r\nbHeureGPS_PC=1\r\nListeMax=1000\r\n");
        int index = -1;
        const QList<QAudioDevice> entrees = QMediaDevices::audioInputs();
        for (int i = 0; i < entrees.size(); ++i)
            if (entrees[i].id() == "sonde") index = i + 1;
        QVERIFY2(index > 0, "the pipe source is not listed");
        auto* liste = f.w->findChild<QComboBox*>("SelectEntreeSon");
        QCOMPARE(liste->count(), static_cast<int>(entrees.size()) + 1);
        liste->setCurrentIndex(index);
        emit liste->activated(index);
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
