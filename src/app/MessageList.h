// SPDX-License-Identifier: GPL-3.0-or-later
// The message list: the window's main text display. It keeps at most
// ListeMax + 1 lines, dropping the oldest first.
#pragma once

#include <deque>
#include <string>

namespace sondalis {

struct MessageList {
    std::deque<std::string> lignes;

    void Ajouter(std::string text, int listeMax) {
        while (static_cast<int>(lignes.size()) > listeMax && !lignes.empty()) lignes.pop_front();
        lignes.push_back(std::move(text));
    }
    void Vider() { lignes.clear(); }
};

}  // namespace sondalis
