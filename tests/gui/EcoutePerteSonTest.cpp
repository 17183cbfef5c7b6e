// SPDX-License-Identifier: GPL-3.0-or-later
// The sound input going away while listening and coming back: the PulseAudio
// pipe source of avec-pulseaudio.sh is unloaded (pactl unload-module) between
// two simulated flights and loaded again under the same name. The station
// must say so once each way, keep every frame of both flights, leave its NMEA
// record whole and resume listening by itself; through sondalis-cli listen
// --input and through the window's "Start Ecoute" (the same capture).
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "EcouteFixture.h"
#include "FenetreTest.h"

using namespace sondalis;
using namespace sondalis::test;

namespace {

const QRegularExpression kLigneTrame("^[ 0-9][0-9] ");

// The frame lines without their counter and time columns: what the frame said.
QString Contenu(const QString& ligne) { return ligne.mid(ligne.indexOf("J=")); }

QString Pactl(const QStringList& args) {
    QProcess p;
    p.start("pactl", args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The index of the loaded pipe-source module; empty when none is loaded.
QString ModuleTube() {
    for (const QString& l : Pactl({"list", "short", "modules"}).split('\n'))
        if (l.contains("module-pipe-source")) return l.section('\t', 0, 0);
    return {};
}

}  // namespace

class EcoutePerteSonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        fifo = qEnvironmentVariable("AUDIO_FIFO").toStdString();
        if (fifo.empty()) QSKIP("needs the pipe source of avec-pulseaudio.sh (AUDIO_FIFO)");
        ini = dossier.filePath("Sondalis.ina");
        QVERIFY(EcrireIni(ini, kOptions));
        // Two flights told apart by their position: one before the loss, one after.
        for (const auto& [nom, lat] : {std::pair{"avant", "48.3901"}, std::pair{"apres", "45.1234"}}) {
            const QString wav = dossier.filePath(QString(nom) + ".wav");
            Synthetiser(wav, {"--frames", "3", "--lat", lat, "--lon", "-4.4861"});
            if (QTest::currentTestFailed()) return;
            QStringList lignes;
            QVERIFY(Analyser(wav, ini, kLigneTrame, lignes));
            QCOMPARE(lignes.size(), 3);
            for (const QString& l : lignes) attendues << Contenu(l);
            vols << EchantillonsPcm(wav);
            QVERIFY(!vols.back().isEmpty());
        }
    }

    void listenWaitsForTheInputAndResumes() {
        const QString nmea = dossier.filePath("nmea.txt");
        const QString config = dossier.filePath("listen.ina");
        QVERIFY(EcrireIni(config, std::string(kOptions) + "EnregistrementNmea=1\r\nFichTrameDest=" +
                                      nmea.toStdString() + "\r\n"));
        QProcess listen;
        listen.start(SONDALIS_CLI, {"listen", "--input", "FIFO", "--config", config, "--status", "0"});
        QVERIFY(listen.waitForStarted());
        QByteArray sortie, erreurs;
        const auto lire = [&] {
            sortie += listen.readAllStandardOutput();
            erreurs += listen.readAllStandardError();
        };
        const auto trames = [&] {
            lire();
            return static_cast<int>(TramesDe(QString::fromUtf8(sortie).split('\n')).size());
        };
        // Listening has started once the capture drained the pipe: give it a moment.
        QTest::qWait(1000);
        QVERIFY2(listen.state() == QProcess::Running, listen.readAllStandardError().constData());

        Coupure(
            [&] { return trames(); },
            [&] {
                lire();
                return QString::fromUtf8(erreurs);
            },
            [&] {
                lire();
                return QString::fromUtf8(sortie);
            });
        if (QTest::currentTestFailed()) return;

        ::kill(static_cast<pid_t>(listen.processId()), SIGTERM);
        QVERIFY(listen.waitForFinished(10000));
        lire();
        QCOMPARE(listen.exitStatus(), QProcess::NormalExit);
        QCOMPARE(listen.exitCode(), 0);
        const QStringList lignes = QString::fromUtf8(sortie).split('\n');
        QCOMPARE(TramesDe(lignes), attendues);
        QCOMPARE(lignes.filter("Entree son : ").size(), 1);
        QCOMPARE(QString::fromUtf8(erreurs).split('\n').filter("Entree son : ").size(), 1);
        // One whole sentence a frame, none cut.
        QFile f(nmea);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray phrases = f.readAll();
        QVERIFY(phrases.endsWith("\r\n"));
        QCOMPARE(phrases.count("$GPGGA,"), attendues.size());
        QCOMPARE(phrases.count("\r\n"), attendues.size());
    }

    void windowWaitsForTheInputAndResumes() {
        Fenetre f(kOptions);
        const int index = IndexSourceTube();
        QVERIFY2(index > 0, "the pipe source is not listed");
        ChoisirEntree(f.w->findChild<QComboBox*>("SelectEntreeSon"), index);
        auto* messages = f.w->findChild<QListWidget*>("ListBox1");
        f.w->Commande("StartEcoute");
        QVERIFY(f.w->capture().Ouvert());
        const auto texte = [&] { return Lignes(messages).join('\n'); };

        Coupure([&] { return static_cast<int>(TramesDe(Lignes(messages)).size()); }, texte, texte);
        if (QTest::currentTestFailed()) return;

        QCOMPARE(TramesDe(Lignes(messages)), attendues);
        QCOMPARE(Lignes(messages).filter("Entree son : ").size(), 2);  // lost, then back
        QVERIFY2(f.journal->erreurs.empty(), f.journal->erreurs.empty() ? "" : f.journal->erreurs[0].c_str());
        QVERIFY(f.journal->messages.empty());
        f.w->Commande("Stop");
        QVERIFY(!f.w->capture().Ouvert());
        QVERIFY(f.w->findChild<QAction*>("StartEcoute")->isEnabled());
    }

private:
    static constexpr const char* kOptions = "ListAff=15 16 17 18 19\r\nbHeureGPS_PC=1\r\nListeMax=1000\r\n";

    static QStringList TramesDe(const QStringList& lignes) {
        QStringList t;
        for (const QString& l : lignes)
            if (kLigneTrame.match(l).hasMatch()) t << Contenu(l);
        return t;
    }

    // The first flight, the source unloaded and loaded again, the second flight.
    // nbTrames counts the frames listed so far; perte is where the loss is
    // said, reprise where the return is.
    void Coupure(const std::function<int()>& nbTrames, const std::function<QString()>& perte,
                 const std::function<QString()>& reprise) {
        Ecrire(vols[0]);
        QTRY_VERIFY_WITH_TIMEOUT(nbTrames() >= 3, 15000);

        const QString module = ModuleTube();
        QVERIFY(!module.isEmpty());
        QCOMPARE(Pactl({"unload-module", module}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(perte().contains(" perdue ("), 10000);
        // Gone for a few retries: said once.
        QTest::qWait(5000);
        QCOMPARE(perte().count(" perdue ("), 1);

        QVERIFY(!Pactl({"load-module", "module-pipe-source", "source_name=sonde",
                        "file=" + QString::fromStdString(fifo), "format=s16le", "rate=44100", "channels=1"})
                     .isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(reprise().contains(" de retour"), 10000);
        Ecrire(vols[1]);
        QTRY_VERIFY_WITH_TIMEOUT(nbTrames() >= 6, 15000);
        QTest::qWait(700);  // nothing more comes
    }

    // One flight into the pipe at the pace of a sound card, the event loop running.
    void Ecrire(const QByteArray& pcm) {
        std::atomic<bool> erreur = false, fini = false;
        std::thread ecrivain([&] {
            EcrireEnTempsReel(fifo, pcm, erreur);
            fini = true;
        });
        while (!fini) QTest::qWait(50);
        ecrivain.join();
        QVERIFY(!erreur);
    }

    QTemporaryDir dossier;
    std::string fifo;
    QString ini;
    QStringList attendues;
    QList<QByteArray> vols;
};

QTEST_MAIN(EcoutePerteSonTest)
#include "EcoutePerteSonTest.moc"
