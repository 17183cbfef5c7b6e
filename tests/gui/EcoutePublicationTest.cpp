// SPDX-License-Identifier: GPL-3.0-or-later
// Live listening with site publishing on, through a real sound server (the
// PulseAudio pipe source of avec-pulseaudio.sh) and a real FTP server
// (pyftpdlib on 127.0.0.1): while the FTP server is frozen (SIGSTOP) the
// flight played in real time still lists every frame, and the uploads go on
// once the server is continued.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EcouteFixture.h"
#include "FenetreTest.h"

using namespace sondalis;
using namespace sondalis::test;

namespace {

const char* kMotDePasse = "Direct-s3cret";

}  // namespace

class EcoutePublicationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        fifo = qEnvironmentVariable("AUDIO_FIFO").toStdString();
        if (fifo.empty()) QSKIP("needs the pipe source of avec-pulseaudio.sh (AUDIO_FIFO)");
        if (!QFile::exists("/usr/bin/python3")) QSKIP("python3 missing (scripts/install-deps)");
        // The site files are written in the working directory.
        QVERIFY(QDir::setCurrent(dossier.path()));

        wav = dossier.filePath("vol.wav");
        Synthetiser(wav, {"--frames", QString::number(kTrames)});
        if (QTest::currentTestFailed()) return;

        options = "ListAff=15 16 17 18 19\r\nbHeureGPS_PC=1\r\nListeMax=1000\r\n";
        ini = dossier.filePath("Sondalis.ina");
        QVERIFY(EcrireIni(ini, options));
        QVERIFY(Analyser(wav, ini, QRegularExpression("^[ 0-9][0-9] +[0-9]+\\.[0-9]s "), attendues));
        QCOMPARE(attendues.size(), kTrames);

        pcm = EchantillonsPcm(wav);
        QVERIFY(!pcm.isEmpty());

        // The FTP server, each upload archived in arrival order.
        racine = dossier.filePath("serveur");
        archive = dossier.filePath("recus");
        QVERIFY(QDir().mkpath(racine + "/js"));
        QVERIFY(QDir().mkpath(archive));
        serveur.setProgram("/usr/bin/python3");
        serveur.setArguments({SONDALIS_TESTS_DIR "/integration/serveur_ftp.py", "--root", racine, "--archive", archive,
                              "--password", kMotDePasse});
        // Its log is not read: sent nowhere, so that it never blocks on a full pipe.
        serveur.setStandardOutputFile(QProcess::nullDevice());
        serveur.setStandardErrorFile(QProcess::nullDevice());
        serveur.start();
        QVERIFY(serveur.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(archive + "/port"), 20000);
        QFile p(archive + "/port");
        QVERIFY(p.open(QIODevice::ReadOnly));
        port = p.readAll().toInt();
        QVERIFY(port > 0);
    }

    void cleanupTestCase() {
        if (serveur.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(serveur.processId()), SIGCONT);
        serveur.terminate();
        serveur.waitForFinished(5000);
    }

    void aFrozenFtpServerCostsNoFrameAndUploadsResumeWhenItWakes() {
        const QString journalFtp = dossier.filePath("ftp.log");
        QFile(journalFtp).open(QIODevice::WriteOnly);
        // AffEmissionSite=0: the message list holds the frames only.
        Fenetre f(options + "HostName=127.0.0.1:" + std::to_string(port) + "\r\nUserName=sonde\r\nPassWord=" +
                  kMotDePasse + "\r\nFtpPassif=1\r\nTpEmissionSite=0\r\nAffEmissionSite=0\r\nNomFichierMsgSite=" +
                  journalFtp.toStdString() + "\r\n");
        const int index = IndexSourceTube();
        QVERIFY2(index > 0, "the pipe source is not listed");
        auto* liste = f.w->findChild<QComboBox*>("SelectEntreeSon");
        ChoisirEntree(liste, index);

        f.w->Commande("EmissionSite");
        f.w->Commande("StartEcoute");
        QVERIFY2(f.journal->erreurs.empty(), f.journal->erreurs.empty() ? "" : f.journal->erreurs[0].c_str());
        auto* messages = f.w->findChild<QListWidget*>("ListBox1");

        std::atomic<bool> erreur = false;
        std::thread ecrivain(EcrireEnTempsReel, fifo, pcm, std::ref(erreur));
        const auto nbRecus = [&] { return QDir(archive).entryList(QDir::Files).size() - 1; };  // less "port"
        // The first upload went through; then the server stops answering.
        QTRY_VERIFY_WITH_TIMEOUT(nbRecus() >= 1 || erreur, 15000);
        const pid_t pid = static_cast<pid_t>(serveur.processId());
        ::kill(pid, SIGSTOP);
        const qsizetype avantGel = nbRecus();
        const int tramesAvant = messages->count();
        QTest::qWait(kGelMs);
        const int tramesPendant = messages->count() - tramesAvant;
        const qsizetype pendantGel = nbRecus() - avantGel;
        ::kill(pid, SIGCONT);
        const qsizetype auReveil = nbRecus();

        QTRY_VERIFY_WITH_TIMEOUT(messages->count() >= attendues.size() || erreur, 40000);
        ecrivain.join();
        QVERIFY(!erreur);
        QTest::qWait(700);  // nothing more comes
        qInfo("frames listed: %d before the freeze, %d during its %d ms, %lld in all; uploads: %lld before, %lld during",
              tramesAvant, tramesPendant, kGelMs, static_cast<long long>(messages->count()),
              static_cast<long long>(avantGel), static_cast<long long>(pendantGel));
        // Every frame of the flight, the ones that came while the server was frozen too.
        QCOMPARE(Lignes(messages), attendues);
        QVERIFY(tramesPendant >= kGelMs / 1000 - 1);
        QCOMPARE(pendantGel, qsizetype(0));
        // The uploads go on after the server wakes.
        QTRY_VERIFY_WITH_TIMEOUT(nbRecus() > auReveil, 20000);
        QFile j(journalFtp);
        QVERIFY(j.open(QIODevice::ReadOnly));
        QVERIFY(!j.readAll().contains(kMotDePasse));
        f.w->Commande("Stop");
    }

private:
    static constexpr int kTrames = 16;
    static constexpr int kGelMs = 6000;
    QTemporaryDir dossier;
    std::string fifo, options;
    QString wav, ini, racine, archive;
    QStringList attendues;
    QByteArray pcm;
    QProcess serveur;
    int port = 0;
};

QTEST_MAIN(EcoutePublicationTest)
#include "EcoutePublicationTest.moc"
