// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP session of the site upload, run on one worker thread so that no
// audio buffer ever waits for the web host.
//
// The main thread hands over jobs (connect, upload, quit); the worker runs
// them one after the other over the FTP client port and keeps the session's
// own state (connected or not). What the operations show and report comes
// back as events that the main thread collects with Relever(), in the order
// they happened. Only one connect-or-upload job may wait or run at a time: a
// new one handed over meanwhile is refused, and the caller reports "FTP
// component not ready". A quit is always taken, after what runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "publish/FtpTransport.h"

namespace sondalis {

struct EvenementFtp {
    enum class Genre : std::uint8_t {
        Affichage,  // a display line (command, reply, progress)
        Erreur,     // an error text
        FinEnvoi,   // an upload ended: texte = the file sent, ok = it reached the server
        Perdue,     // the control connection was lost or refused: reopen it before the next upload
    };
    Genre genre = Genre::Affichage;
    std::string texte;
    bool ok = false;
};

struct TravailFtp {
    bool connecter = false;  // Connect, then TypeBinary
    FtpReglages reglages;
    bool envoyer = false;    // Put
    std::string distant;     // remote name, sent unchanged in STOR
    std::string local;       // local file name (only checked for emptiness: the bytes are below)
    std::string fichier;     // the file's name in the "erreur Put" line
    std::string contenu;     // the bytes of the local file when the upload was asked for
    bool quitter = false;    // Quit when connected

    static TravailFtp Quitter() {
        TravailFtp t;
        t.quitter = true;
        return t;
    }
};

class FtpSession {
public:
    FtpSession() = default;
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // The client to run over (nullptr: none, every operation fails). It must
    // outlive the session, or be replaced while nothing runs.
    void SetTransport(FtpTransport* transport);

    // Hands a job to the worker. False when a connect or upload job still
    // waits or runs (a quit-only job is always taken); a refused job is left
    // with the caller.
    bool Soumettre(TravailFtp&& travail);
    // A job waits or runs.
    bool Occupe() const;
    // The session is logged in, as far as the worker knows.
    bool Connecte() const;
    // Events since the last call, oldest first.
    std::vector<EvenementFtp> Relever();
    // Waits until no job waits or runs, at most ms; false when time ran out.
    bool Attendre(int ms);
    // Ends the worker: jobs not started are dropped, QUIT is sent when the
    // session is open, and the wait for it is at most ms (plus what the
    // operation under way still takes, itself bounded by its time limit).
    void Fermer(int ms);

private:
    class Lignes;
    void Boucle();
    void Executer(const TravailFtp& t);
    void Pousser(EvenementFtp e);

    FtpTransport* transport_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable travailArrive_, travailFini_;
    std::deque<TravailFtp> file_;
    bool enCours_ = false;   // the worker runs a job
    bool arret_ = false;
    bool connecte_ = false;
    std::vector<EvenementFtp> evenements_;
    std::thread worker_;
};

}  // namespace sondalis
