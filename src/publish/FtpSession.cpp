// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/FtpSession.h"

#include <chrono>

namespace sondalis {

// The operations' lines go straight into the event list.
class FtpSession::Lignes final : public FtpLignes {
public:
    // Each line becomes an event under the session mutex, so Relever returns display lines, errors
    // and upload ends in the order they happened.
    explicit Lignes(FtpSession& s) : s_(s) {}
    void Afficher(const std::string& ligne) override { s_.Pousser({EvenementFtp::Genre::Affichage, ligne, false}); }
    void Erreur(const std::string& texte) override { s_.Pousser({EvenementFtp::Genre::Erreur, texte, false}); }

private:
    FtpSession& s_;
};

// Bounds the wait for a final QUIT by one operation's time limit.
FtpSession::~FtpSession() { Fermer(kDelaiFtpMs); }

// A new client has no open session, so connecte_ is reset.
void FtpSession::SetTransport(FtpTransport* transport) {
    std::lock_guard lock(mutex_);
    transport_ = transport;
    connecte_ = false;
}

// Connect or upload jobs are refused while any job runs, or while another connect or upload waits.
// Quit-only jobs are always queued. The worker starts on the first accepted job, and nothing is
// taken once arret_ is set.
bool FtpSession::Soumettre(TravailFtp&& travail) {
    {
        std::lock_guard lock(mutex_);
        if (arret_) return false;
        const bool session = travail.connecter || travail.envoyer;
        if (session) {
            if (enCours_) return false;
            for (const TravailFtp& t : file_)
                if (t.connecter || t.envoyer) return false;
        }
        file_.push_back(std::move(travail));
        if (!worker_.joinable()) worker_ = std::thread(&FtpSession::Boucle, this);
    }
    travailArrive_.notify_one();
    return true;
}

bool FtpSession::Occupe() const {
    std::lock_guard lock(mutex_);
    return enCours_ || !file_.empty();
}

bool FtpSession::Connecte() const {
    std::lock_guard lock(mutex_);
    return connecte_;
}

// Swapping under the lock empties the list and hands all pending events over at once.
std::vector<EvenementFtp> FtpSession::Relever() {
    std::lock_guard lock(mutex_);
    std::vector<EvenementFtp> e;
    e.swap(evenements_);
    return e;
}

// Boolean result of the wait: true when the queue emptied and the worker went idle before ms ran
// out. Boucle signals after every job.
bool FtpSession::Attendre(int ms) {
    std::unique_lock lock(mutex_);
    return travailFini_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !enCours_ && file_.empty(); });
}

// Without a worker (never started, or already joined) there is nothing to end. Pending jobs are
// replaced by a single QUIT when logged in.
void FtpSession::Fermer(int ms) {
    {
        std::lock_guard lock(mutex_);
        if (!worker_.joinable()) return;
        file_.clear();
        if (connecte_) file_.push_back(TravailFtp::Quitter());
    }
    travailArrive_.notify_one();
    Attendre(ms);
    {
        std::lock_guard lock(mutex_);
        // Jobs still queued after the wait are dropped. A job that is running finishes first,
        // because the worker only looks at arret_ between jobs, and join waits for it.
        arret_ = true;
        file_.clear();
    }
    travailArrive_.notify_one();
    worker_.join();
}

void FtpSession::Pousser(EvenementFtp e) {
    std::lock_guard lock(mutex_);
    evenements_.push_back(std::move(e));
}

void FtpSession::Boucle() {
    for (;;) {
        TravailFtp t;
        {
            std::unique_lock lock(mutex_);
            travailArrive_.wait(lock, [this] { return arret_ || !file_.empty(); });
            // arret_ wins over a non-empty queue, so nothing new starts once Fermer set it.
            if (arret_) break;
            t = std::move(file_.front());
            file_.pop_front();
            // enCours_ is set under the same lock as the pop, so Occupe and Attendre never see an
            // empty queue with no job marked as running.
            enCours_ = true;
        }
        Executer(t);
        {
            std::lock_guard lock(mutex_);
            enCours_ = false;
        }
        travailFini_.notify_all();
    }
    // Wakes any Attendre still blocked when the worker leaves.
    travailFini_.notify_all();
}

// The client and the connected flag are copied under the lock, then the network calls run without
// it, so the main thread's calls never wait on the server. fixer keeps the local copy and the
// shared flag equal.
void FtpSession::Executer(const TravailFtp& t) {
    Lignes lignes(*this);
    FtpTransport* transport = nullptr;
    bool connecte = false;
    {
        std::lock_guard lock(mutex_);
        transport = transport_;
        connecte = connecte_;
    }
    auto fixer = [&](bool c) {
        connecte = c;
        std::lock_guard lock(mutex_);
        connecte_ = c;
    };
    // A lost session is told to the main thread, which reopens it at the next call.
    auto perdue = [&] {
        fixer(false);
        Pousser({EvenementFtp::Genre::Perdue, {}, false});
    };

    if (t.connecter) {
        if (connecte) {
            lignes.Erreur("FTP component already connected");
        } else if (!transport) {
            lignes.Erreur("Connect: no FTP client");
        } else {
            const FinFtp fin = transport->Connect(t.reglages, lignes);
            // Both Echec and ConnexionPerdue from Connect count as a lost session.
            if (fin == FinFtp::Ok)
                fixer(true);
            else
                perdue();
        }
        // The binary type is asked for whatever the login gave.
        if (!connecte)
            lignes.Erreur("TYPE: not connected");
        else if (transport->TypeBinary(lignes) == FinFtp::ConnexionPerdue)
            perdue();
    }
    // A FinEnvoi event is pushed in every case. ok is true only when Put returned Ok, and an Echec
    // leaves the session connected.
    if (t.envoyer) {
        bool ok = false;
        if (t.local.empty()) {
            lignes.Erreur("LocalFileName empty");
        } else if (!connecte || !transport) {
            lignes.Erreur("STOR/APPE: not connected");
        } else {
            const FinFtp fin = transport->Put(t.distant, t.contenu, lignes);
            if (fin == FinFtp::ConnexionPerdue) perdue();
            ok = fin == FinFtp::Ok;
        }
        Pousser({EvenementFtp::Genre::FinEnvoi, t.fichier, ok});
    }
    // After QUIT the session counts as closed whatever Quit did.
    if (t.quitter && connecte && transport) {
        transport->Quit(lignes);
        fixer(false);
    }
}

}  // namespace sondalis
