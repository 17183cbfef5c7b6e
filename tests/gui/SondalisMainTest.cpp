// The station window driven as a user would: menus, panels, the bit-rate box,
// the oscilloscope, the message list, the options editor, closing, and WAV
// analysis from the menu. Runs without a display (QT_QPA_PLATFORM=offscreen).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

#include "FenetreTest.h"
#include "app/window/EditIni.h"
#include "app/window/OscilloWidget.h"

using namespace sondalis;
using namespace sondalis::test;

namespace {

template <typename T>
T* Widget(Fenetre& f, const char* nom) {
    T* w = f.w->findChild<T*>(nom);
    if (!w) qFatal("no widget %s", nom);
    return w;
}

QString Contenu(const std::string& chemin) {
    QFile f(QString::fromStdString(chemin));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The mouse passing over a widget, no button down.
void Survoler(QWidget* w, QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Pixels of one colour in a painted widget.
int Pixels(QWidget* w, QColor c) {
    const QImage image = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == c) ++n;
    return n;
}

}  // namespace

class SondalisMainTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        normale = std::make_unique<Fenetre>();
        cachee = std::make_unique<Fenetre>("bAlter=63185\r\n");
    }
    void cleanupTestCase() {
        normale.reset();
        cachee.reset();
    }

    // Every entry: caption, visible without and with the hidden mode, enabled
    // when idle and when running, and its check mark at start (-1: none).
    void menuTree_data() {
        QTest::addColumn<QString>("libelle");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("visibleCache");
        QTest::addColumn<bool>("actifRepos");
        QTest::addColumn<bool>("actifMarche");
        QTest::addColumn<int>("coche");
        struct Ligne {
            const char* nom;
            const char* libelle;
            bool visible, visibleCache, actifRepos, actifMarche;
            int coche;
        };
        const Ligne lignes[] = {
            {"Fichier", "Fichier", true, true, true, true, -1},
            {"SelectionnerWav", "Selectionner .Wav", false, true, true, false, -1},
            {"EcrireWave", "Ecrire Wave", false, false, true, true, -1},
            {"TestWave1", "Test Wave", false, false, true, true, -1},
            {"OuvrirFichEnr", "Ouvrir Fich Enregistrement .txt", true, true, true, false, -1},
            {"AnalyseFichierWav", "Analyse Fichier Wav", false, true, true, false, -1},
            {"StartEcoute", "Start Ecoute", true, true, true, false, 0},
            {"SondeMonitor", "Start SondeMonitor", true, true, true, false, 0},
            {"Stop", "Stop", true, true, false, true, -1},
            {"Options", "Options", true, true, true, true, -1},
            {"AffReduit", "Aff réduit", true, true, true, true, 0},
            {"AffTramErr", "Aff Tram Err", false, true, true, true, 0},
            {"AffDetail1", "Aff Detail", false, true, true, true, 0},
            {"AffAutomScope", "Aff Autom. Scope", true, true, true, true, 1},
            {"EnregistrementNmea", "Enregistrement Nmea", true, true, true, true, 0},
            {"Correctionaltitude", "Correction altitude = 48m", true, true, true, true, -1},
            {"ListeAffichage", "Liste Affichage =0 1 2 3", true, true, true, true, -1},
            {"EditerOptions", "Editer Options", true, true, true, true, -1},
            {"Reseau", "Réseau", false, false, true, true, -1},
            {"EmissionReseau", "Emission Nmea->Reseau", true, true, true, true, 0},
            {"AdresseIP1", "Adresse ip", true, true, true, true, -1},
            {"PortReseau1", "Port Reseau", true, true, true, true, -1},
            {"Com", "Com", true, true, true, true, -1},
            {"EmissionNmeaCom", "Emission Nmea vers Com", true, true, true, true, 0},
            {"ComPortSel", "Com = COM1", true, true, true, true, -1},
            {"ForcageGPGGA", "TimeOut Forcage GPGGA= 1.0s", true, true, true, true, -1},
            {"ComReceptionNmea", "Reception Nmea du Com", true, true, true, true, 0},
            {"LectureFichierNmeaTest", "LectureFichierNmeaTest", false, true, true, true, -1},
            {"LectureFichierNmeaSM", "LectureFichierNmeaSM", false, true, true, true, -1},
            {"Scanning1", "Scanning", true, true, true, true, 0},
            {"Carte", "Carte", true, true, true, true, -1},
            {"OuvrirSite", "Ouvrir Site", true, true, true, true, -1},
            {"EmissionSite", "Emission site", true, true, true, true, 0},
            {"TestEmissionSite", "Test Emission Site", false, true, true, true, -1},
            {"TestConnexionsite", "Test Connexion site", false, true, true, true, -1},
            {"Apropos", "V89 17 avril 2017", true, true, true, true, -1},
            {"Verifierversion1", "Verifier version", true, true, true, true, -1},
            {"tlchargementnouvelleversion1", "téléchargement dernière version", true, true, true, true, -1},
            {"Aide1", "Aide", true, true, true, true, -1},
            {"Aide2", "Aide", true, true, true, true, -1},
        };
        for (const Ligne& l : lignes)
            QTest::newRow(l.nom) << QString(l.libelle) << l.visible << l.visibleCache << l.actifRepos << l.actifMarche
                                 << l.coche;
    }

    void menuTree() {
        QFETCH(QString, libelle);
        QFETCH(bool, visible);
        QFETCH(bool, visibleCache);
        QFETCH(bool, actifRepos);
        QFETCH(bool, actifMarche);
        QFETCH(int, coche);
        const char* nom = QTest::currentDataTag();
        for (Fenetre* f : {normale.get(), cachee.get()}) {
            const bool modeCache = f == cachee.get();
            QAction* a = Widget<QAction>(*f, nom);
            QCOMPARE(a->text(), libelle);
            QCOMPARE(a->isVisible(), modeCache ? visibleCache : visible);
            QCOMPARE(a->isCheckable(), coche >= 0);
            if (coche >= 0) QCOMPARE(a->isChecked(), coche == 1);
            // A hidden action also reports itself disabled.
            QCOMPARE(a->isEnabled(), actifRepos && a->isVisible());
            f->w->station().SetRunning(true);
            QCOMPARE(a->isEnabled(), actifMarche && a->isVisible());
            f->w->station().SetRunning(false);
            QCOMPARE(a->isEnabled(), actifRepos && a->isVisible());
        }
    }

    void menuBarOrder() {
        QStringList barre, fichier;
        for (QAction* a : normale->w->menuBar()->actions()) barre << a->text();
        QCOMPARE(barre, (QStringList{"Fichier", "Options", "Réseau", "Com", "Carte", "V89 17 avril 2017", "Aide"}));
        for (QAction* a : Widget<QAction>(*normale, "Fichier")->menu()->actions()) fichier << a->text();
        QCOMPARE(fichier, (QStringList{"Selectionner .Wav", "Ecrire Wave", "Test Wave", "Ouvrir Fich Enregistrement .txt",
                                       "Analyse Fichier Wav", "Start Ecoute", "Start SondeMonitor", "Stop"}));
    }

    // Captions are rebuilt when a command changes a setting they show.
    void captionsFollowCommands() {
        Fenetre f("TimeOutForcageGPGGA=15\r\nComPort=/dev/ttyUSB0\r\n");
        QAction* forcage = Widget<QAction>(f, "ForcageGPGGA");
        QCOMPARE(forcage->text(), QString("TimeOut Forcage GPGGA= 1.5s"));
        QCOMPARE(Widget<QAction>(f, "ComPortSel")->text(), QString("Com = /dev/ttyUSB0"));
        f.journal->reponses = {"0", "abc"};
        forcage->trigger();
        QCOMPARE(forcage->text(), QString("TimeOut Forcage GPGGA= 0.0s"));
        QCOMPARE(f.journal->saisies.at(0), std::string("Timeout Forcage GPGGA |en dixième de seconde, 0 = Pas de timeout|15"));
        Widget<QAction>(f, "Correctionaltitude")->trigger();
        QCOMPARE(Widget<QAction>(f, "Correctionaltitude")->text(), QString("Correction altitude = 48m"));
        Widget<QAction>(f, "AffAutomScope")->trigger();
        QVERIFY(!Widget<QAction>(f, "AffAutomScope")->isChecked());
        QVERIFY(!f.w->station().options.AffAutomScope);
        Widget<QAction>(f, "OuvrirSite")->trigger();
        QCOMPARE(f.journal->pages.at(0), f.w->station().options.OpenHttp);
    }

    void reducedDisplay() {
        Fenetre f("AffReduit=1\r\n");
        QVERIFY(Widget<QFrame>(f, "Panel1")->isVisible());
        for (const char* nom : {"ListBox1", "Panel2", "Panel3"}) QVERIFY2(!Widget<QWidget>(f, nom)->isVisible(), nom);
        QVERIFY(Widget<QAction>(f, "AffReduit")->isChecked());
        f.w->station().AjouterLigne("ligne en affichage reduit");
        QCOMPARE(Widget<QLabel>(f, "Label1")->text(), QString("ligne en affichage reduit"));
        QCOMPARE(Widget<QListWidget>(f, "ListBox1")->count(), 0);

        Widget<QAction>(f, "AffReduit")->trigger();
        for (const char* nom : {"ListBox1", "Panel2", "Panel3"}) QVERIFY2(Widget<QWidget>(f, nom)->isVisible(), nom);
        QVERIFY(!Widget<QAction>(f, "AffReduit")->isChecked());
    }

    void bitRateBox() {
        Fenetre f;
        QLineEdit* b = Widget<QLineEdit>(f, "Bauds1");
        QCOMPARE(b->text(), QString("4807.5"));
        QCOMPARE(b->toolTip(), QString("4806 a 4808 normalement"));
        b->selectAll();
        QTest::keyClicks(b, "4810");
        Station& s = f.w->station();
        QCOMPARE(static_cast<double>(s.session.Bauds), 4810.0);
        QCOMPARE(static_cast<double>(s.m10.EchParBit()), 44100.0 / 4810.0);
        QVERIFY(f.journal->erreurs.empty());
        b->selectAll();
        QTest::keyClicks(b, "x");
        QCOMPARE(f.journal->erreurs.size(), std::size_t(1));
        QCOMPARE(static_cast<double>(s.session.Bauds), 4810.0);
        f.w->close();
        QVERIFY(Contenu(f.Ini()).contains("Bauds=4810\r\n"));

        Fenetre m12("bM12=1\r\n");
        QVERIFY(!Widget<QLineEdit>(m12, "Bauds1")->isVisible());
        QVERIFY(!Widget<QLabel>(m12, "Label5")->isVisible());
        QVERIFY(m12.w->windowTitle().startsWith("Sondalis(M12) "));
    }

    void scopeButtonsAndReadout() {
        Fenetre f;
        Ecouter(*f.w, SignalVol(3));
        Station& s = f.w->station();
        QVERIFY(s.trames.NbTramesOk >= 2);
        const TTrame& shown = s.trames[s.trames.IndexAffiche];
        QCOMPARE(shown.Statut.str(), std::string("Crcok"));  // the automatic view shows the accepted frame
        QVERIFY(shown.EchFin > 0);
        QWidget* oscillo = &f.w->oscillo();
        const int W = oscillo->width();
        QCOMPARE(s.scope.largeur, W);

        const auto clic = [&](const char* bouton) { QTest::mouseClick(Widget<QPushButton>(f, bouton), Qt::LeftButton); };
        clic("Fin");
        QCOMPARE(s.scope.position, shown.EchFin - W / 10);
        QCOMPARE(int(s.scope.ancre), 1);
        clic("Deb");
        QCOMPARE(s.scope.position, 0);
        clic("Suiv");
        QCOMPARE(s.scope.position, W / 5);
        clic("Prec");
        clic("Prec");  // from 0 nothing moves back
        QCOMPARE(s.scope.position, 0);

        Survoler(oscillo, QPoint(0, 50));
        QCOMPARE(Widget<QLabel>(f, "Label1")->text(), QString("0 T=-1.000000ms"));
        QTest::mousePress(oscillo, Qt::LeftButton, {}, QPoint(300, 50));
        QTest::mouseRelease(oscillo, Qt::LeftButton, {}, QPoint(100, 50));
        QCOMPARE(s.scope.position, 40);  // dragged 200 pixels to the left: 40 samples on

        QVERIFY(Pixels(oscillo, QColor(0, 255, 0)) > 100);  // samples
        QVERIFY(Pixels(oscillo, Qt::red) > 50);             // trace and markers
        QVERIFY(Pixels(oscillo, Qt::yellow) > 20);          // soft values
    }

    void rawDisplayDecodesNothing() {
        Fenetre f;
        QTest::mouseClick(Widget<QCheckBox>(f, "Scope_Trait"), Qt::LeftButton, {}, QPoint(5, 5));
        Station& s = f.w->station();
        QVERIFY(s.ScopeTrait);
        Ecouter(*f.w, SignalVol(2));
        QCOMPARE(s.trames.NbTrames, 0);
        QCOMPARE(s.session.EchSession, std::int64_t{0});
        QVERIFY(Pixels(&f.w->oscillo(), QColor(0, 255, 0)) > 100);
        Survoler(&f.w->oscillo(), QPoint(10, 10));
        QVERIFY(Widget<QLabel>(f, "Label1")->text().isEmpty());
    }

    void listClickSelectsSlot() {
        Fenetre f;
        Ecouter(*f.w, SignalVol(3));
        Station& s = f.w->station();
        QListWidget* liste = Widget<QListWidget>(f, "ListBox1");
        QListWidgetItem* ligne = nullptr;
        for (int i = 0; i < liste->count(); ++i)
            if (liste->item(i)->text().startsWith(" 0 ")) ligne = liste->item(i);
        QVERIFY2(ligne, "no line of slot 0");
        QCOMPARE(liste->count(), static_cast<int>(s.messages.lignes.size()));
        s.trames.IndexAffiche = 2;
        s.scope.position = 123;
        QTest::mouseClick(liste->viewport(), Qt::LeftButton, {}, liste->visualItemRect(ligne).center());
        QCOMPARE(s.trames.IndexAffiche, 0);
        QCOMPARE(s.scope.position, 0);
    }

    void messageListFollowsTheCore() {
        Fenetre f("ListeMax=3\r\n");
        Station& s = f.w->station();
        QListWidget* liste = Widget<QListWidget>(f, "ListBox1");
        for (int i = 0; i < 7; ++i) s.AjouterLigne("ligne " + std::to_string(i));
        QStringList textes;
        for (int i = 0; i < liste->count(); ++i) textes << liste->item(i)->text();
        QCOMPARE(textes, (QStringList{"ligne 3", "ligne 4", "ligne 5", "ligne 6"}));
        s.IniRecTrame(44100);
        QCOMPARE(liste->count(), 0);
    }

    void optionsEditorReloadsOnClose() {
        Fenetre f("CorAltitude=48\r\n");
        Widget<QAction>(f, "EditerOptions")->trigger();
        EditIni& e = f.w->editeur();
        QVERIFY(e.isVisible());
        QCOMPARE(e.windowTitle(), QString("Edition des parametres"));
        QVERIFY(e.Editable());
        QCOMPARE(e.Memo1()->toPlainText(), QString("[Option]\nCorAltitude=48\n"));
        e.Memo1()->setPlainText("[Option]\nCorAltitude=12\nbM12=1\nHeight=520\n");
        e.close();

        QCOMPARE(Contenu(f.Ini()), QString("[Option]\r\nCorAltitude=12\r\nbM12=1\r\nHeight=520\r\n"));
        Station& s = f.w->station();
        QCOMPARE(s.options.CorAltitude, 12);
        QCOMPARE(Widget<QAction>(f, "Correctionaltitude")->text(), QString("Correction altitude = 12m"));
        QVERIFY(f.w->windowTitle().startsWith("Sondalis(M12) "));
        QVERIFY(!Widget<QLineEdit>(f, "Bauds1")->isVisible());
        QCOMPARE(f.w->height(), 520);  // a reload applies the geometry too
    }

    void helpIsShownReadOnly() {
        Fenetre f;
        const QString aide = Contenu(f.w->FichierAide());
        QVERIFY(aide.contains("Start Ecoute"));
        // Help asked while the options are being edited: the edit is kept and applied first.
        Widget<QAction>(f, "EditerOptions")->trigger();
        f.w->editeur().Memo1()->setPlainText("[Option]\nCorAltitude=7\n");
        Widget<QAction>(f, "Aide1")->trigger();
        QCOMPARE(f.w->station().options.CorAltitude, 7);

        EditIni& e = f.w->editeur();
        QCOMPARE(e.windowTitle(), QString("Aide"));
        QVERIFY(!e.Editable());
        QCOMPARE(e.Memo1()->toPlainText(), QString(aide).replace("\r\n", "\n"));
        e.Memo1()->setPlainText("rien");
        e.close();
        QCOMPARE(Contenu(f.w->FichierAide()), aide);
        QCOMPARE(f.w->station().options.CorAltitude, 7);
    }

    void closingWritesTheTwentyKeys() {
        Fenetre f("; garde ce commentaire\r\nbAlter=5\r\nCorAltitude=30\r\n[Autre]\r\nx=1\r\n");
        QVERIFY(f.w->close());
        std::map<QString, QString> ecrites;
        QString section;
        QStringList autres;
        for (const QString& ligne : Contenu(f.Ini()).split("\r\n", Qt::SkipEmptyParts)) {
            if (ligne.startsWith('[')) section = ligne;
            const qsizetype egal = ligne.indexOf('=');
            if (section == "[Option]" && egal > 0 && !ligne.startsWith(';'))
                ecrites[ligne.left(egal)] = ligne.mid(egal + 1);
            else
                autres << ligne;
        }
        const QStringList cles{"Version", "FichierWav", "ComPort", "FichTrameDest", "AffTramErr", "AffAutomScope",
                               "TimeOutForcageGPGGA", "EmissionNmeaCom", "EnregistrementNmea", "AffDetail",
                               "Scanning", "AffReduit", "Height", "Width", "Top", "Left", "ListAff",
                               "SelectEntreeSon", "Bauds", "CorAltitude"};
        for (const QString& c : cles) QVERIFY2(ecrites.count(c), qPrintable(c));
        QCOMPARE(ecrites.size(), std::size_t(21));  // the twenty and bAlter, left as it was
        QCOMPARE(ecrites["bAlter"], QString("5"));
        QCOMPARE(autres, (QStringList{"[Option]", "; garde ce commentaire", "[Autre]", "x=1"}));
        QCOMPARE(ecrites["Version"], QString("V89 17 avril 2017"));
        QCOMPARE(ecrites["CorAltitude"], QString("30"));
        QCOMPARE(ecrites["AffAutomScope"], QString("1"));
        QCOMPARE(ecrites["SelectEntreeSon"], QString("0"));
        // Placed at the left edge and as wide as the screen at start.
        const QRect ecran = f.w->screen()->availableGeometry();
        QCOMPARE(ecrites["Left"].toInt(), ecran.left());
        QCOMPARE(ecrites["Width"].toInt(), ecran.width());
    }

    void startWithoutAnyInputSaysSo() {
        Fenetre f;
        QCOMPARE(Widget<QComboBox>(f, "SelectEntreeSon")->count(), 1);
        Widget<QAction>(f, "StartEcoute")->trigger();
        QCOMPARE(f.journal->erreurs.size(), std::size_t(1));
        QVERIFY(f.journal->erreurs[0].rfind("Aucune entrée son n'a pu être ouverte", 0) == 0);
        QVERIFY(Widget<QAction>(f, "StartEcoute")->isEnabled());
        QVERIFY(!Widget<QAction>(f, "StartEcoute")->isChecked());
        QVERIFY(!Widget<QAction>(f, "Stop")->isEnabled());
        QVERIFY(Widget<QComboBox>(f, "SelectEntreeSon")->isEnabled());
    }

    // The menu's analysis and the command-line tool print the same lines for one file.
    void wavAnalysisMatchesTheCommandLine() {
        Fenetre f("ListeMax=1000\r\n");
        const std::string wav = f.Chemin("vol.wav");
        EcrireWav(wav, SignalVol(5));
        f.journal->fichier = wav;
        f.w->Commande("SelectionnerWav");

        QProcess cli;
        cli.start(SONDALIS_CLI, {"analyse", QString::fromStdString(wav), "--config", QString::fromStdString(f.Ini())});
        QVERIFY(cli.waitForFinished(60000));
        QStringList attendues = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(attendues.size() > 5);
        const QString resume = attendues.takeLast();

        QListWidget* liste = Widget<QListWidget>(f, "ListBox1");
        QStringList lignes;
        for (int i = 0; i < liste->count(); ++i) lignes << liste->item(i)->text();
        QCOMPARE(lignes, attendues);
        const QString lbTrame = Widget<QLabel>(f, "LbTrame")->text();
        QVERIFY(lbTrame.startsWith(" NbOk =100 %"));
        QCOMPARE(lbTrame.section("TCalcul", 0, 0), resume.section("TCalcul", 0, 0));
        QVERIFY(!Widget<QProgressBar>(f, "Progression")->isVisible());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(Widget<QAction>(f, "StartEcoute")->isEnabled());
        QVERIFY(f.w->windowTitle().startsWith("Sondalis(M2K2 M10) "));
    }

    // Stop, or closing the window, in the middle of an analysis ends it at once.
    void stopOrCloseEndsAnAnalysis() {
        for (const char* geste : {"Stop", "close"}) {
            Fenetre f;
            const std::string wav = f.Chemin("long.wav");
            EcrireWav(wav, SignalVol(20));
            f.w->station().options.FichierWav = wav;
            const std::string g = geste;
            QTimer::singleShot(0, f.w.get(), [&f, g] {
                if (g == "Stop") f.w->Commande("Stop");
                else f.w->close();
            });
            f.w->Commande("AnalyseFichierWav");
            Station& s = f.w->station();
            QVERIFY2(s.trames.NbTrames <= 2, geste);
            QVERIFY(!f.w->AnalyseEnCours());
            QVERIFY(Widget<QAction>(f, "StartEcoute")->isEnabled());
            if (g == "close") {
                QTRY_VERIFY(!f.w->isVisible());
                QVERIFY(Contenu(f.Ini()).contains("Version=V89 17 avril 2017"));
            }
        }
    }

private:
    std::unique_ptr<Fenetre> normale, cachee;
};

QTEST_MAIN(SondalisMainTest)
#include "SondalisMainTest.moc"
