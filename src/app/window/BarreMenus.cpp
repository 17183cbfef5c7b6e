// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BarreMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace sondalis {

namespace {

// A caption shows an '&' as it is; the entry's mnemonic letter, when the
// caption holds it, is underlined (Alt+letter in the menu bar, the letter
// alone in an open menu).
QString Libelle(const std::string& texte, QChar lettre = {}) {
    QString l = QString::fromStdString(texte).replace('&', "&&");
    if (lettre.isNull()) return l;
    for (qsizetype i = 0; i < l.size(); ++i)
        if (l[i].toLower() == lettre && (i == 0 || l[i - 1] != '&')) return l.insert(i, '&');
    return l;
}

}  // namespace

BarreMenus::BarreMenus(QMenuBar* barre, std::function<void(const std::string&)> surCommande) {
    for (const DefinitionMenu& d : ArbreMenus()) {
        const std::string nom = d.nom;
        const bool racine = *d.parent == 0;
        QAction* action = nullptr;
        if (d.genre == GenreMenu::Menu) {
            const QString l = Libelle(d.libelle, Lettre(nom));
            QMenu* menu = racine ? barre->addMenu(l) : menus_.at(d.parent)->addMenu(l);
            menu->setObjectName(QString::fromStdString(nom));
            menus_[nom] = menu;
            action = menu->menuAction();
        } else {
            const QString l = Libelle(d.libelle, Lettre(nom));
            action = racine ? barre->addAction(l) : menus_.at(d.parent)->addAction(l);
            QObject::connect(action, &QAction::triggered, action, [surCommande, nom] { surCommande(nom); });
        }
        action->setObjectName(QString::fromStdString(nom));
        actions_[nom] = action;
    }
}

void BarreMenus::Actualiser(const std::vector<EtatMenu>& etats) {
    if (lettres_.empty()) ChoisirLettres(etats);
    for (const EtatMenu& e : etats) {
        QAction* a = Action(e.nom);
        if (!a) continue;
        const QString libelle = Libelle(e.libelle, Lettre(e.nom));
        if (a->text() != libelle) a->setText(libelle);
        a->setVisible(e.visible);
        a->setEnabled(e.enabled);
        a->setCheckable(e.checkable);
        if (e.checkable) a->setChecked(e.checked);
    }
}

// Mnemonics, from the captions first shown: in each menu, the first letter of
// a caption not taken by an entry above it. Captions that show a setting
// change only after their first words, so the letter stays in them.
void BarreMenus::ChoisirLettres(const std::vector<EtatMenu>& etats) {
    std::map<std::string, std::string, std::less<>> parents;
    for (const DefinitionMenu& d : ArbreMenus()) parents[d.nom] = d.parent;
    std::map<std::string, QString, std::less<>> prises;
    for (const EtatMenu& e : etats) {
        QString& dejaPrises = prises[parents[e.nom]];
        for (const QChar c : QString::fromStdString(e.libelle)) {
            const QChar m = c.toLower();
            if (m.isLetterOrNumber() && !dejaPrises.contains(m)) {
                dejaPrises += m;
                lettres_[e.nom] = m;
                break;
            }
        }
    }
}

QChar BarreMenus::Lettre(const std::string& nom) const {
    const auto it = lettres_.find(nom);
    return it == lettres_.end() ? QChar() : it->second;
}

QAction* BarreMenus::Action(const std::string& nom) const {
    const auto it = actions_.find(nom);
    return it == actions_.end() ? nullptr : it->second;
}

}  // namespace sondalis
