// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/SondalisMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <clocale>
#include <exception>

#include "app/BoiteBauds.h"
#include "app/MenuModel.h"
#include "app/Placement.h"
#include "app/ScopeGeometry.h"
#include "app/window/BarreMenus.h"
#include "app/window/CourbesVol.h"
#include "app/window/EditIni.h"
#include "app/window/NiveauWidget.h"
#include "app/window/OscilloWidget.h"
#include "platform/AttenteEvenements.h"

namespace sondalis {

namespace {

QString VersQString(const std::string& s) { return QString::fromStdString(s); }

QFrame* Panneau(const char* nom, int hauteur, QWidget* parent) {
    auto* p = new QFrame(parent);
    p->setObjectName(nom);
    p->setFrameShape(QFrame::StyledPanel);
    p->setFixedHeight(hauteur);
    return p;
}

// Courier New where it is installed, otherwise the system's fixed font.
QFont PoliceListe() {
    QFont f("Courier New");
    f.setStyleHint(QFont::TypeWriter);
    if (QFontInfo(f).family() != "Courier New") f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return f;
}

}  // namespace

SondalisMain::SondalisMain(Parametres parametres) : parametres_(std::move(parametres)) {
    if (!parametres_.dialogues) parametres_.dialogues = std::make_unique<DialoguesQt>();
    // QApplication takes the user's locale for the C library too; the station's
    // numbers are always written and read with "." as decimal point.
    std::setlocale(LC_NUMERIC, "C");
    setObjectName("Form1");
    resize(1036, 818);
    station_ = std::make_unique<Station>(*this, clock_);
    Construire();
    station_->SetComPort(&serie_);
    station_->SetReseau(&reseau_);
    station_->SetFournisseurSondeMonitor(&sondeMonitor_);
    station_->SetFtp(&ftp_);
    capture_.SetRecepteur([this](const std::int16_t* samples, std::int32_t bytes) {
        station_->BufferAudio(samples, bytes);
    });
    capture_.SetSurErreur([this](const std::string& texte) { station_->AjouterLigne("Entree son : " + texte); });
    capture_.SetSurReprise([this](const std::string& texte) { station_->AjouterLigne("Entree son : " + texte); });
    MenusModifies();
}

SondalisMain::~SondalisMain() {
    // The station goes first: nothing may reach it any more.
    capture_.SetRecepteur(nullptr);
    capture_.SetSurErreur(nullptr);
    capture_.SetSurReprise(nullptr);
    station_->SetComPort(nullptr);
    station_->SetReseau(nullptr);
    station_->SetFournisseurSondeMonitor(nullptr);
}

void SondalisMain::Construire() {
    auto* centre = new QWidget(this);
    auto* colonne = new QVBoxLayout(centre);
    colonne->setContentsMargins(0, 0, 0, 0);
    colonne->setSpacing(0);
    setCentralWidget(centre);

    // Status lines.
    panel1_ = Panneau("Panel1", 33, centre);
    auto* l1 = new QVBoxLayout(panel1_);
    l1->setContentsMargins(4, 0, 4, 0);
    l1->setSpacing(0);
    label1_ = new QLabel(panel1_);
    label1_->setObjectName("Label1");
    lbTrame_ = new QLabel(panel1_);
    lbTrame_->setObjectName("LbTrame");
    l1->addWidget(label1_);
    l1->addWidget(lbTrame_);
    colonne->addWidget(panel1_);

    // Controls.
    panel3_ = Panneau("Panel3", 32, centre);
    auto* l3 = new QHBoxLayout(panel3_);
    l3->setContentsMargins(4, 0, 4, 0);
    scopeTrait_ = new QCheckBox("Scope/traitement", panel3_);
    scopeTrait_->setObjectName("Scope_Trait");
    label5_ = new QLabel("Bauds=", panel3_);
    label5_->setObjectName("Label5");
    bauds1_ = new QLineEdit("4807.5", panel3_);
    bauds1_->setObjectName("Bauds1");
    bauds1_->setToolTip("4806 a 4808 normalement");
    bauds1_->setFixedWidth(80);
    // The measured rate has a label of its own: it is no part of what the box holds.
    lbBaudsMesure_ = new QLabel(panel3_);
    lbBaudsMesure_->setObjectName("LbBaudsMesure");
    lbBaudsMesure_->setFixedWidth(lbBaudsMesure_->fontMetrics().horizontalAdvance("Mesuré 4808.3  Moy 4808.0") + 8);
    selectEntreeSon_ = new QComboBox(panel3_);
    selectEntreeSon_->setObjectName("SelectEntreeSon");
    selectEntreeSon_->setMinimumWidth(200);
    for (const std::string& nom : CaptureAudio::NomsEntrees()) selectEntreeSon_->addItem(VersQString(nom));
    selectEntreeSon_->setCurrentIndex(0);
    lbTypeSonde_ = new QLabel("TypeSonde", panel3_);
    lbTypeSonde_->setObjectName("LbTypeSonde");
    l3->addWidget(scopeTrait_);
    l3->addSpacing(12);
    l3->addWidget(label5_);
    l3->addWidget(bauds1_);
    l3->addSpacing(6);
    l3->addWidget(lbBaudsMesure_);
    l3->addSpacing(12);
    l3->addWidget(selectEntreeSon_);
    l3->addSpacing(12);
    l3->addWidget(lbTypeSonde_);
    l3->addStretch(1);
    colonne->addWidget(panel3_);

    // Message list.
    listBox1_ = new QListWidget(centre);
    listBox1_->setObjectName("ListBox1");
    listBox1_->setFont(PoliceListe());
    listBox1_->setToolTip("variables");
    listBox1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Flight plots below the list; the user moves the line between them.
    courbes_ = new CourbesVol(station_->piste, centre);
    courbes_->setObjectName("Courbes");
    separateur_ = new QSplitter(Qt::Vertical, centre);
    separateur_->setObjectName("Separateur");
    separateur_->setChildrenCollapsible(false);
    separateur_->addWidget(listBox1_);
    separateur_->addWidget(courbes_);
    separateur_->setStretchFactor(0, 3);
    separateur_->setStretchFactor(1, 2);
    colonne->addWidget(separateur_, 1);

    // Oscilloscope.
    panel2_ = Panneau("Panel2", 293, centre);
    auto* l2 = new QHBoxLayout(panel2_);
    l2->setContentsMargins(2, 2, 2, 2);
    l2->setSpacing(2);
    auto* boutons = new QVBoxLayout;
    boutons->setSpacing(2);
    oscillo_ = new OscilloWidget(panel2_);
    oscillo_->setObjectName("Oscillo");
    for (const char* nom : {"Deb", "Prec", "Suiv", "Fin"}) {
        auto* b = new QPushButton(nom, panel2_);
        b->setObjectName(nom);
        b->setFixedWidth(48);
        boutons->addWidget(b);
        const std::string n = nom;
        connect(b, &QPushButton::clicked, this, [this, n] {
            TScope& s = station_->scope;
            const std::int32_t echFin = station_->trames[station_->trames.IndexAffiche].EchFin;
            if (n == "Deb") s.DebClick();
            else if (n == "Fin") s.FinClick(echFin);
            else if (n == "Suiv") s.SuivClick(echFin);
            else s.PrecClick();
            oscillo_->update();
        });
    }
    // Back to the plain view (gain 1, 5 pixels a sample), as a double click does.
    auto* normale = new QPushButton("1:1", panel2_);
    normale->setObjectName("VueNormale");
    normale->setFixedWidth(48);
    normale->setToolTip("Vue normale (Ctrl+molette : zoom, Maj+molette : gain)");
    connect(normale, &QPushButton::clicked, this, [this] {
        VueNormaleScope(station_->scope);
        oscillo_->update();
    });
    boutons->addWidget(normale);
    boutons->addStretch(1);
    l2->addLayout(boutons);
    l2->addWidget(oscillo_, 1);
    colonne->addWidget(panel2_);
    // In reduced display the status lines stay at the top.
    colonne->addStretch(0);

    progression_ = new QProgressBar(this);
    progression_->setObjectName("Progression");
    progression_->setRange(0, 100);
    progression_->setMaximumWidth(240);
    progression_->setFormat("Analyse %p %");
    progression_->hide();
    statusBar()->addPermanentWidget(progression_);
    lbNiveau_ = new QLabel(this);
    lbNiveau_->setObjectName("LbNiveau");
    lbNiveau_->setMinimumWidth(190);
    niveau_ = new NiveauWidget(this);
    niveau_->setObjectName("Niveau");
    niveau_->setFixedWidth(180);
    statusBar()->addPermanentWidget(lbNiveau_);
    statusBar()->addPermanentWidget(niveau_);

    auto* quitter = new QAction("Quitter", this);
    quitter->setObjectName("Quitter");
    quitter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitter->setShortcutContext(Qt::ApplicationShortcut);
    connect(quitter, &QAction::triggered, this, &QWidget::close);
    addAction(quitter);

    barre_ = std::make_unique<BarreMenus>(menuBar(), [this](const std::string& nom) { Commande(nom); });

    editeur_ = new EditIni(this);
    editeur_->SurErreur = [this](const std::string& texte) { Erreur(texte); };

    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    timer1_->setInterval(100);
    connect(timer1_, &QTimer::timeout, this, [this] { station_->Timer1Timer(); });
    timer2_ = new QTimer(this);
    timer2_->setObjectName("Timer2");
    timer2_->setInterval(100);
    connect(timer2_, &QTimer::timeout, this, [this] {
        if (station_->Timer2Actif) station_->Timer2Timer();
    });

    // Widgets to station.
    oscillo_->SetSource([this](int w, int h) { return Dessin(w, h); });
    connect(oscillo_, &OscilloWidget::redimensionne, this, [this](int w, int h) {
        station_->scope.largeur = w;
        station_->scope.hauteur = h;
    });
    connect(oscillo_, &OscilloWidget::sourisEnfoncee, this, [this](int x) { xEnfonce_ = x; });
    connect(oscillo_, &OscilloWidget::zoom, this, [this](int x, int crans) {
        if (ZoomerScope(station_->scope, x, crans)) oscillo_->update();
    });
    connect(oscillo_, &OscilloWidget::gain, this, [this](int crans) {
        if (GainScope(station_->scope, crans)) oscillo_->update();
    });
    connect(oscillo_, &OscilloWidget::doubleClic, this, [this] {
        VueNormaleScope(station_->scope);
        oscillo_->update();
    });
    connect(oscillo_, &OscilloWidget::sourisDeplacee, this, [this](int x) {
        if (!station_->ScopeTrait)
            station_->SetLabel(Label::Label1, LectureSouris(station_->scope, x, station_->session.sampleRate));
    });
    connect(oscillo_, &OscilloWidget::sourisRelachee, this, [this](int x) {
        GlisserScope(station_->scope, xEnfonce_, x);
        oscillo_->update();
    });
    connect(scopeTrait_, &QCheckBox::toggled, this, [this](bool on) {
        station_->ScopeTrait = on;
        oscillo_->update();
    });
    connect(bauds1_, &QLineEdit::textEdited, this, [this](const QString& t) {
        boiteBauds_.Changer(*station_, t.toStdString());
        MarquerBauds();
    });
    connect(selectEntreeSon_, &QComboBox::activated, this, [this](int index) { ChoisirEntreeSon(index); });
    connect(listBox1_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) station_->ListBox1Click(listBox1_->item(row)->text().toStdString());
    });
    connect(listBox1_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { station_->ListBox1Click(item->text().toStdString()); });
}

DessinScope SondalisMain::Dessin(int largeur, int hauteur) {
    Station& s = *station_;
    s.scope.largeur = largeur;
    s.scope.hauteur = hauteur;
    // The raw display of the last live buffer replaces the frame view.
    if (s.ScopeTrait) return DessinerTamponBrut(s.TampAudio().data(), s.NbTampAudio, largeur, hauteur);
    // An M12 slot traces its decision level, in sample units.
    return DessinerScope(s.scope, s.trames[s.trames.IndexAffiche], s.session.sampleRate, s.options.HiddenMode(),
                         s.FamilleSession().traceEnEchantillons);
}

std::string SondalisMain::FichierAide() const {
    if (!parametres_.dossierAide.empty())
        return QDir(VersQString(parametres_.dossierAide)).filePath("SondalisAide.txt").toStdString();
    // Beside the executable in the build folder; share/sondalis once installed.
    const QDir exe(QCoreApplication::applicationDirPath());
    QString chemin = exe.filePath("SondalisAide.txt");
#ifdef SONDALIS_AIDE_RELATIF
    if (!QFileInfo::exists(chemin)) {
        const QString installe = QDir::cleanPath(exe.filePath(SONDALIS_AIDE_RELATIF "/SondalisAide.txt"));
        if (QFileInfo::exists(installe)) chemin = installe;
    }
#endif
    return chemin.toStdString();
}

// ---------------------------------------------------------------- show, close

void SondalisMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (montre_) return;
    montre_ = true;
    const std::string dossier =
        parametres_.dossierConfig.empty() ? QDir::currentPath().toStdString() : parametres_.dossierConfig;
    try {
        station_->FormShow(ConfigFileNameFor(dossier));
    } catch (const std::exception& e) {
        Erreur(e.what());
    }
    AppliquerOptionsFenetre(true);
    // Once laid out at its place, the list and the plots share their room
    // about evenly: the plots need some height for their scales to be read.
    QTimer::singleShot(0, this, [this] {
        const int h = separateur_->height();
        separateur_->setSizes({h * 9 / 20, h - h * 9 / 20});
    });
    timer1_->start();
    timer2_->start();
}

void SondalisMain::AppliquerOptionsFenetre(bool premierAffichage) {
    const Options& o = station_->options;
    {
        const QSignalBlocker b(bauds1_);
        bauds1_->setText(VersQString(o.Bauds));
        boiteBauds_.Reinitialiser();
        MarquerBauds();
    }
    if (!capture_.Ouvert()) {
        const int index = o.SelectEntreeSon >= 0 && o.SelectEntreeSon < selectEntreeSon_->count() ? o.SelectEntreeSon : 0;
        selectEntreeSon_->setCurrentIndex(index);
        ChoisirEntreeSon(index);
    }

    // The stored geometry is applied when the window is shown, not when the
    // options editor reloads the file: the window stays where the user put it.
    if (premierAffichage) AppliquerGeometrie(true);
    MenusModifies();
}

void SondalisMain::AppliquerGeometrie(bool bordGauche) {
    const Options& o = station_->options;
    Rectangle voulu{o.Left, o.Top, o.Width, o.Height};
    // At start the window goes to the left edge, as wide as the screen.
    QScreen* s = QGuiApplication::screenAt(QPoint(o.Left, o.Top));
    if (!s) s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect e = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    if (bordGauche) {
        voulu.gauche = e.left();
        voulu.largeur = e.width();
    }
    // The frame the window system draws around the window is on the screen too.
    const QRect cadre = frameGeometry();
    const int bordL = std::max(0, cadre.width() - width());
    const int bordH = std::max(0, cadre.height() - height());
    voulu.largeur += bordL;
    voulu.hauteur += bordH;
    const Rectangle r = PlacerDansEcran(voulu, Rectangle{e.left(), e.top(), e.width(), e.height()});
    if (isMaximized() || isMinimized()) showNormal();
    move(r.gauche, r.haut);
    resize(r.largeur - bordL, r.hauteur - bordH);
}

void SondalisMain::ChoisirEntreeSon(int index) {
    std::string erreur;
    if (!capture_.SetDeviceId(index - 1, erreur)) Erreur(erreur);
}

void SondalisMain::closeEvent(QCloseEvent* event) {
    if (analyseEnCours_) {
        // The analysis stops at its next sample and the window closes after it.
        station_->session.ArretDemande = 1;
        fermetureDemandee_ = true;
        event->ignore();
        return;
    }
    // Text typed in the options editor is written and read back before the window's settings are saved.
    if (editeur_->isVisible() && editeur_->Editable()) editeur_->close();
    editeur_->hide();
    capture_.Fermer();
    timer1_->stop();
    timer2_->stop();
    // The upload under way ends, then QUIT, each bounded by the FTP time limit.
    if (!station_->site.ConnectNeeded) station_->siteWeb.DisconnectSite();
    station_->siteWeb.Fermer(kDelaiFtpMs);

    EnregistrerOptions();
    event->accept();
}

// ---------------------------------------------------------------- commands

void SondalisMain::Commande(const std::string& nom) {
    if (ExecuterMenu(*station_, nom) != ResultatMenu::Fenetre) {
        MenusModifies();
        return;
    }
    if (nom == "StartEcoute") StartEcouteClick();
    else if (nom == "Stop") StopClick();
    else if (nom == "EditerOptions") EditerOptionsClick();
    else if (nom == "Aide1") Aide1Click();
    MenusModifies();
}

void SondalisMain::StartEcouteClick() {
    if (capture_.Ouvert()) return;
    panel2_->show();
    panel3_->show();
    try {
        if (!station_->PreparerEcoute()) return;  // busy: the station said why
    } catch (const std::exception& e) {
        // The log file could not be created: nothing starts.
        station_->ArreterEcoute();
        Erreur(e.what());
        return;
    }
    std::string erreur;
    if (!capture_.Ouvrir(erreur)) {
        station_->ArreterEcoute();
        Erreur("Aucune entrée son n'a pu être ouverte : " + erreur);
        return;
    }
    selectEntreeSon_->setEnabled(false);
    station_->DemarrerEcoute();
}

void SondalisMain::StopClick() {
    // During a WAV analysis Stop ends the analysis.
    if (analyseEnCours_) station_->session.ArretDemande = 1;
    capture_.Fermer();
    selectEntreeSon_->setEnabled(true);
    station_->ArreterEcoute();
}

void SondalisMain::EnregistrerOptions() {
    Options& o = station_->options;
    const QRect g = (isMaximized() || isMinimized()) ? normalGeometry() : QRect(pos(), size());
    o.Left = g.x();
    o.Top = g.y();
    o.Width = g.width();
    o.Height = g.height();
    o.SelectEntreeSon = selectEntreeSon_->currentIndex();
    station_->SaveOptions();
}

void SondalisMain::EditerOptionsClick() {
    // Text already being edited is written and applied first.
    if (editeur_->isVisible() && editeur_->Editable()) editeur_->close();
    // The file gets what is in force (menu choices, chosen files, the window's
    // place) before it is shown: its reload at close then loses nothing.
    EnregistrerOptions();
    editeur_->ReloadOnClose = true;
    editeur_->Ouvrir(station_->ConfigFileName, "Edition des parametres", true, [this] {
        station_->LoadOptions();
        AppliquerOptionsFenetre(false);
    });
}

void SondalisMain::Aide1Click() { editeur_->Ouvrir(FichierAide(), "Aide", false); }

// ---------------------------------------------------------------- view port

void SondalisMain::LigneAjoutee(const std::string&) {}

void SondalisMain::ListeModifiee() {
    if (analyseEnCours_) {
        listeEnRetard_ = true;
        return;
    }
    AfficherListe();
}

void SondalisMain::AfficherListe() {
    listeEnRetard_ = false;
    const auto& lignes = station_->messages.lignes;
    const QSignalBlocker b(listBox1_);
    const int n = listBox1_->count();
    const int m = static_cast<int>(lignes.size());
    // Usually the newest lines were added at the end and the oldest dropped at the top.
    int retirees = -1;
    for (int k = std::max(0, n - m); k <= n && retirees < 0; ++k) {
        const int communes = n - k;
        if (communes == 0 ||
            (listBox1_->item(k)->text() == VersQString(lignes[0]) &&
             listBox1_->item(n - 1)->text() == VersQString(lignes[static_cast<std::size_t>(communes - 1)])))
            retirees = k;
    }
    for (int i = 0; i < retirees; ++i) delete listBox1_->takeItem(0);
    for (int i = n - retirees; i < m; ++i) listBox1_->addItem(VersQString(lignes[static_cast<std::size_t>(i)]));
    if (listBox1_->currentRow() < 0) listBox1_->scrollToBottom();
}

void SondalisMain::LabelModifie(Label which, const std::string& text) {
    if (analyseEnCours_) {
        labelsEnRetard_ = true;
        return;
    }
    switch (which) {
        case Label::Label1: label1_->setText(VersQString(text)); break;
        case Label::LbTrame: lbTrame_->setText(VersQString(text)); break;
        case Label::Label5: lbBaudsMesure_->setText(VersQString(TexteBaudsMesure(*station_))); break;
        case Label::LbTypeSonde: lbTypeSonde_->setText(VersQString(text)); break;
    }
}

void SondalisMain::AfficherLabels() {
    labelsEnRetard_ = false;
    for (const Label l : {Label::Label1, Label::LbTrame, Label::Label5, Label::LbTypeSonde})
        LabelModifie(l, station_->LabelText(l));
}

void SondalisMain::Rattraper() {
    const bool enCours = analyseEnCours_;
    analyseEnCours_ = false;
    if (listeEnRetard_) AfficherListe();
    if (labelsEnRetard_) AfficherLabels();
    // The plots are drawn once the analysis is over: rescaling their axes at
    // every catch-up would cost the file more than its decoding.
    if (courbesEnRetard_ && !courbes_->isHidden() && !enCours) AfficherCourbes();
    analyseEnCours_ = enCours;
}

void SondalisMain::Redessiner() { oscillo_->update(); }

void SondalisMain::PisteModifiee() {
    // During an analysis and while the panel is hidden, the plots wait.
    if (analyseEnCours_ || courbes_->isHidden()) {
        courbesEnRetard_ = true;
        return;
    }
    AfficherCourbes();
}

void SondalisMain::AfficherCourbes() {
    courbesEnRetard_ = false;
    courbes_->Actualiser();
}

void SondalisMain::AffichageCourbes(bool affiche) {
    courbes_->setVisible(affiche && !station_->options.AffReduit);
    if (!courbes_->isHidden() && courbesEnRetard_) AfficherCourbes();
}

void SondalisMain::NiveauModifie() {
    const NiveauEntree& n = station_->niveau;
    niveau_->Afficher(n);
    QString texte;
    if (n.Etat() != EtatNiveau::Aucun) texte = QString::asprintf("Crête %.1f  Eff %.1f dBFS", n.CreteDbfs(), n.EfficaceDbfs());
    if (lbNiveau_->text() != texte) lbNiveau_->setText(texte);
}

void SondalisMain::MarquerBauds() {
    // A refused text stays in the box, framed in red, until one is accepted.
    bauds1_->setStyleSheet(boiteBauds_.Refusee() ? "QLineEdit { border: 2px solid #d01010; }" : QString());
    bauds1_->setProperty("refusee", boiteBauds_.Refusee());
}

bool SondalisMain::PompeDue() {
    constexpr qint64 kIntervalleMs = 40;
    if (dernierePompe_.isValid() && dernierePompe_.elapsed() < kIntervalleMs) return false;
    dernierePompe_.start();
    return true;
}

void SondalisMain::TraiterEvenements() {
    // Live frames come one a second: each one runs the events. An analysis
    // finds them much faster and runs the events only when they are due.
    if (analyseEnCours_ && !PompeDue()) return;
    Rattraper();
    QCoreApplication::processEvents();
}

// A receiver exchange waits for its answer in the event loop: the window
// stays alive and audio buffers keep coming (the station keeps them).
void SondalisMain::AttendreEvenements(int ms) { AttendreEvenementsQt(ms); }

void SondalisMain::StopDemande() { StopClick(); }

void SondalisMain::MenusModifies() {
    if (!barre_) return;
    barre_->Actualiser(EtatMenus(*station_));
    const bool m10 = Bauds1Visible(*station_);
    bauds1_->setVisible(m10);
    label5_->setVisible(m10);
}

void SondalisMain::TitreModifie(const std::string& caption) { setWindowTitle(VersQString(caption)); }

void SondalisMain::AffichageReduit(bool reduit) {
    listBox1_->setVisible(!reduit);
    separateur_->setVisible(!reduit);
    AffichageCourbes(station_->options.AffCourbes);
    panel2_->setVisible(!reduit);
    panel3_->setVisible(!reduit);
}

void SondalisMain::MasquerPanneaux() {
    panel2_->hide();
    panel3_->hide();
}

void SondalisMain::OuvrirPage(const std::string& url) {
    if (!parametres_.dialogues->OuvrirPage(url)) Erreur("Impossible d'ouvrir la page " + url);
}

void SondalisMain::Sablier(bool busy) {
    analyseEnCours_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        progression_->setValue(0);
        progression_->show();
        return;
    }
    Rattraper();
    QApplication::restoreOverrideCursor();
    progression_->hide();
    if (fermetureDemandee_) QTimer::singleShot(0, this, &QWidget::close);
}

void SondalisMain::Progression(std::int64_t done, std::int64_t total) {
    if (total <= 0) return;
    // Long files with no frame in them still show their progress, when events
    // are due: the bar repaints the window at once whenever its value changes.
    if (!PompeDue()) return;
    progression_->setValue(static_cast<int>(std::min<std::int64_t>(100, done * 100 / total)));
    Rattraper();
    QCoreApplication::processEvents();
}

void SondalisMain::MessageBox(const std::string& text) { parametres_.dialogues->Message(this, text); }

bool SondalisMain::Question(const std::string& title, const std::string& text) {
    return parametres_.dialogues->Question(this, title, text);
}

std::optional<std::string> SondalisMain::InputBox(const std::string& caption, const std::string& prompt,
                                                  const std::string& value) {
    return parametres_.dialogues->Saisie(this, caption, prompt, value);
}

std::optional<std::string> SondalisMain::OpenFileDialog(const std::string& filter, const std::string& current) {
    return parametres_.dialogues->FichierAOuvrir(this, filter, current);
}

std::optional<std::string> SondalisMain::SaveFileDialog(const std::string& filter, const std::string& directory,
                                                        const std::string& fileName) {
    return parametres_.dialogues->FichierAEnregistrer(this, filter, directory, fileName);
}

void SondalisMain::Erreur(const std::string& text) { parametres_.dialogues->Erreur(this, text); }

}  // namespace sondalis
