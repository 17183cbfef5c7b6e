// SPDX-License-Identifier: GPL-3.0-or-later
// Web-site publishing: the marker, track and comment files written in the
// working directory and uploaded, one per site call, to the web host whose
// map page shows the flight.
//
// Calls are paced by time (TpEmissionSite seconds) and by counters: a marker
// line every CptMarkers passing calls, markers.xml every CptFichierMarkers
// passing calls, rs.txt otherwise, comment.txt first after a session start.
// While a descending sonde is low the files go to the _Secret remote names.
//
// The upload itself runs on the FTP session's worker thread: a site call
// writes its files, takes a copy of the bytes to send and returns. During a
// WAV analysis (the station is busy and no live audio can be lost) a site call
// waits for its upload, running window events meanwhile, so a replayed flight
// publishes what a live one would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/Menus.h"
#include "config/Options.h"
#include "decode/DonneesSonde.h"
#include "publish/FtpSession.h"
#include "publish/SiteState.h"
#include "util/Clock.h"
#include "util/UtilitairesGen.h"
#include "util/ViewPort.h"

namespace sondalis {

// What publishing asks of the station that owns it.
class SiteHost {
public:
    virtual ~SiteHost() = default;
    virtual void AjouterLigne(const std::string& text) = 0;
    virtual void SetLabel(Label which, const std::string& text) = 0;
    // A WAV analysis runs: a site call waits for its upload.
    virtual bool Occupe() const = 0;
    // The session opened: the forcing timer (Timer2) runs from now on.
    virtual void ActiverTimer2() = 0;
};

// The station's state publishing reads and writes.
struct SiteContexte {
    SiteHost& hote;
    const Options& options;
    const Menus& menus;
    SiteState& site;
    TDonneesSonde& donnees;
    const std::int32_t& FreqTrame;      // receiver frequency in kHz
    const std::uint8_t& RecepteurOk;    // scanning runs: markers carry the frequency
    const std::vector<std::string>& ExtdaNames;
    const std::vector<std::string>& ExtdaValues;
    ViewPort& view;
    const Clock& clock;
};

inline constexpr const char* kMarkersXml = "markers.xml";
inline constexpr const char* kRsTxt = "rs.txt";
inline constexpr const char* kCommentTxt = "comment.txt";
inline constexpr int kDescenteLatch = 20;

// The map page's files, uploaded next to the site files (the folder of
// HostFileName) so the page reads them from its own folder.
inline constexpr const char* kFichiersPage[] = {
    "index.html", "carte.css", "carte.js", "carte-config.js", "leaflet.js", "leaflet.css",
    "marker-icon.png", "marker-icon-2x.png", "marker-shadow.png", "LICENSE-leaflet",
};

class SiteWeb {
public:
    explicit SiteWeb(const SiteContexte& contexte) : st_(contexte) {}
    SiteWeb(const SiteWeb&) = delete;
    SiteWeb& operator=(const SiteWeb&) = delete;

    // The FTP client (nullptr: none). It must outlive this object.
    void SetTransport(FtpTransport* transport) { ftp.SetTransport(transport); }

    // One site call for the current telemetry record.
    void EmitSite();
    // A session starts: FTP log emptied, message-list file, marker list
    // (the old markers.xml taken over or set aside, as the user answers).
    void StartSiteSession();
    // False when comment.txt could not be written (told by a line).
    bool WriteComment();
    // markers.xml moved aside as "Markers" + its modification time "yymmddhhnn" + ".xml".
    // False, told by a line, when it could not be: the next markers.xml written
    // sets it aside first, so the old track is never overwritten.
    bool BackupMarkersFile();
    // Uploads the map page's files from the local folder dossierPage, once,
    // through the site's FTP session. Every file is read first: one missing
    // and nothing is sent (false, with a line). True when all were submitted.
    bool PublierPage(const std::string& dossierPage);

    // Opens the FTP session (on the worker); the next call passes its interval test.
    void ConnectSite();
    void DisconnectSite();
    // "Emission site" was switched: off closes an open session.
    void EmissionSiteBasculee(bool active);

    // Display and error handlers of the FTP dialogue (main thread).
    void AfficherFtp(const std::string& ligne);
    void ErreurFtp(const std::string& texte);
    // Hands what the worker produced to the handlers (main thread, timer tick).
    void Relever();
    // Waits until the last upload ended, at most ms, running window events;
    // false when time ran out.
    bool AttendreEnvois(int ms);
    // Listening stops: the uploads a busy session refused and no later upload
    // of the same remote file replaced go now, oldest first, each after the
    // one before (at most ms of waiting each). Without this the host would
    // keep a position older than the last frame. False when one could not go.
    bool EnvoyerRetenus(int ms);
    // The same without waiting, for the window's timer once listening has
    // stopped: the oldest refused upload goes when the session is free.
    void EnvoyerRetenuSiLibre();
    // Window closing: QUIT when open, worker ended, at most ms of waiting.
    void Fermer(int ms);

    // Where the site files are written; empty: the working directory.
    std::string Dossier;
    FtpSession ftp;

    // Texts of the files, as written.
    std::string LigneMarker() const;
    std::string TexteLatitude() const;
    std::string TexteLongitude() const;
    std::string Chemin(const std::string& nom) const;
    FtpReglages Reglages() const;

private:
    void PreparerConnexion();
    // Hands the job over, with the connection this call asked for; "not ready" when refused.
    void Soumettre(TravailFtp travail, const std::string& fichier);
    std::string Masquer(const std::string& texte) const;
    bool EcrireEntier(const std::string& chemin, const std::vector<std::string>& lignes);
    bool EcrireMarkers();
    bool EcrireRsTxt();
    void Journaliser(const std::string& texte);

    SiteContexte st_;
    bool connexionDemandee_ = false;  // the session opens with the next job handed over
    // The newest refused upload of each remote file, for EnvoyerRetenus.
    std::vector<TravailFtp> retenus_;
    SuiviEcritures ecritures_;        // the site's files that fail to be written
    std::string premiereErreur_;      // the first FTP error text since the last upload ended (password hidden)
    bool envoisEnEchec_ = false;      // the last upload failed and it was told
    bool miseDeCoteEnAttente_ = false;  // markers.xml holds an old track still to be set aside
    void SignalerEnvoi(const std::string& fichier, bool ok);
};

// "host" or "host:port" (port 21 when absent or not a port number).
void DecouperHote(const std::string& texte, std::string& hote, int& port);

}  // namespace sondalis
