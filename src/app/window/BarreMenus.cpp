#include "app/window/BarreMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace sondalis {

namespace {

// A caption shows an '&' as it is, never as a keyboard mnemonic.
QString Libelle(const std::string& texte) { return QString::fromStdString(texte).replace('&', "&&"); }

}  // namespace

BarreMenus::BarreMenus(QMenuBar* barre, std::function<void(const std::string&)> surCommande) {
    for (const DefinitionMenu& d : ArbreMenus()) {
        const std::string nom = d.nom;
        const bool racine = *d.parent == 0;
        QAction* action = nullptr;
        if (d.genre == GenreMenu::Menu) {
            QMenu* menu = racine ? barre->addMenu(Libelle(d.libelle)) : menus_.at(d.parent)->addMenu(Libelle(d.libelle));
            menu->setObjectName(QString::fromStdString(nom));
            menus_[nom] = menu;
            action = menu->menuAction();
        } else {
            action = racine ? barre->addAction(Libelle(d.libelle)) : menus_.at(d.parent)->addAction(Libelle(d.libelle));
            QObject::connect(action, &QAction::triggered, action, [surCommande, nom] { surCommande(nom); });
        }
        action->setObjectName(QString::fromStdString(nom));
        actions_[nom] = action;
    }
}

void BarreMenus::Actualiser(const std::vector<EtatMenu>& etats) {
    for (const EtatMenu& e : etats) {
        QAction* a = Action(e.nom);
        if (!a) continue;
        const QString libelle = Libelle(e.libelle);
        if (a->text() != libelle) a->setText(libelle);
        a->setVisible(e.visible);
        a->setEnabled(e.enabled);
        a->setCheckable(e.checkable);
        if (e.checkable) a->setChecked(e.checked);
    }
}

QAction* BarreMenus::Action(const std::string& nom) const {
    const auto it = actions_.find(nom);
    return it == actions_.end() ? nullptr : it->second;
}

}  // namespace sondalis
