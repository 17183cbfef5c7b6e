// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/SiteWeb.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "util/Format.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

constexpr double kSecondesParJour = 24.0 * 3600.0;
// A site call of an analysis waits at most for connect, type and upload to run out of time.
constexpr int kAttenteAnalyseMs = 4 * kDelaiFtpMs;

// Seconds between two date-times, to the millisecond: a day fraction carries
// rounding noise that would hold back a call made exactly TpEmissionSite later.
double SecondesEntre(double avant, double apres) {
    return std::nearbyint((apres - avant) * kSecondesParJour * 1000.0) / 1000.0;
}

bool AvecFinDeLigne(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A name as a line may show it: CR and LF spelled out.
std::string Visible(const std::string& s) {
    std::string v;
    for (char c : s) {
        if (c == '\r')
            v += "<CR>";
        else if (c == '\n')
            v += "<LF>";
        else
            v += c;
    }
    return v;
}

bool LireFichier(const std::string& chemin, std::string& contenu) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(chemin, ec)) return false;
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    contenu = ss.str();
    return !f.bad();
}

std::vector<std::string> Lignes(const std::string& texte) {
    std::vector<std::string> l;
    std::size_t debut = 0;
    while (debut < texte.size()) {
        std::size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos) fin = texte.size();
        std::string ligne = texte.substr(debut, fin - debut);
        if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
        l.push_back(std::move(ligne));
        debut = fin + 1;
    }
    return l;
}

}  // namespace

void DecouperHote(const std::string& texte, std::string& hote, int& port) {
    hote = texte;
    port = 21;
    const std::size_t p = texte.rfind(':');
    // "::1" and other bare IPv6 addresses have several colons: no port there.
    if (p == std::string::npos || texte.find(':') != p) return;
    std::int64_t n = 0;
    if (!ParseInteger(texte.substr(p + 1), n) || n < 1 || n > 65535) return;
    hote = texte.substr(0, p);
    port = static_cast<int>(n);
}

std::string SiteWeb::Chemin(const std::string& nom) const {
    if (Dossier.empty() || nom.empty() || nom.front() == '/') return nom;
    return Dossier + "/" + nom;
}

FtpReglages SiteWeb::Reglages() const {
    const Options& o = st_.options;
    FtpReglages r;
    DecouperHote(o.HostName, r.hote, r.port);
    r.utilisateur = o.UserName;
    r.motDePasse = o.PassWord;
    r.passif = o.FtpPassif;
    r.tls = o.FtpTls;
    r.empreinteCle = o.FtpEmpreinteCle;
    return r;
}

// ---------------------------------------------------------------- texts

std::string SiteWeb::TexteLatitude() const { return Format("%2.5f", {st_.donnees.Lat}); }

std::string SiteWeb::TexteLongitude() const {
    // Families store the longitude their own way (M10: a magnitude and its
    // side; M20: signed, with the side too): the record's signed value.
    return Format("%2.5f", {st_.donnees.LonSignee()});
}

std::string SiteWeb::LigneMarker() const {
    const TDonneesSonde& d = st_.donnees;
    if (st_.options.bEXTDA) {
        std::string l = "<marker ";
        const std::size_t n = std::min(st_.ExtdaNames.size(), st_.ExtdaValues.size());
        for (std::size_t i = 0; i < n; ++i) l += " " + st_.ExtdaNames[i] + "=\"" + st_.ExtdaValues[i] + "\"";
        return l + "/>";
    }
    const std::string heure = Format("%d:%d:%d", {d.Heure, d.Minute, d.Seconde});
    const std::string freq = st_.RecepteurOk == 1 ? Format(" freq=\"%d\"", {st_.FreqTrame}) : std::string();
    const std::string date = " date=\"" + FormatDateTime("yyyy/mm/dd", st_.clock.Now()) + "\"";
    return Format(
        "<marker lat=\"%s\" lng=\"%s\" alt=\"%d\" vmoc=\"%1.2f\" up=\"%d\" bat=\"%2.2f\" heure=\"%s\" vhor=\"%2.2f\"%s%s%s/>",
        {TexteLatitude(), TexteLongitude(), d.Alti, d.Vmoc, d.Tup, d.Pile, heure, d.VitesseVent, freq, date, ""});
}

// The lines, each ended by CR LF, replace the file whole (a reader sees the
// old file or the new one, never a part). A failure is told once, with its
// reason, as a message line; the next success says the file is written again.
bool SiteWeb::EcrireEntier(const std::string& chemin, const std::vector<std::string>& lignes) {
    std::string texte;
    for (const std::string& l : lignes) texte.append(l).append("\r\n");
    std::string raison;
    const bool ok = EcrireFichierAtomique(chemin, texte, raison);
    const std::string ligne = ecritures_.Noter(chemin, ok, raison);
    if (!ligne.empty()) st_.hote.AjouterLigne(ligne);
    return ok;
}

bool SiteWeb::EcrireMarkers() {
    if (miseDeCoteEnAttente_ && !BackupMarkersFile()) return false;
    std::vector<std::string> lignes = st_.site.MarkerList;
    lignes.emplace_back("</markers>");
    return EcrireEntier(Chemin(kMarkersXml), lignes);
}

bool SiteWeb::EcrireRsTxt() {
    const TDonneesSonde& d = st_.donnees;
    std::vector<std::string> l = {
        FormatDateTime("yy-mm-dd", st_.clock.Now()),
        Format("%dh%dmn%d", {d.Heure, d.Minute, d.Seconde}),
        TexteLatitude(),
        TexteLongitude(),
        std::to_string(d.Alti),
        Format("%1.2f", {d.Vmoc}),
        Format("%2.2f", {d.Pile}),
        Format("%d", {d.Tup}),
        Format("%2.2f", {d.VitesseVent}),
        Format("%d", {d.AngleVent}),
        Format("%d", {d.Sats}),
        d.TypeSonde.str(),
        d.NumSer.str(),
    };
    if (st_.options.HiddenMode()) {
        l.push_back(Format("%2.1f", {d.Temp}));
        l.push_back(Format("%d", {d.Humid}));
        l.push_back(Format("%5.2f", {d.DewPoint}));
        l.push_back(Format("%5.3f", {d.Esat}));
        if (st_.menus.SondeMonitor.checked) {
            l.push_back(Format("%d", {static_cast<std::int64_t>(std::nearbyint(d.ValeurSM))}));
            l.push_back(d.TexteSM.str());
        }
    }
    return EcrireEntier(Chemin(kRsTxt), l);
}

bool SiteWeb::WriteComment() {
    const Options& o = st_.options;
    if (!EcrireEntier(Chemin(kCommentTxt), {o.Commentaire, o.Icone, kVersion, std::to_string(o.AltitudeBlocageEmSite)}))
        return false;
    st_.site.CommentPending = false;
    return true;
}

bool SiteWeb::BackupMarkersFile() {
    const std::string source = Chemin(kMarkersXml);
    std::error_code ec;
    if (!std::filesystem::exists(source, ec)) {
        miseDeCoteEnAttente_ = false;
        return true;
    }
    LocalTime t = FromDateTime(0);
    struct stat info {};
    if (::stat(source.c_str(), &info) == 0) {
        std::tm tm{};
        const std::time_t mtime = info.st_mtime;
        if (::localtime_r(&mtime, &tm))
            t = LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
    }
    const std::string base = Chemin("Markers" + FormatDateTime("yymmddhhnn", t));
    // Two tracks set aside within the same minute both stay: the second gets a
    // number rather than being lost when the new track overwrites markers.xml.
    std::string raison = "plus de nom libre";
    for (int i = 0; i < 100; ++i) {
        const std::string cible = base + (i == 0 ? std::string() : "-" + std::to_string(i)) + ".xml";
        if (std::filesystem::exists(cible, ec)) continue;
        std::filesystem::rename(source, cible, ec);
        if (!ec) {
            miseDeCoteEnAttente_ = false;
            return true;
        }
        raison = ec.message();
        break;
    }
    // Not set aside (read-only folder): the old track must not be overwritten
    // by the new one; it is set aside before markers.xml is written again.
    miseDeCoteEnAttente_ = true;
    const std::string ligne = ecritures_.Noter(source, false, raison);
    if (!ligne.empty()) st_.hote.AjouterLigne(ligne);
    return false;
}

// ---------------------------------------------------------------- session

void SiteWeb::StartSiteSession() {
    const Options& o = st_.options;
    SiteState& s = st_.site;
    s.DescentCount = 0;
    retenus_.clear();
    miseDeCoteEnAttente_ = false;  // markers.xml is offered to the new session below
    CreateTextFile(o.NomFichierMsgSite);
    if (!o.NomFichierListMsg.empty()) {
        s.MessageListFile = o.NomFichierListMsg + FormatDateTime("yymmddhhnnss", st_.clock.Now()) + ".txt";
        CreateTextFile(s.MessageListFile);
    }
    s.MarkerList.assign(1, "<markers>");
    std::string ancien;
    if (!LireFichier(Chemin(kMarkersXml), ancien)) return;
    s.MarkerList = Lignes(ancien);
    const bool reprendre = st_.view.Question(
        " Confirmation",
        Format("Voulez vous récupérer les %d éléments de %s ?", {static_cast<std::int64_t>(s.MarkerList.size()), kMarkersXml}));
    if (reprendre) {
        if (!s.MarkerList.empty() && s.MarkerList.back() == "</markers>") s.MarkerList.pop_back();
        // An empty file holds no track to continue: start one.
        if (s.MarkerList.empty()) s.MarkerList.assign(1, "<markers>");
    } else {
        BackupMarkersFile();
        s.MarkerList.assign(1, "<markers>");
    }
}

void SiteWeb::EmitSite() {
    Relever();
    const Options& o = st_.options;
    SiteState& s = st_.site;
    TDonneesSonde& d = st_.donnees;
    s.NbEmissions += 1;

    // 1. Descent latch: twenty calls in a row going down, then it holds.
    if (s.DescentCount != kDescenteLatch) s.DescentCount = d.Vmoc < 0 ? s.DescentCount + 1 : 0;

    // 2. The session opens with this call's upload.
    if (s.ConnectNeeded) PreparerConnexion();

    // 3. Interval. Date-times, not times of day: midnight does not stop the
    // publishing; a clock set back lets the call through rather than wait for
    // the old time to come again.
    const double maintenant = st_.clock.NowDateTime();
    const double ecoule = SecondesEntre(s.LastEmissionTime, maintenant);
    if (ecoule >= 0 && ecoule < o.TpEmissionSite) {
        if (connexionDemandee_) Soumettre(TravailFtp{}, {});
        return;
    }

    // 4.
    s.LastEmissionTime = maintenant;
    s.MarkerCounter += 1;

    // 6. A long pause starts a new track; the old one is set aside.
    const double inactif = SecondesEntre(s.LastMarkerTime, maintenant) / 60.0;
    if (inactif > o.EcrasementMarkerMn) {
        BackupMarkersFile();
        s.MarkerList.assign(1, "<markers>");
        s.DescentCount = 0;
    }
    s.LastMarkerTime = maintenant;

    // 7.
    if (s.MarkerCounter >= o.CptMarkers) {
        s.MarkerCounter = 0;
        s.MarkerList.push_back(LigneMarker());
    }

    // 8, 9.
    s.FileCounter += 1;
    const bool basEtDescendant = d.Alti < o.AltitudeBlocageEmSite && s.DescentCount == kDescenteLatch;
    if (basEtDescendant) st_.hote.SetLabel(Label::Label1, Format("altitude %dm < AltitudeBlocageEmSite", {d.Alti}));

    std::string distant, local, fichier;
    bool ecrit = true;
    if (s.FileCounter >= o.CptFichierMarkers) {
        // 10.
        s.FileCounter = 0;
        distant = basEtDescendant ? o.HostFileNameMarkers_Secret : o.HostFileNameMarkers;
        local = kMarkersXml;
        ecrit = EcrireMarkers();
        d.Nouveau = 0;
        fichier = kMarkersXml;
    } else {
        // 11. In $EXTDA mode the reader of the sentence wrote rs.txt.
        distant = basEtDescendant ? o.HostFileName_Secret : o.HostFileName;
        local = o.FichierLectureRsTxt;
        if (!o.bEXTDA) ecrit = EcrireRsTxt();
        fichier = kRsTxt;
    }

    // 12.
    if (s.CommentPending) {
        ecrit = WriteComment();
        distant = o.HostFileNameComment;
        local = kCommentTxt;
        fichier = kCommentTxt;
    }
    // A file the disk did not take (full, read-only) is not sent: the old one
    // would go out as new. The markers stay in the list; the next markers.xml
    // written carries them all.
    if (!ecrit) {
        if (connexionDemandee_) Soumettre(TravailFtp{}, {});
        return;
    }

    // 13.
    TravailFtp envoi;
    envoi.envoyer = true;
    envoi.distant = distant;
    envoi.local = local;
    envoi.fichier = fichier;
    if (AvecFinDeLigne(distant)) {
        ErreurFtp("Put: nom distant refuse (retour a la ligne) : " + Visible(distant));
        AfficherFtp("erreur Put " + fichier);
        if (connexionDemandee_) Soumettre(TravailFtp{}, {});
        return;
    }
    // The bytes sent are those of the file now: the next call may rewrite it
    // while this upload still runs.
    if (!local.empty() && !LireFichier(Chemin(local), envoi.contenu)) {
        ErreurFtp("Put: fichier local illisible : " + local);
        AfficherFtp("erreur Put " + fichier);
        if (connexionDemandee_) Soumettre(TravailFtp{}, {});
        return;
    }
    Soumettre(std::move(envoi), fichier);
}

bool SiteWeb::PublierPage(const std::string& dossierPage) {
    Relever();
    const Options& o = st_.options;
    const std::size_t barre = o.HostFileName.rfind('/');
    const std::string distantDossier = barre == std::string::npos ? std::string() : o.HostFileName.substr(0, barre + 1);
    std::vector<TravailFtp> envois;
    for (const char* nom : kFichiersPage) {
        TravailFtp t;
        t.envoyer = true;
        t.distant = distantDossier + nom;
        t.local = nom;
        t.fichier = nom;
        const std::string chemin = dossierPage.empty() ? std::string(nom) : dossierPage + "/" + nom;
        if (!LireFichier(chemin, t.contenu)) {
            ErreurFtp("Put: fichier local illisible : " + chemin);
            st_.hote.AjouterLigne("Page carte : " + chemin + " illisible, rien n'est envoye");
            return false;
        }
        envois.push_back(std::move(t));
    }
    if (AvecFinDeLigne(distantDossier)) {
        ErreurFtp("Put: nom distant refuse (retour a la ligne) : " + Visible(distantDossier));
        return false;
    }
    if (st_.site.ConnectNeeded) PreparerConnexion();
    // The session takes one upload at a time: each waits for the one before
    // (window events run meanwhile).
    for (TravailFtp& t : envois) {
        if (!AttendreEnvois(kAttenteAnalyseMs)) {
            ErreurFtp("Page carte : envoi precedent non termine");
            return false;
        }
        const std::string nom = t.fichier;
        Soumettre(std::move(t), nom);
    }
    st_.hote.AjouterLigne("Page carte : " + std::to_string(envois.size()) + " fichiers vers " +
                          (distantDossier.empty() ? std::string("la racine") : distantDossier));
    return true;
}

void SiteWeb::PreparerConnexion() {
    const Options& o = st_.options;
    st_.hote.ActiverTimer2();
    st_.site.LastEmissionTime = 0;
    st_.site.ConnectNeeded = false;
    if (AvecFinDeLigne(o.UserName) || AvecFinDeLigne(o.PassWord)) {
        // Such a name would let the configuration slip its own commands in.
        ErreurFtp("Connect: UserName ou PassWord refuse (retour a la ligne)");
        connexionDemandee_ = false;
        return;
    }
    connexionDemandee_ = true;
}

void SiteWeb::Soumettre(TravailFtp travail, const std::string& fichier) {
    if (connexionDemandee_) {
        travail.connecter = true;
        travail.reglages = Reglages();
        connexionDemandee_ = false;
    }
    if (!travail.connecter && !travail.envoyer) return;
    const bool envoi = travail.envoyer;
    const std::string distant = travail.distant;
    std::erase_if(retenus_, [&](const TravailFtp& r) { return envoi && r.distant == distant; });
    if (!ftp.Soumettre(std::move(travail))) {
        ErreurFtp("FTP component not ready");
        if (envoi) {
            AfficherFtp("erreur Put " + fichier);
            retenus_.push_back(std::move(travail));
        }
        return;
    }
    // No live audio to lose during an analysis: the call holds until its upload ends.
    if (st_.hote.Occupe()) AttendreEnvois(kAttenteAnalyseMs);
}

void SiteWeb::ConnectSite() {
    PreparerConnexion();
    Soumettre(TravailFtp{}, {});
}

void SiteWeb::DisconnectSite() {
    ftp.Soumettre(TravailFtp::Quitter());
    st_.site.ConnectNeeded = true;
    connexionDemandee_ = false;
}

void SiteWeb::EmissionSiteBasculee(bool active) {
    if (!active && !st_.site.ConnectNeeded) DisconnectSite();
}

// ---------------------------------------------------------------- FTP dialogue

std::string SiteWeb::Masquer(const std::string& texte) const {
    if (texte.rfind("> PASS", 0) == 0) return "> PASS ****";
    const std::string& mdp = st_.options.PassWord;
    if (mdp.empty()) return texte;
    std::string t = texte;
    for (std::size_t p = t.find(mdp); p != std::string::npos; p = t.find(mdp, p + 4)) t.replace(p, mdp.size(), "****");
    return t;
}

void SiteWeb::Journaliser(const std::string& texte) {
    const TDonneesSonde& d = st_.donnees;
    std::string raison;
    const bool ok = AppendLine(Format("%d:%d:%d ", {d.Heure, d.Minute, d.Seconde}) + texte, st_.options.NomFichierMsgSite, &raison);
    // Only a file that is there and refuses the line is a failure (none is created here).
    if (!ok && raison.empty()) return;
    const std::string ligne = ecritures_.Noter(st_.options.NomFichierMsgSite, ok, raison);
    if (!ligne.empty()) st_.hote.AjouterLigne(ligne);
}

void SiteWeb::AfficherFtp(const std::string& ligne) {
    const std::string m = Masquer(ligne);
    if (st_.options.AffEmissionSite) st_.hote.AjouterLigne(m);
    Journaliser(m);
    // The server closes the session (a reply, not the echo of a command sent).
    if (m.rfind("< 421", 0) == 0) st_.site.ConnectNeeded = true;
}

void SiteWeb::ErreurFtp(const std::string& texte) {
    const std::string e = "FtpClientError " + Masquer(texte);
    if (st_.options.AffEmissionSite) st_.hote.AjouterLigne(e);
    Journaliser(e);
    if (texte.find("not connected") != std::string::npos) st_.site.ConnectNeeded = true;
}

void SiteWeb::Relever() {
    for (const EvenementFtp& e : ftp.Relever()) {
        switch (e.genre) {
            case EvenementFtp::Genre::Affichage: AfficherFtp(e.texte); break;
            case EvenementFtp::Genre::Erreur:
                if (premiereErreur_.empty()) premiereErreur_ = Masquer(e.texte);
                ErreurFtp(e.texte);
                break;
            case EvenementFtp::Genre::FinEnvoi:
                if (!e.ok) AfficherFtp("erreur Put " + e.texte);
                SignalerEnvoi(e.texte, e.ok);
                break;
            case EvenementFtp::Genre::Perdue: st_.site.ConnectNeeded = true; break;
        }
    }
}

void SiteWeb::SignalerEnvoi(const std::string& fichier, bool ok) {
    const std::string cause = premiereErreur_;
    premiereErreur_.clear();
    // With the FTP dialogue shown, each failure is in the list already.
    if (st_.options.AffEmissionSite) {
        envoisEnEchec_ = false;
        return;
    }
    // Hidden, the web host going away would go unnoticed for a whole flight:
    // the first failed upload is told, and the first one that works again.
    if (!ok && !envoisEnEchec_)
        st_.hote.AjouterLigne("Emission site en echec : " + fichier + " non envoye (" + cause +
                              "), nouvel essai aux appels suivants");
    else if (ok && envoisEnEchec_)
        st_.hote.AjouterLigne("Emission site : envois de nouveau reussis");
    envoisEnEchec_ = !ok;
}

bool SiteWeb::AttendreEnvois(int ms) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool fini = false;
    for (;;) {
        fini = ftp.Attendre(20);
        Relever();
        if (fini || std::chrono::steady_clock::now() > fin) break;
        st_.view.TraiterEvenements();
    }
    return fini;
}

bool SiteWeb::EnvoyerRetenus(int ms) {
    std::vector<TravailFtp> retenus;
    retenus.swap(retenus_);
    for (TravailFtp& t : retenus) {
        if (!AttendreEnvois(ms)) return false;
        // A session the host closed meanwhile opens again with this upload.
        if (st_.site.ConnectNeeded) PreparerConnexion();
        const std::string fichier = t.fichier;
        Soumettre(std::move(t), fichier);
    }
    return retenus_.empty();
}

void SiteWeb::EnvoyerRetenuSiLibre() {
    if (retenus_.empty() || ftp.Occupe()) return;
    TravailFtp t = std::move(retenus_.front());
    retenus_.erase(retenus_.begin());
    if (st_.site.ConnectNeeded) PreparerConnexion();
    const std::string fichier = t.fichier;
    Soumettre(std::move(t), fichier);
}

void SiteWeb::Fermer(int ms) {
    ftp.Fermer(ms);
    Relever();
}

}  // namespace sondalis
