// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/EditIni.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace sondalis {

// The Qt::Window flag makes it a top-level window even though it has a parent. It uses a
// fixed-pitch font, no line wrap and an always-present vertical scroll bar.
EditIni::EditIni(QWidget* parent) : QWidget(parent, Qt::Window), memo_(new QPlainTextEdit(this)) {
    setObjectName("FEditIni");
    memo_->setObjectName("Memo1");
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo_);
    resize(640, 560);
}

bool EditIni::Editable() const { return !memo_->isReadOnly(); }

void EditIni::Ouvrir(const std::string& fichier, const std::string& caption, bool editable,
                     std::function<void()> onSaved) {
    // Closing first runs closeEvent with the old FileName, so an edited text is written back to
    // its own file before FileName changes.
    if (isVisible()) close();
    OnSaved = std::move(onSaved);
    FileName = fichier;
    setWindowTitle(QString::fromStdString(caption));
    memo_->setReadOnly(!editable);
    show();
    raise();
    activateWindow();
}

void EditIni::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // the window system showing it again, not a new use
    // The file is read again each time the program shows the window.
    QFile f(QString::fromStdString(FileName));
    // When the file cannot be opened, an editable window starts empty, and closing it then writes
    // a new file. A read-only window says the file was not found.
    if (!f.open(QIODevice::ReadOnly)) {
        memo_->setPlainText(QString());
        if (!Editable()) memo_->setPlainText("Fichier introuvable : " + QString::fromStdString(FileName));
        return;
    }
    const QByteArray octets = f.readAll();
    QString texte = QString::fromUtf8(octets);
    if (texte.contains(QChar::ReplacementCharacter)) texte = QString::fromLatin1(octets);  // an older 8-bit file
    // Line ends are kept as "\n" while editing; closeEvent turns them back into "\r\n".
    texte.replace("\r\n", "\n");
    memo_->setPlainText(texte);
}

void EditIni::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The help text is only shown: it is never written back.
    if (!Editable()) return;
    QString texte = memo_->toPlainText();
    texte.replace("\n", "\r\n");
    QFile f(QString::fromStdString(FileName));
    // Truncate makes the whole text replace the file's content.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(texte.toUtf8()) < 0) {
        // The window stays open so that the text typed is not lost.
        event->ignore();
        if (SurErreur) SurErreur("Impossible d'enregistrer " + FileName + " : " + f.errorString().toStdString());
        return;
    }
    f.close();
    // OnSaved runs only after a successful write and only when ReloadOnClose is set.
    if (ReloadOnClose && OnSaved) OnSaved();
}

}  // namespace sondalis
