// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/Dialogues.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace sondalis {

namespace {

QString VersQString(const std::string& s) { return QString::fromStdString(s); }

const QString kTitre = QStringLiteral("Sondalis");

}  // namespace

// The translator is parented to the application, so it lives as long as the application does. It
// is deleted at once when the French file cannot be loaded, and the result is that of installing
// it.
bool ChargerTraductionsQt() {
    auto* traducteur = new QTranslator(QCoreApplication::instance());
    if (!traducteur->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete traducteur;
        return false;
    }
    return QCoreApplication::installTranslator(traducteur);
}

// Splits on '|' and walks the pieces in pairs; a trailing unpaired piece is dropped.
// "Son|*.wav|Tous|*.*" gives "Son (*.wav);;Tous (*.*)". An empty filter has no pair and gives an
// empty string.
std::string FiltreQt(const std::string& filtre) {
    const QStringList morceaux = VersQString(filtre).split('|');
    QStringList filtres;
    for (qsizetype i = 0; i + 1 < morceaux.size(); i += 2) {
        const QString description = morceaux[i].trimmed();
        const QString motif = morceaux[i + 1].trimmed();
        // Qt reads the patterns between the parentheses of each filter.
        filtres << (description.contains('(') ? description : description + " (" + motif + ")");
    }
    return filtres.join(";;").toStdString();
}

void DialoguesQt::Message(QWidget* parent, const std::string& texte) {
    QMessageBox::information(parent, kTitre, VersQString(texte));
}

void DialoguesQt::Erreur(QWidget* parent, const std::string& texte) {
    QMessageBox::warning(parent, kTitre, VersQString(texte));
}

// Cancel is the default button. Any answer other than OK, closing the box included, gives false.
bool DialoguesQt::Question(QWidget* parent, const std::string& titre, const std::string& texte) {
    return QMessageBox::question(parent, VersQString(titre), VersQString(texte), QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}

// ok is false when cancelled. An empty text confirmed with OK comes back as an empty string, not
// nullopt.
std::optional<std::string> DialoguesQt::Saisie(QWidget* parent, const std::string& caption, const std::string& prompt,
                                               const std::string& valeur) {
    bool ok = false;
    const QString r = QInputDialog::getText(parent, VersQString(caption), VersQString(prompt), QLineEdit::Normal, VersQString(valeur), &ok);
    if (!ok) return std::nullopt;
    return r.toStdString();
}

std::optional<std::string> DialoguesQt::FichierAOuvrir(QWidget* parent, const std::string& filtre,
                                                       const std::string& actuel) {
    // Qt returns an empty name when the user cancels.
    const QString r = QFileDialog::getOpenFileName(parent, QString(), VersQString(actuel), VersQString(FiltreQt(filtre)));
    if (r.isEmpty()) return std::nullopt;
    return r.toStdString();
}

std::optional<std::string> DialoguesQt::FichierAEnregistrer(QWidget* parent, const std::string& filtre,
                                                            const std::string& dossier, const std::string& nom) {
    // With a folder, only the file-name part of nom is kept: folder "/data" and nom "old/vol.wav"
    // start at "/data/vol.wav". Without a folder, nom is used as it stands.
    const QString depart = dossier.empty() ? VersQString(nom) : VersQString(dossier) + "/" + QFileInfo(VersQString(nom)).fileName();
    // The caller asks before overwriting, with its own words.
    const QString r = QFileDialog::getSaveFileName(parent, QString(), depart, VersQString(FiltreQt(filtre)), nullptr,
                                                   QFileDialog::DontConfirmOverwrite);
    if (r.isEmpty()) return std::nullopt;
    return r.toStdString();
}

bool DialoguesQt::OuvrirPage(const std::string& url) { return QDesktopServices::openUrl(QUrl(VersQString(url))); }

}  // namespace sondalis
