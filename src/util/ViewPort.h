// SPDX-License-Identifier: GPL-3.0-or-later
// What the core asks of whoever shows it: the Qt window, the command-line tool
// or a test. Every call has a do-nothing default so a front end implements
// only what it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sondalis {

enum class Label { Label1, LbTrame, Label5, LbTypeSonde };

class ViewPort {
public:
    virtual ~ViewPort() = default;

    // A line went into the message list (or into Label1 in reduced display).
    virtual void LigneAjoutee(const std::string& /*text*/) {}
    // The message list changed as a whole (cleared, trimmed).
    virtual void ListeModifiee() {}
    virtual void LabelModifie(Label /*which*/, const std::string& /*text*/) {}
    // The oscilloscope should repaint from the frame store.
    virtual void Redessiner() {}
    // Runs pending window events (between two frames).
    virtual void TraiterEvenements() {}
    // Waits at most ms for window events and runs those that came (a serial
    // exchange waits for its answer this way, without spinning).
    virtual void AttendreEvenements(int /*ms*/) { TraiterEvenements(); }
    // A frame of the given slot was decoded and accepted.
    virtual void TrameDecodee(int /*slot*/) {}
    // The flight track changed (a point added, emptied at a session start).
    virtual void PisteModifiee() {}
    // The flight plots panel is shown or hidden.
    virtual void AffichageCourbes(bool /*affiche*/) {}
    // A buffer or a WAV block was measured (Station::niveau).
    virtual void NiveauModifie() {}
    // The core asks for listening to stop (the M12 capture mode's stop request).
    virtual void StopDemande() {}
    // Menu check marks, enabled and visible states changed.
    virtual void MenusModifies() {}
    virtual void TitreModifie(const std::string& /*caption*/) {}
    // The oscilloscope and control panels are hidden (a session without audio).
    virtual void MasquerPanneaux() {}
    // Reduced display: only the two status lines, message lines go to Label1.
    virtual void AffichageReduit(bool /*reduit*/) {}
    // Opens a web page in the system's browser.
    virtual void OuvrirPage(const std::string& /*url*/) {}
    virtual void Sablier(bool /*busy*/) {}
    // Progress of a long run, done out of total.
    virtual void Progression(std::int64_t /*done*/, std::int64_t /*total*/) {}

    // Dialogs. The defaults answer as a user who cancels would.
    virtual void MessageBox(const std::string& /*text*/) {}
    virtual bool Question(const std::string& /*title*/, const std::string& /*text*/) { return false; }
    virtual std::optional<std::string> InputBox(const std::string& /*caption*/, const std::string& /*prompt*/,
                                                const std::string& /*value*/) {
        return std::nullopt;
    }
    virtual std::optional<std::string> OpenFileDialog(const std::string& /*filter*/, const std::string& /*current*/) {
        return std::nullopt;
    }
    // A save dialog opened in directory and proposing fileName; the chosen path, nullopt when cancelled.
    virtual std::optional<std::string> SaveFileDialog(const std::string& /*filter*/, const std::string& /*directory*/,
                                                      const std::string& /*fileName*/) {
        return std::nullopt;
    }
    // An unexpected error reached a command's boundary.
    virtual void Erreur(const std::string& /*text*/) {}
};

}  // namespace sondalis
