// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar built from the station's menu tree. Each entry is a QAction
// named after the entry; a chosen entry is handed to the callback by name,
// and Actualiser() mirrors captions, check marks, enabled and visible states.
#pragma once

#include <QChar>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/MenuModel.h"

class QAction;
class QMenu;
class QMenuBar;

namespace sondalis {

class BarreMenus {
public:
    BarreMenus(QMenuBar* barre, std::function<void(const std::string&)> surCommande);

    void Actualiser(const std::vector<EtatMenu>& etats);
    // The action of an entry (a sub-menu's own action for a menu); nullptr when unknown.
    QAction* Action(const std::string& nom) const;

    // The entry's mnemonic letter, in lower case; null when it has none.
    QChar Lettre(const std::string& nom) const;

private:
    void ChoisirLettres(const std::vector<EtatMenu>& etats);
    std::map<std::string, QChar, std::less<>> lettres_;
    std::map<std::string, QAction*, std::less<>> actions_;
    std::map<std::string, QMenu*, std::less<>> menus_;
};

}  // namespace sondalis
