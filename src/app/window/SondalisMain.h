// SPDX-License-Identifier: GPL-3.0-or-later
// The station's main window: a switchboard between the widgets and the
// station. It lays the widgets out, mirrors the station's state (message
// list, labels, menus, caption, oscilloscope) and turns what the user does
// into calls to the station. Everything that decides something is in the core.
//
//   Panel1   Label1 / LbTrame                       status lines
//   Panel3   Scope_Trait, Label5 + Bauds1 + LbBaudsMesure, SelectEntreeSon, LbTypeSonde
//   ListBox1                                        message list
//   Courbes                                         flight plots (below the list, a splitter between)
//   Panel2   Deb / Prec / Suiv / Fin + Oscillo     oscilloscope
//   status   progress, input level (LbNiveau, Niveau)
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>

#include <memory>
#include <string>

#include "app/BoiteBauds.h"
#include "app/ScopeGeometry.h"
#include "app/Station.h"
#include "util/ViewPort.h"
#include "app/window/Dialogues.h"
#include "platform/DatagramPortQt.h"
#include "platform/FtpCurl.h"
#include "platform/SerialPortQt.h"
#include "platform/SondeMonitorDBus.h"
#include "platform/audio/CaptureAudio.h"
#include "util/Clock.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QSplitter;
class QTimer;

namespace sondalis {

class BarreMenus;
class CourbesVol;
class EditIni;
class NiveauWidget;
class OscilloWidget;

class SondalisMain final : public QMainWindow, public ViewPort {
    Q_OBJECT
public:
    struct Parametres {
        std::string dossierConfig;  // where Sondalis.ina is; empty: the working directory at first show
        std::string dossierAide;    // where SondalisAide.txt is; empty: the executable's directory
        std::unique_ptr<Dialogues> dialogues;  // null: the real dialogs
    };

    explicit SondalisMain(Parametres parametres = {});
    ~SondalisMain() override;

    Station& station() { return *station_; }
    CaptureAudio& capture() { return capture_; }
    EditIni& editeur() { return *editeur_; }
    OscilloWidget& oscillo() { return *oscillo_; }
    CourbesVol& courbes() { return *courbes_; }

    // A menu entry chosen by the user.
    void Commande(const std::string& nom);
    // The window's own commands.
    void StartEcouteClick();
    void StopClick();
    void EditerOptionsClick();
    void Aide1Click();

    bool AnalyseEnCours() const { return analyseEnCours_; }
    // The help file shown by "Aide".
    std::string FichierAide() const;

    // ---- ViewPort
    void LigneAjoutee(const std::string& text) override;
    void ListeModifiee() override;
    void LabelModifie(Label which, const std::string& text) override;
    void Redessiner() override;
    void NiveauModifie() override;
    void PisteModifiee() override;
    void AffichageCourbes(bool affiche) override;
    void TraiterEvenements() override;
    void AttendreEvenements(int ms) override;
    void StopDemande() override;
    void MenusModifies() override;
    void TitreModifie(const std::string& caption) override;
    void AffichageReduit(bool reduit) override;
    void MasquerPanneaux() override;
    void OuvrirPage(const std::string& url) override;
    void Sablier(bool busy) override;
    void Progression(std::int64_t done, std::int64_t total) override;
    void MessageBox(const std::string& text) override;
    bool Question(const std::string& title, const std::string& text) override;
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& value) override;
    std::optional<std::string> OpenFileDialog(const std::string& filter, const std::string& current) override;
    std::optional<std::string> SaveFileDialog(const std::string& filter, const std::string& directory,
                                              const std::string& fileName) override;
    void Erreur(const std::string& text) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Construire();
    // Controls and geometry that the configuration sets. At the first show the
    // window goes to the left edge of the screen, as wide as the screen.
    void AppliquerOptionsFenetre(bool premierAffichage);
    // Places the window from the stored geometry, wholly on a screen.
    void AppliquerGeometrie(bool bordGauche);
    // The saved keys from the current state, the window's place included.
    void EnregistrerOptions();
    void ChoisirEntreeSon(int index);
    DessinScope Dessin(int largeur, int hauteur);

    Parametres parametres_;
    SystemClock clock_;
    SerialPortQt serie_;
    DatagramPortQt reseau_;
    SondeMonitorDBus sondeMonitor_;
    FtpCurl ftp_;
    CaptureAudio capture_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<BarreMenus> barre_;

    QFrame* panel1_ = nullptr;
    QFrame* panel2_ = nullptr;
    QFrame* panel3_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* lbTrame_ = nullptr;
    QLabel* label5_ = nullptr;
    QLabel* lbTypeSonde_ = nullptr;
    QLabel* lbBaudsMesure_ = nullptr;
    QLabel* lbNiveau_ = nullptr;
    NiveauWidget* niveau_ = nullptr;
    BoiteBauds boiteBauds_;
    void MarquerBauds();
    QCheckBox* scopeTrait_ = nullptr;
    QLineEdit* bauds1_ = nullptr;
    QComboBox* selectEntreeSon_ = nullptr;
    QListWidget* listBox1_ = nullptr;
    QSplitter* separateur_ = nullptr;
    CourbesVol* courbes_ = nullptr;
    OscilloWidget* oscillo_ = nullptr;
    QProgressBar* progression_ = nullptr;
    EditIni* editeur_ = nullptr;
    QTimer* timer1_ = nullptr;
    QTimer* timer2_ = nullptr;

    bool montre_ = false;            // the first show has loaded the configuration
    bool analyseEnCours_ = false;
    // Events are run at most every few tens of milliseconds during an analysis:
    // the list, the progress and the oscilloscope still follow, and a file is
    // not held up by a repaint per frame.
    QElapsedTimer dernierePompe_;
    bool PompeDue();
    // During an analysis the list and the labels are brought up to date when
    // events run, not at every line: a file's hundreds of frames a second would
    // otherwise spend most of their time laying out text.
    bool listeEnRetard_ = false;
    bool labelsEnRetard_ = false;
    // The plots follow the track when events run during an analysis, and
    // catch up when they are shown again after being hidden.
    bool courbesEnRetard_ = false;
    void AfficherCourbes();
    void AfficherListe();
    void AfficherLabels();
    void Rattraper();
    bool fermetureDemandee_ = false;  // close asked during an analysis: closes when it ends
    int xEnfonce_ = 0;
};

}  // namespace sondalis
