// SPDX-License-Identifier: GPL-3.0-or-later
// The station window driven as a user would: menus, panels, the bit-rate box,
// the oscilloscope, the message list, the options editor, closing, and WAV
// analysis from the menu. Runs without a display (QT_QPA_PLATFORM=offscreen).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <map>
#include <memory>

#include "FenetreTest.h"
#include "app/window/CourbesVol.h"
#include "app/window/EditIni.h"
#include "app/window/NiveauWidget.h"
#include "app/window/OscilloWidget.h"

using namespace sondalis;
using namespace sondalis::test;

namespace {

// The lookup is by object name; qFatal stops the whole run when a widget is missing, instead of
// letting a null pointer reach the test.
template <typename T>
T* Widget(Fenetre& f, const char* nom) {
    T* w = f.w->findChild<T*>(nom);
    if (!w) qFatal("no widget %s", nom);
    return w;
}

// An unreadable file gives an empty string, so a contains or compare check fails instead of the
// test crashing.
QString Contenu(const std::string& chemin) {
    QFile f(QString::fromStdString(chemin));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// A menu caption as shown, without its mnemonic mark.
QString Texte(const QAction* a) {
    const QString t = a->text();
    QString r;
    for (qsizetype i = 0; i < t.size(); ++i) {
        // An ampersand followed by another character is dropped and that character kept:
        // "&Fichier" gives "Fichier", "&&" gives one "&", and a trailing "&" stays.
        if (t[i] == '&' && i + 1 < t.size()) ++i;
        r += t[i];
    }
    return r;
}

// The mouse passing over a widget, no button down.
void Survoler(QWidget* w, QPoint p) {
    // The global position is taken from the widget itself, so both coordinates of the event agree.
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Pixels of one colour in a painted widget.
int Pixels(QWidget* w, QColor c) {
    // The widget is rendered into an image and compared colour by colour, exactly, so shaded or
    // blended pixels do not count.
    const QImage image = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == c) ++n;
    return n;
}

}  // namespace

// Two windows are shared by the data-driven menu test: one on default options and one whose bAlter
// value turns on the hidden mode. The other tests each build a window of their own on a fresh
// folder.
class SondalisMainTest : public QObject {
    Q_OBJECT

private slots:
    // Built once for the whole class, so the many rows of menuTree do not each open two windows.
    void initTestCase() {
        normale = std::make_unique<Fenetre>();
        cachee = std::make_unique<Fenetre>("bAlter=63185\r\n");
    }
    // Each Fenetre closes its window as it is destroyed.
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
        // nom is the action's object name and becomes the row's data tag; menuTree reads it back
        // to find the action.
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
            {"ExporterTrace", "Exporter la trace…", true, true, true, true, -1},
            {"StartEcoute", "Start Ecoute", true, true, true, false, 0},
            {"SondeMonitor", "Start SondeMonitor", true, true, true, false, 0},
            {"Stop", "Stop", true, true, false, true, -1},
            {"Options", "Options", true, true, true, true, -1},
            {"AffReduit", "Aff réduit", true, true, true, true, 0},
            {"AffTramErr", "Aff Tram Err", false, true, true, true, 0},
            {"AffDetail1", "Aff Detail", false, true, true, true, 0},
            {"AffAutomScope", "Aff Autom. Scope", true, true, true, true, 1},
            {"AffCourbes", "Courbes de vol", true, true, true, true, 1},
            {"DemodSensible", "Démodulation sensible", true, true, true, true, 0},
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
            {"PublierPageCarte", "Publier la page carte", true, true, true, true, -1},
            {"EmissionSite", "Emission site", true, true, true, true, 0},
            {"TestEmissionSite", "Test Emission Site", false, true, true, true, -1},
            {"TestConnexionsite", "Test Connexion site", false, true, true, true, -1},
            {"Apropos", "V89 17 avril 2017", true, true, true, true, -1},
            {"Verifierversion1", "Verifier version", true, true, true, true, -1},
            {"tlchargementnouvelleversion1", "téléchargement dernière version", true, true, true, true, -1},
            {"Aide1", "Aide", true, true, true, true, -1},
            {"Aide2", "Aide", true, true, true, true, -1},
        };
        // The row tag carries the object name; the columns carry only the expected values.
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
        // The tag of the current row is the action's object name.
        const char* nom = QTest::currentDataTag();
        // Every row is checked in both shared windows, the normal one and the hidden-mode one.
        for (Fenetre* f : {normale.get(), cachee.get()}) {
            const bool modeCache = f == cachee.get();
            QAction* a = Widget<QAction>(*f, nom);
            QCOMPARE(Texte(a), libelle);
            QCOMPARE(a->isVisible(), modeCache ? visibleCache : visible);
            // A coche value of -1 means the action must not be checkable; 0 or 1 give its check
            // state at start.
            QCOMPARE(a->isCheckable(), coche >= 0);
            if (coche >= 0) QCOMPARE(a->isChecked(), coche == 1);
            // A hidden action also reports itself disabled.
            QCOMPARE(a->isEnabled(), actifRepos && a->isVisible());
            // Running is switched on and then back off, checking enabled state each time; this
            // shows enabling follows the state both ways and leaves the shared window idle for the
            // next row.
            f->w->station().SetRunning(true);
            QCOMPARE(a->isEnabled(), actifMarche && a->isVisible());
            f->w->station().SetRunning(false);
            QCOMPARE(a->isEnabled(), actifRepos && a->isVisible());
        }
    }

    void menuBarOrder() {
        QStringList barre, fichier;
        // Texte strips the mnemonic marks, so the captions compare as shown.
        for (QAction* a : normale->w->menuBar()->actions()) barre << Texte(a);
        QCOMPARE(barre, (QStringList{"Fichier", "Options", "Réseau", "Com", "Carte", "V89 17 avril 2017", "Aide"}));
        for (QAction* a : Widget<QAction>(*normale, "Fichier")->menu()->actions()) fichier << Texte(a);
        QCOMPARE(fichier, (QStringList{"Selectionner .Wav", "Ecrire Wave", "Test Wave", "Ouvrir Fich Enregistrement .txt",
                                       "Analyse Fichier Wav", "Exporter la trace…", "Start Ecoute", "Start SondeMonitor", "Stop"}));
    }

    // Captions are rebuilt when a command changes a setting they show.
    void captionsFollowCommands() {
        // The GPGGA timeout is stored in tenths of a second: 15 is shown as "1.5s".
        Fenetre f("TimeOutForcageGPGGA=15\r\nComPort=/dev/ttyUSB0\r\n");
        QAction* forcage = Widget<QAction>(f, "ForcageGPGGA");
        QCOMPARE(Texte(forcage), QString("TimeOut Forcage GPGGA= 1.5s"));
        QCOMPARE(Texte(Widget<QAction>(f, "ComPortSel")), QString("Com = /dev/ttyUSB0"));
        // Two answers are queued in order: "0" goes to the timeout box (0.0s), and "abc" goes to
        // the altitude box next, which leaves the altitude caption at its 48 m.
        f.journal->reponses = {"0", "abc"};
        forcage->trigger();
        QCOMPARE(Texte(forcage), QString("TimeOut Forcage GPGGA= 0.0s"));
        // The script records caption, prompt and the value offered, here the stored 15 tenths.
        QCOMPARE(f.journal->saisies.at(0), std::string("Timeout Forcage GPGGA |en dixième de seconde, 0 = Pas de timeout|15"));
        Widget<QAction>(f, "Correctionaltitude")->trigger();
        QCOMPARE(Texte(Widget<QAction>(f, "Correctionaltitude")), QString("Correction altitude = 48m"));
        // The automatic scope starts checked, so one trigger unchecks it and clears the option
        // with it.
        Widget<QAction>(f, "AffAutomScope")->trigger();
        QVERIFY(!Widget<QAction>(f, "AffAutomScope")->isChecked());
        QVERIFY(!f.w->station().options.AffAutomScope);
        // The scripted dialogs record the page instead of opening it; it must be the configured
        // OpenHttp address.
        Widget<QAction>(f, "OuvrirSite")->trigger();
        QCOMPARE(f.journal->pages.at(0), f.w->station().options.OpenHttp);
    }

    // In reduced display a new message goes to Label1 and the list, being hidden, gets nothing.
    void reducedDisplay() {
        Fenetre f("AffReduit=1\r\n");
        QVERIFY(Widget<QFrame>(f, "Panel1")->isVisible());
        for (const char* nom : {"ListBox1", "Panel2", "Panel3"}) QVERIFY2(!Widget<QWidget>(f, nom)->isVisible(), nom);
        QVERIFY(Widget<QAction>(f, "AffReduit")->isChecked());
        f.w->station().AjouterLigne("ligne en affichage reduit");
        QCOMPARE(Widget<QLabel>(f, "Label1")->text(), QString("ligne en affichage reduit"));
        QCOMPARE(Widget<QListWidget>(f, "ListBox1")->count(), 0);

        // The same action toggles back to the full display.
        Widget<QAction>(f, "AffReduit")->trigger();
        for (const char* nom : {"ListBox1", "Panel2", "Panel3"}) QVERIFY2(Widget<QWidget>(f, nom)->isVisible(), nom);
        QVERIFY(!Widget<QAction>(f, "AffReduit")->isChecked());
    }

    void bitRateBox() {
        Fenetre f;
        QLineEdit* b = Widget<QLineEdit>(f, "Bauds1");
        // The default rate and its hint are shown before any typing.
        QCOMPARE(b->text(), QString("4807.5"));
        QCOMPARE(b->toolTip(), QString("4806 a 4808 normalement"));
        Station& s = f.w->station();
        const auto lignes = [&] { return s.messages.lignes.size(); };
        const std::size_t avant = lignes();
        b->selectAll();
        // keyClicks types one character at a time, so the box sees "4", "48", "481" and then
        // "4810"; the refused ones form one run and log one line.
        QTest::keyClicks(b, "4810");  // "4", "48" and "481" are refused on the way: one line for them
        QCOMPARE(static_cast<double>(s.session.Bauds), 4810.0);
        // The bits are sampled at 44100 / Bauds samples per bit.
        QCOMPARE(static_cast<double>(s.m10.EchParBit()), 44100.0 / 4810.0);
        QCOMPARE(lignes(), avant + 1);
        // An accepted value clears the "refusee" property and the red border style.
        QVERIFY(!b->property("refusee").toBool());
        QVERIFY(b->styleSheet().isEmpty());
        b->selectAll();
        // After selectAll, the first key replaces the text with "x": a new refused run starts and
        // its one message names 'x'.
        QTest::keyClicks(b, "xyz");
        QCOMPARE(lignes(), avant + 2);
        QCOMPARE(s.messages.lignes.back(), std::string("Bauds='x' refuse : ce n'est pas un nombre"));
        // Refusals go to the message list, never to an error dialog.
        QVERIFY(f.journal->erreurs.empty());
        QVERIFY(b->property("refusee").toBool());
        QVERIFY(b->styleSheet().contains("border"));
        // A refused text leaves the rate in force unchanged.
        QCOMPARE(static_cast<double>(s.session.Bauds), 4810.0);
        b->selectAll();
        QTest::keyClicks(b, "4810");  // still the same run of refused texts until "4810"
        QVERIFY(!b->property("refusee").toBool());
        QCOMPARE(lignes(), avant + 2);
        QVERIFY(Widget<QLabel>(f, "LbBaudsMesure")->text().isEmpty());
        // Closing the window writes the rate in force to the configuration.
        f.w->close();
        QVERIFY(Contenu(f.Ini()).contains("Bauds=4810\r\n"));

        // The M12 family hides the rate box and its label, and the title names the family.
        Fenetre m12("bM12=1\r\n");
        QVERIFY(!Widget<QLineEdit>(m12, "Bauds1")->isVisible());
        QVERIFY(!Widget<QLabel>(m12, "Label5")->isVisible());
        QVERIFY(m12.w->windowTitle().startsWith("Sondalis(M12) "));
    }

    // The status strip's level bar: red on a clipped flight, amber on one 40 dB
    // below full scale, green at the simulator's usual level.
    void levelMeter() {
        Fenetre f;
        NiveauWidget* barre = Widget<NiveauWidget>(f, "Niveau");
        QCOMPARE(barre->Etat(), EtatNiveau::Aucun);
        struct Cas {
            double amplitude;
            EtatNiveau etat;
        } const cas[] = {{32767, EtatNiveau::Sature}, {327.67, EtatNiveau::Faible}, {8000, EtatNiveau::Correct}};
        for (const Cas& c : cas) {
            // The first buffer holds the first burst; the carrier alone is silence.
            const std::vector<std::int16_t> v = SignalVol(1, 0, c.amplitude);
            // One buffer of 22050 samples, 44100 bytes, the size the sound input hands over.
            f.w->station().BufferAudio(v.data(), 2 * 22050);
            QCOMPARE(barre->Etat(), c.etat);
            // More than 20 pixels in the state's colour shows the bar is actually painted in it.
            QVERIFY(Pixels(barre, NiveauWidget::Couleur(c.etat)) > 20);
            QVERIFY(Widget<QLabel>(f, "LbNiveau")->text().startsWith("Crête "));
        }
        // The last case, amplitude 8000, peaks at 20·log10(8000/32767), about -12.2 dBFS.
        QVERIFY(barre->CreteDbfs() > -13 && barre->CreteDbfs() < -10);
    }

    // Every menu and entry has a keyboard mnemonic, unique in its menu; Ctrl+Q closes.
    void mnemonicsAndQuit() {
        Fenetre f;
        std::vector<QMenu*> menus{nullptr};
        // Each mnemonic letter is lowered before the duplicate check, so "&A" and "&a" in one menu
        // clash.
        const auto verifier = [](const QList<QAction*>& actions) {
            QSet<QChar> lettres;
            for (QAction* a : actions) {
                if (a->isSeparator()) continue;
                const qsizetype i = a->text().indexOf(QRegularExpression("&[^&]"));
                QVERIFY2(i >= 0, qPrintable(a->text()));
                const QChar l = a->text()[i + 1].toLower();
                QVERIFY2(!lettres.contains(l), qPrintable(a->text()));
                lettres.insert(l);
            }
        };
        verifier(f.w->menuBar()->actions());
        // findChildren searches recursively, so submenus are checked too, each against its own
        // entries.
        for (QMenu* m : f.w->menuBar()->findChildren<QMenu*>()) verifier(m->actions());
        QAction* quitter = Widget<QAction>(f, "Quitter");
        QCOMPARE(quitter->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        // An application-wide shortcut also works while another window, such as the editor, has
        // focus.
        QCOMPARE(quitter->shortcutContext(), Qt::ApplicationShortcut);
        // The offscreen platform delivers no shortcut: the action is what the keys trigger.
        quitter->trigger();
        QTRY_VERIFY(!f.w->isVisible());
    }

    // Qt's own dialogs speak French.
    void standardDialogsInFrench() {
        // The translations must be loaded before the dialog is built, since it takes its texts at
        // construction.
        QVERIFY(ChargerTraductionsQt());
        QFileDialog d(nullptr, "Choisir");
        // The non-native dialog is made of Qt widgets, which can be searched for their texts.
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setFileMode(QFileDialog::ExistingFile);
        d.show();
        QStringList textes;
        for (QPushButton* b : d.findChildren<QPushButton*>()) textes << b->text();
        for (QLabel* l : d.findChildren<QLabel*>()) textes << l->text();
        const QString tout = textes.join('|');
        QVERIFY2(tout.contains("Ouvrir"), qPrintable(tout));
        QVERIFY2(tout.contains("Annuler"), qPrintable(tout));
        QVERIFY2(tout.contains("Voir dans"), qPrintable(tout));  // Qt's French for "Look in"
        d.close();
    }

    // The plots panel holds one point per decoded frame, for every family:
    // live, frame by frame; after an analysis, caught up; after being hidden,
    // caught up when shown again; emptied when a session starts.
    void flightPlots() {
        using C = CourbesVol::Courbe;
        struct Cas {
            const char* nom;
            Famille famille;
            const char* ini;
            // pile says whether the family's frames give a battery plot: here M10 and M20 do.
            bool pile;
        } const cas[] = {{"M10", Famille::M10, "", true}, {"M12", Famille::M12, "bM12=1\r\n", false},
                         {"iMet", Famille::Imet, "bImet=1\r\n", false}, {"M20", Famille::M20, "bM20=1\r\n", true}};
        // A second of quiet after the flight: the last buffer, handed over whole, holds its end.
        const auto vol = [](Famille famille, int n) {
            std::vector<std::int16_t> v = SignalVolFamille(famille, n);
            // 44100 zero samples, one second: Ecouter drops a trailing partial buffer, so the
            // padding lets the last frame's buffer go through whole.
            v.resize(v.size() + 44100, 0);
            return v;
        };
        for (const Cas& c : cas) {
            Fenetre f(c.ini);
            Station& s = f.w->station();
            CourbesVol& courbes = f.w->courbes();
            QVERIFY(Widget<QWidget>(f, "Courbes")->isVisible());
            // Starting a session empties the track and the plots, so the counts below come from
            // this flight alone.
            s.DemarrerEcoute();
            Ecouter(*f.w, vol(c.famille, 4));
            QVERIFY2(s.piste.Taille() == 4, c.nom);
            for (const C k : {C::Altitude, C::VitesseVerticale}) {
                QCOMPARE(courbes.NbPoints(k), 4);
                QVERIFY(courbes.Affichee(k));
            }
            QCOMPARE(courbes.NbPoints(C::Pile), c.pile ? 4 : 0);
            QCOMPARE(courbes.Affichee(C::Pile), c.pile);
            QVERIFY2(!courbes.Affichee(C::Temperature), c.nom);  // hidden-mode rows only
            const QLineSeries& serie = courbes.Serie(C::Altitude);
            // The simulated climb is 5 m/s, so points 0 and 3 differ by 15 m, and consecutive
            // points lie about one second apart.
            QCOMPARE(serie.at(3).y() - serie.at(0).y(), 15.0);  // 5 m/s for 3 s
            QVERIFY(serie.at(1).x() - serie.at(0).x() > 0.99 && serie.at(1).x() - serie.at(0).x() < 1.01);

            // Hidden from the menu: the plots wait, then catch up when shown again.
            Widget<QAction>(f, "AffCourbes")->trigger();
            QVERIFY(!s.options.AffCourbes);
            QVERIFY(!Widget<QWidget>(f, "Courbes")->isVisible());
            // A new session of 3 frames while hidden: the panel keeps the 4 old points until it is
            // shown again.
            s.DemarrerEcoute();
            Ecouter(*f.w, vol(c.famille, 3));
            QCOMPARE(courbes.NbPoints(C::Altitude), 4);
            Widget<QAction>(f, "AffCourbes")->trigger();
            QVERIFY(Widget<QWidget>(f, "Courbes")->isVisible());
            // When shown again the plots are rebuilt from the track, which now holds the 3 new
            // frames.
            QCOMPARE(courbes.NbPoints(C::Altitude), 3);
            QCOMPARE(courbes.NbPoints(C::VitesseVerticale), 3);

            // A WAV analysis: the plots follow when events run and end complete.
            const std::string wav = f.Chemin("vol.wav");
            // The analysis reads the file named in FichierWav; 5 frames give 5 points.
            EcrireWav(wav, SignalVolFamille(c.famille, 5));
            s.options.FichierWav = wav;
            QVERIFY(s.AnalyseFichierWav());
            QCOMPARE(s.piste.Taille(), std::size_t(5));
            QCOMPARE(courbes.NbPoints(C::Altitude), 5);
            QCOMPARE(courbes.NbPoints(C::Pile), c.pile ? 5 : 0);
            // The panel was switched back on, so the close saves AffCourbes=1.
            f.w->close();
            QVERIFY(Contenu(f.Ini()).contains("AffCourbes=1\r\n"));
        }
        // The hidden mode decodes the M10's temperature and humidity rows: their plots appear.
        Fenetre cache("bAlter=63185\r\n");
        // Two frames decoded in hidden mode give two temperature and two humidity points.
        Ecouter(*cache.w, SignalVol(2));
        QCOMPARE(cache.w->courbes().NbPoints(C::Temperature), 2);
        QCOMPARE(cache.w->courbes().NbPoints(C::Humidite), 2);
        QVERIFY(cache.w->courbes().Affichee(C::Humidite));
        // A new session empties them, and hides what the new track does not hold.
        cache.w->station().DemarrerEcoute();
        QCOMPARE(cache.w->courbes().NbPoints(C::Altitude), 0);
        QVERIFY(!cache.w->courbes().Affichee(C::Humidite));
        // Reduced display hides the panel with the list.
        Fenetre reduit("AffReduit=1\r\n");
        // The plots panel shares the reduced display's hiding with the list.
        QVERIFY(!Widget<QWidget>(reduit, "Courbes")->isVisible());
    }

    // Ctrl+wheel zooms about the mouse, Shift+wheel sets the gain, a double
    // click or "1:1" goes back to the plain view.
    void scopeZoomAndGain() {
        Fenetre f;
        OscilloWidget* o = Widget<OscilloWidget>(f, "Oscillo");
        TScope& scope = f.w->station().scope;
        // The scope draws 5 pixels per sample at zoom 1, so from position 100 the pixel x = 200
        // shows sample 140.
        scope.position = 100;
        const auto molette = [&](Qt::KeyboardModifiers m, int delta) {
            const QPointF p(200, 50);
            QWheelEvent e(p, o->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, m, Qt::NoScrollPhase, false);
            QApplication::sendEvent(o, &e);
        };
        // One notch (120) with Ctrl doubles the zoom; at 10 pixels per sample sample 140 stays at
        // x = 200 when the position becomes 140 − 20 = 120.
        molette(Qt::ControlModifier, 120);
        QCOMPARE(scope.zoom, 2.0);
        QCOMPARE(scope.position, 120);  // sample 140 stays under x = 200
        // Two notches with Shift double the gain twice, 1 to 4.
        molette(Qt::ShiftModifier, 240);
        QCOMPARE(scope.gain, 4.0);
        molette(Qt::NoModifier, 120);  // the plain wheel is not the scope's
        QCOMPARE(scope.zoom, 2.0);
        // A double click resets both zoom and gain.
        QTest::mouseDClick(o, Qt::LeftButton, Qt::NoModifier, QPoint(200, 50));
        QCOMPARE(scope.zoom, 1.0);
        QCOMPARE(scope.gain, 1.0);
        // A notch backwards with Shift halves the gain, 1 to 0.5.
        molette(Qt::ShiftModifier, -120);
        QCOMPARE(scope.gain, 0.5);
        Widget<QPushButton>(f, "VueNormale")->click();
        QCOMPARE(scope.gain, 1.0);
        // The time labels sit on the dark band, which no curve crosses.
        Ecouter(*f.w, SignalVol(2));
        // From the start of the record, gain 32 drives the curve far past the widget's height, so
        // any crossing of the top band would show as green.
        scope.DebClick();
        scope.gain = 32;
        const QImage image = o->grab().toImage();
        const QColor bande(48, 48, 56);
        // The top-right pixel of row 2 shows the band's colour, so the band spans the width.
        QVERIFY(image.pixelColor(o->width() - 1, 2) == bande);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < kBandeHaut; ++y) QVERIFY(image.pixelColor(x, y) != QColor(0, 255, 0));
    }

    void scopeButtonsAndReadout() {
        Fenetre f;
        Ecouter(*f.w, SignalVol(3));
        Station& s = f.w->station();
        // Three simulated frames, at least two must pass the check for the readouts below to be
        // filled.
        QVERIFY(s.trames.NbTramesOk >= 2);
        // The measured bit rate has its own label, filled by good frames.
        const QString mesure = Widget<QLabel>(f, "LbBaudsMesure")->text();
        QVERIFY2(mesure.startsWith("Mesuré 480") && mesure.contains("  Moy 480"), qPrintable(mesure));
        QCOMPARE(Widget<QLabel>(f, "Label5")->text(), QString("Bauds="));
        // IndexAffiche is the slot the automatic view shows.
        const TTrame& shown = s.trames[s.trames.IndexAffiche];
        QCOMPARE(shown.Statut.str(), std::string("Crcok"));  // the automatic view shows the accepted frame
        QVERIFY(shown.EchFin > 0);
        QWidget* oscillo = &f.w->oscillo();
        const int W = oscillo->width();
        QCOMPARE(s.scope.largeur, W);

        const auto clic = [&](const char* bouton) { QTest::mouseClick(Widget<QPushButton>(f, bouton), Qt::LeftButton); };
        clic("Fin");
        // Fin places the frame's end sample at EchFin − W/10 and anchors the view there.
        QCOMPARE(s.scope.position, shown.EchFin - W / 10);
        QCOMPARE(int(s.scope.ancre), 1);
        clic("Deb");
        QCOMPARE(s.scope.position, 0);
        clic("Suiv");
        // Suiv moves by W/5; two Prec from there reach 0, the second one held at 0.
        QCOMPARE(s.scope.position, W / 5);
        clic("Prec");
        clic("Prec");  // from 0 nothing moves back
        QCOMPARE(s.scope.position, 0);

        Survoler(oscillo, QPoint(0, 50));
        // Hovering pixel 0 names sample 0 and its time, -1 ms.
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
        // The click lands at (5, 5), on the box's indicator, so the box toggles.
        QTest::mouseClick(Widget<QCheckBox>(f, "Scope_Trait"), Qt::LeftButton, {}, QPoint(5, 5));
        Station& s = f.w->station();
        QVERIFY(s.ScopeTrait);
        Ecouter(*f.w, SignalVol(2));
        // In raw display nothing is decoded and no sample is counted into the session, yet the
        // samples are still drawn.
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
        // Non-default values, so the click's reset to slot 0 and position 0 can be seen.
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
        // With ListeMax at 3, seven lines leave the four newest in the list.
        for (int i = 0; i < 7; ++i) s.AjouterLigne("ligne " + std::to_string(i));
        QStringList textes;
        for (int i = 0; i < liste->count(); ++i) textes << liste->item(i)->text();
        QCOMPARE(textes, (QStringList{"ligne 3", "ligne 4", "ligne 5", "ligne 6"}));
        // Starting a new recording empties the list.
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
        // The file shown holds the settings in force: the saved keys were written first.
        QVERIFY(e.Memo1()->toPlainText().startsWith("[Option]\nCorAltitude=48\nVersion="));
        // The edit uses plain line feeds; the file is written with \r\n, and closing reloads it,
        // switching to M12.
        e.Memo1()->setPlainText("[Option]\nCorAltitude=12\nbM12=1\nHeight=520\n");
        e.close();

        QCOMPARE(Contenu(f.Ini()), QString("[Option]\r\nCorAltitude=12\r\nbM12=1\r\nHeight=520\r\n"));
        Station& s = f.w->station();
        QCOMPARE(s.options.CorAltitude, 12);
        QCOMPARE(Texte(Widget<QAction>(f, "Correctionaltitude")), QString("Correction altitude = 12m"));
        QVERIFY(f.w->windowTitle().startsWith("Sondalis(M12) "));
        QVERIFY(!Widget<QLineEdit>(f, "Bauds1")->isVisible());
    }

    // What the menus changed is written before the editor shows the file, so
    // closing the editor keeps it, and the next close of the window saves it.
    void menuChangesSurviveTheEditor() {
        // The hidden mode makes AffTramErr visible and so usable.
        Fenetre f("bAlter=63185\r\n");
        Station& s = f.w->station();
        // The answers go, in order, to the altitude box and to the display list box.
        f.journal->reponses = {"31", "4 5"};
        Widget<QAction>(f, "Correctionaltitude")->trigger();
        Widget<QAction>(f, "ListeAffichage")->trigger();
        Widget<QAction>(f, "AffTramErr")->trigger();
        Widget<QAction>(f, "AffAutomScope")->trigger();
        // Set directly, with no dialog, to check the editor shows it too.
        s.options.FichierWav = "/donnees/vol.wav";
        f.w->Commande("EditerOptions");
        const QString montre = f.w->editeur().Memo1()->toPlainText();
        for (const char* cle : {"CorAltitude=31", "ListAff=4 5", "AffTramErr=1", "AffAutomScope=0", "FichierWav=/donnees/vol.wav"})
            QVERIFY2(montre.contains(cle), cle);
        // Closing the editor reloads the file, which holds the menu changes, so they stay in
        // force.
        f.w->editeur().close();
        QCOMPARE(s.options.CorAltitude, 31);
        QCOMPARE(s.options.ListAff, std::string("4 5"));
        QVERIFY(s.options.AffTramErr);
        QVERIFY(!s.options.AffAutomScope);
        QVERIFY(Widget<QAction>(f, "AffTramErr")->isChecked());
        QCOMPARE(Texte(Widget<QAction>(f, "Correctionaltitude")), QString("Correction altitude = 31m"));
        f.w->close();
        const QString ecrit = Contenu(f.Ini());
        QVERIFY(ecrit.contains("CorAltitude=31\r\n") && ecrit.contains("ListAff=4 5\r\n"));
    }

    // Whatever geometry the file holds, the window is wholly on the screen at
    // start, and a reload by the editor does not move it.
    void windowStaysOnScreen() {
        // The geometries: in range, far off to the top left, far too large, and too small.
        const char* geometries[] = {
            "Left=600\r\nTop=600\r\nWidth=600\r\nHeight=600\r\n",
            "Left=-4000\r\nTop=-4000\r\nWidth=300\r\nHeight=200\r\n",
            "Left=90000\r\nTop=90000\r\nWidth=90000\r\nHeight=90000\r\n",
            "Left=10\r\nTop=10\r\nWidth=1\r\nHeight=1\r\n",
        };
        for (const char* g : geometries) {
            Fenetre f(g);
            // availableGeometry leaves out the screen's reserved areas; frameGeometry includes the
            // window's frame.
            const QRect ecran = f.w->screen()->availableGeometry();
            QVERIFY2(ecran.contains(f.w->frameGeometry()), g);
            // The window is moved and sized to a known spot first, so a reload that moved it would
            // show.
            f.w->move(ecran.left() + 5, ecran.top() + 7);
            f.w->resize(std::min(400, ecran.width() - 10), std::min(300, ecran.height() - 10));
            const QRect avant = f.w->geometry();
            f.w->Commande("EditerOptions");
            // The editor's text holds only the odd geometry; the reload must leave the window
            // where it is.
            f.w->editeur().Memo1()->setPlainText(QString("[Option]\n") + g);
            f.w->editeur().close();
            QCOMPARE(f.w->geometry(), avant);
            QVERIFY2(ecran.contains(f.w->frameGeometry()), g);
        }
    }

    void helpIsShownReadOnly() {
        Fenetre f;
        const QString aide = Contenu(f.w->FichierAide());
        QVERIFY(aide.contains("Start Ecoute"));
        // Help asked while the options are being edited: the edit is kept and applied first.
        Widget<QAction>(f, "EditerOptions")->trigger();
        f.w->editeur().Memo1()->setPlainText("[Option]\nCorAltitude=7\n");
        // Opening help while editing applies the edited text first, so CorAltitude becomes 7.
        Widget<QAction>(f, "Aide1")->trigger();
        QCOMPARE(f.w->station().options.CorAltitude, 7);

        EditIni& e = f.w->editeur();
        QCOMPARE(e.windowTitle(), QString("Aide"));
        QVERIFY(!e.Editable());
        // The help file's \r\n endings are shown as plain line feeds.
        QCOMPARE(e.Memo1()->toPlainText(), QString(aide).replace("\r\n", "\n"));
        // Text typed in the read-only help view changes neither the help file nor the options.
        e.Memo1()->setPlainText("rien");
        e.close();
        QCOMPARE(Contenu(f.w->FichierAide()), aide);
        QCOMPARE(f.w->station().options.CorAltitude, 7);
    }

    void closingWritesTheSavedKeys() {
        // The file holds a comment, bAlter, CorAltitude and a second section, all of which must
        // survive the save.
        Fenetre f("; garde ce commentaire\r\nbAlter=5\r\nCorAltitude=30\r\n[Autre]\r\nx=1\r\n");
        const int cadre = f.w->frameGeometry().width() - f.w->width();  // the window's frame is on the screen too
        QVERIFY(f.w->close());
        std::map<QString, QString> ecrites;
        QString section;
        QStringList autres;
        // Lines with '=' in [Option] that are not comments are collected as keys; headers,
        // comments and the other section's lines go, in order, to autres.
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
                               "SelectEntreeSon", "Bauds", "CorAltitude", "AffCourbes", "DemodSensible"};
        for (const QString& c : cles) QVERIFY2(ecrites.count(c), qPrintable(c));
        // The twenty-two saved keys plus bAlter, kept from the file, make 23.
        QCOMPARE(ecrites.size(), std::size_t(23));  // the twenty-two and bAlter, left as it was
        QCOMPARE(ecrites["bAlter"], QString("5"));
        // The comment stays under its header and the other section is kept whole.
        QCOMPARE(autres, (QStringList{"[Option]", "; garde ce commentaire", "[Autre]", "x=1"}));
        QCOMPARE(ecrites["Version"], QString("V89 17 avril 2017"));
        QCOMPARE(ecrites["CorAltitude"], QString("30"));
        QCOMPARE(ecrites["AffAutomScope"], QString("1"));
        QCOMPARE(ecrites["SelectEntreeSon"], QString("0"));
        // Placed at the left edge and as wide as the screen at start.
        const QRect ecran = f.w->screen()->availableGeometry();
        // With no geometry in the file the window starts at the screen's left edge; the saved
        // width plus the frame fills the screen.
        QCOMPARE(ecrites["Left"].toInt(), ecran.left());
        QCOMPARE(ecrites["Width"].toInt() + cadre, ecran.width());
    }

    void startWithoutAnyInputSaysSo() {
        Fenetre f;
        // A single entry in the input box: starting must fail with one error dialog and leave the
        // window idle.
        QCOMPARE(Widget<QComboBox>(f, "SelectEntreeSon")->count(), 1);
        Widget<QAction>(f, "StartEcoute")->trigger();
        QCOMPARE(f.journal->erreurs.size(), std::size_t(1));
        // rfind from position 0 is a starts-with test.
        QVERIFY(f.journal->erreurs[0].rfind("Aucune entrée son n'a pu être ouverte", 0) == 0);
        QVERIFY(Widget<QAction>(f, "StartEcoute")->isEnabled());
        QVERIFY(!Widget<QAction>(f, "StartEcoute")->isChecked());
        QVERIFY(!Widget<QAction>(f, "Stop")->isEnabled());
        QVERIFY(Widget<QComboBox>(f, "SelectEntreeSon")->isEnabled());
    }

    // The menu's analysis and the command-line tool print the same lines for one file.
    void wavAnalysisMatchesTheCommandLine() {
        // ListeMax is raised so no line is trimmed before comparing with the tool.
        Fenetre f("ListeMax=1000\r\n");
        const std::string wav = f.Chemin("vol.wav");
        EcrireWav(wav, SignalVol(5));
        // The scripted file dialog answers with the written file, and the command analyses it into
        // the list.
        f.journal->fichier = wav;
        f.w->Commande("SelectionnerWav");

        QProcess cli;
        // Giving the tool the window's configuration makes both run on the same options.
        cli.start(SONDALIS_CLI, {"analyse", QString::fromStdString(wav), "--config", QString::fromStdString(f.Ini())});
        QVERIFY(cli.waitForFinished(60000));
        QStringList attendues = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(attendues.size() > 5);
        // The tool's last line is its summary; only the part before "TCalcul" is compared with the
        // frame label.
        const QString resume = attendues.takeLast();

        QListWidget* liste = Widget<QListWidget>(f, "ListBox1");
        QStringList lignes;
        for (int i = 0; i < liste->count(); ++i) lignes << liste->item(i)->text();
        QCOMPARE(lignes, attendues);
        const QString lbTrame = Widget<QLabel>(f, "LbTrame")->text();
        QVERIFY(lbTrame.startsWith(" NbOk =100 %"));
        QCOMPARE(lbTrame.section("TCalcul", 0, 0), resume.section("TCalcul", 0, 0));
        // After the analysis the progress bar is hidden, no busy cursor is left and listening can
        // start.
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
            // A zero-delay timer fires when the event loop next turns, which happens while the
            // analysis runs; the gesture is copied into the lambda.
            QTimer::singleShot(0, f.w.get(), [&f, g] {
                if (g == "Stop") f.w->Commande("Stop");
                else f.w->close();
            });
            f.w->Commande("AnalyseFichierWav");
            Station& s = f.w->station();
            // Of the 20 frames, at most 2 decoded shows the analysis ended early.
            QVERIFY2(s.trames.NbTrames <= 2, geste);
            QVERIFY(!f.w->AnalyseEnCours());
            QVERIFY(Widget<QAction>(f, "StartEcoute")->isEnabled());
            if (g == "close") {
                QTRY_VERIFY(!f.w->isVisible());
                // Closing mid-analysis still saves the configuration.
                QVERIFY(Contenu(f.Ini()).contains("Version=V89 17 avril 2017"));
            }
        }
    }

private:
    std::unique_ptr<Fenetre> normale, cachee;
};

QTEST_MAIN(SondalisMainTest)
#include "SondalisMainTest.moc"
