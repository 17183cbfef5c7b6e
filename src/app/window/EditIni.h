// SPDX-License-Identifier: GPL-3.0-or-later
// The text window: edits the configuration file ("Editer Options") or shows
// the help text read-only ("Aide"). Non-modal; one instance for both uses.
//
// Showing it loads the whole file; closing it writes an editable text back,
// whole, and then calls OnSaved when ReloadOnClose is set.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QPlainTextEdit;

namespace sondalis {

class EditIni final : public QWidget {
public:
    explicit EditIni(QWidget* parent = nullptr);

    // Shows file in the window; onSaved becomes OnSaved. An open window is
    // closed first (an edited text is written back and reloaded then), so that
    // a text never goes to another file.
    void Ouvrir(const std::string& fichier, const std::string& caption, bool editable,
                std::function<void()> onSaved = nullptr);

    QPlainTextEdit* Memo1() const { return memo_; }
    bool Editable() const;

    std::string FileName;
    bool ReloadOnClose = true;
    std::function<void()> OnSaved;
    // A text that could not be written back.
    std::function<void(const std::string&)> SurErreur;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* memo_;
};

}  // namespace sondalis
