// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FtpCurl.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace sondalis {

namespace {

// libcurl's global setup must run before any handle is made; every FtpCurl constructor calls this,
// and call_once keeps later calls from repeating it.
void InitialiserCurl() {
    static std::once_flag une;
    std::call_once(une, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl 7.87 and 7.88 open the data connection of active mode (PORT) without
// TLS even when the session asks for it: the server creates the remote file,
// the upload fails, and an empty file replaces the one the web page reads.
// With those versions an encrypted upload goes through PASV instead.
bool PortSansTls() {
    // version_num packs major, minor and patch one byte each: 0x075700 is 7.87.0 and 0x080000 is
    // 8.0.0, so the range holds the 7.87 and 7.88 releases.
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    return v && v->version_num >= 0x075700 && v->version_num < 0x080000;
}

// Receives every libcurl debug event of the handle; moi is the FtpCurl given as CURLOPT_DEBUGDATA
// in Preparer.
int Debug(CURL*, curl_infotype type, char* data, size_t taille, void* moi) {
    static_cast<FtpCurl*>(moi)->Trace(static_cast<int>(type), data, taille);
    return 0;
}

// Progress of one upload: contenu points to the caller's string, which must stay alive through the
// transfer; ouverte marks that the first read happened.
struct Lecture {
    const std::string* contenu;
    std::size_t position = 0;
    FtpLignes* lignes;
    bool ouverte = false;
};

// libcurl asks for up to taille*n bytes each time: with 5000 bytes left and room for 4096, 4096
// are copied and 904 wait; a call with nothing left returns 0, which ends the upload.
size_t Lire(char* buffer, size_t taille, size_t n, void* p) {
    auto* l = static_cast<Lecture*>(p);
    if (!l->ouverte) {
        l->ouverte = true;
        l->lignes->Afficher("! Data Session opened (Put)");
    }
    const std::size_t reste = l->contenu->size() - l->position;
    const std::size_t k = std::min(reste, taille * n);
    std::memcpy(buffer, l->contenu->data() + l->position, k);
    l->position += k;
    return k;
}

// Characters of a remote name that go into the URL as they are; the others are
// escaped, and libcurl sends the name back unescaped in STOR.
std::string Echapper(const std::string& nom) {
    // Each other byte becomes % and two hex digits, high half first: a space (0x20) gives "%20",
    // so "a b.txt" becomes "a%20b.txt".
    static const char* hex = "0123456789ABCDEF";
    std::string u;
    for (unsigned char c : nom) {
        if (std::isalnum(c) || std::strchr("/._-~", c)) {
            u += static_cast<char>(c);
        } else {
            u += '%';
            u += hex[c >> 4];
            u += hex[c & 15];
        }
    }
    return u;
}

}  // namespace

FtpCurl::FtpCurl() { InitialiserCurl(); }

FtpCurl::~FtpCurl() { Fermer(); }

void FtpCurl::Fermer() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_ = nullptr;
    ouvert_ = false;
}

// Only sent commands and received replies are shown; other libcurl traces are dropped, and
// everything is dropped when no sink is set.
void FtpCurl::Trace(int genre, const char* data, std::size_t taille) {
    if (!lignes_) return;
    if (genre == CURLINFO_HEADER_OUT) {
        std::string cmd(data, taille);
        while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
        if (cmd.rfind("PASS ", 0) == 0) cmd = "PASS ****";
        lignes_->Afficher("> " + cmd);
    } else if (genre == CURLINFO_HEADER_IN) {
        recu_.append(data, taille);
        for (std::size_t fin; (fin = recu_.find('\n')) != std::string::npos;) {
            std::string ligne = recu_.substr(0, fin);
            recu_.erase(0, fin + 1);
            if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
            // A multi-line reply such as "230-Welcome" still yields 230, since only the first
            // three characters are read.
            if (ligne.size() >= 3 && std::isdigit(static_cast<unsigned char>(ligne[0])))
                dernierCode_ = std::strtol(ligne.substr(0, 3).c_str(), nullptr, 10);
            lignes_->Afficher("< " + ligne);
        }
    }
}

// Settings every operation on the handle shares, applied once per Connect; later calls change only
// the URL and transfer options.
void FtpCurl::Preparer() {
    CURL* h = static_cast<CURL*>(curl_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, Debug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(h, CURLOPT_USERNAME, reglages_.utilisateur.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, reglages_.motDePasse.c_str());
    // RFC 959 commands only: PASV or PORT, never their extended forms.
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPRT, 0L);
    // "-" lets libcurl pick the local address for PORT; nullptr switches PORT off, so PASV is
    // used.
    curl_easy_setopt(h, CURLOPT_FTPPORT, passif_ ? nullptr : "-");
    // NOCWD gives the whole path to STOR on the kept connection, with no change of directory.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(reglages_.delaiMs));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(reglages_.delaiMs));
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(reglages_.delaiMs));
    if (reglages_.tls) {
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        if (!reglages_.empreinteCle.empty()) {
            std::string pin = reglages_.empreinteCle;
            if (pin.rfind("sha256//", 0) != 0) pin = "sha256//" + pin;
            // The pinned key stands for the certificate chain a self-signed host lacks.
            curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        }
    }
}

// Runs the prepared operation and sorts the outcome into Ok, Echec or ConnexionPerdue; callers set
// lignes_ first, since failures are reported through it.
FinFtp FtpCurl::Executer(const std::string& operation) {
    CURL* h = static_cast<CURL*>(curl_);
    dernierCode_ = 0;
    recu_.clear();
    const CURLcode r = curl_easy_perform(h);
    // A last reply line without LF is still shown and its code read, by feeding the missing LF
    // through Trace.
    if (!recu_.empty()) Trace(CURLINFO_HEADER_IN, "\n", 1);
    if (r == CURLE_OK) return FinFtp::Ok;
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (r == CURLE_OPERATION_TIMEDOUT) {
        // The operation is abandoned; libcurl drops the connection it was on.
        lignes_->Afficher("< 426 Timeout");
        lignes_->Erreur(operation + ": 426 Timeout");
        return FinFtp::ConnexionPerdue;
    }
    // 332 asks for an account the settings cannot give, so the session cannot be used.
    if (dernierCode_ == 332) {
        lignes_->Erreur("Account empty!");
        return FinFtp::ConnexionPerdue;
    }
    // For example "Put: ", then libcurl's text, then " (550)"; when the reply code is 0 the
    // parentheses are left out.
    const std::string texte = operation + ": " + curl_easy_strerror(r) + (code ? " (" + std::to_string(code) + ")" : "");
    switch (r) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_LOGIN_DENIED:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_USE_SSL_FAILED:
            // The control connection is gone, or never was: the caller reconnects.
            lignes_->Erreur(operation == "Put" ? "STOR/APPE: not connected (" + texte + ")" : texte);
            return FinFtp::ConnexionPerdue;
        default:
            lignes_->Erreur(texte);
            // 421 is the server closing the control connection, so even an otherwise plain failure
            // means reconnecting.
            return dernierCode_ == 421 ? FinFtp::ConnexionPerdue : FinFtp::Echec;
    }
}

// Each Connect drops any earlier handle and starts a new session; only a login that ends in Ok
// marks it open for Quit.
FinFtp FtpCurl::Connect(const FtpReglages& reglages, FtpLignes& lignes) {
    Fermer();
    reglages_ = reglages;
    // A delaiMs changed on this object overrides the one in the settings; left at the default, the
    // settings' value is used.
    if (delaiMs != kDelaiFtpMs) reglages_.delaiMs = delaiMs;
    lignes_ = &lignes;
    curl_ = curl_easy_init();
    if (!curl_) {
        lignes.Erreur("Connect: libcurl indisponible");
        return FinFtp::ConnexionPerdue;
    }
    passif_ = reglages_.passif;
    if (reglages_.tls && !passif_ && PortSansTls()) {
        passif_ = true;
        lignes.Afficher(std::string("! FTPS: mode actif impossible avec libcurl ") +
                        curl_version_info(CURLVERSION_NOW)->version + ", mode passif");
    }
    base_ = "ftp://" + reglages_.hote + ":" + std::to_string(reglages_.port) + "/";
    Preparer();
    CURL* h = static_cast<CURL*>(curl_);
    // With NOBODY on the base URL the perform only logs in; no file is transferred.
    curl_easy_setopt(h, CURLOPT_URL, base_.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const FinFtp fin = Executer("Connect");
    lignes_ = nullptr;
    ouvert_ = fin == FinFtp::Ok;
    return fin;
}

FinFtp FtpCurl::TypeBinary(FtpLignes& lignes) {
    if (!curl_) {
        lignes.Erreur("TYPE: not connected");
        return FinFtp::ConnexionPerdue;
    }
    lignes_ = &lignes;
    CURL* h = static_cast<CURL*>(curl_);
    curl_slist* quote = curl_slist_append(nullptr, "TYPE I");
    curl_easy_setopt(h, CURLOPT_URL, base_.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_QUOTE, quote);
    const FinFtp fin = Executer("TypeBinary");
    // The list leaves the handle before it is freed, so no later perform sends it again or reads
    // the freed list.
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    lignes_ = nullptr;
    return fin;
}

FinFtp FtpCurl::Put(const std::string& distant, const std::string& contenu, FtpLignes& lignes) {
    if (!curl_) {
        lignes.Erreur("STOR/APPE: not connected");
        return FinFtp::ConnexionPerdue;
    }
    lignes_ = &lignes;
    CURL* h = static_cast<CURL*>(curl_);
    Lecture lecture{&contenu, 0, &lignes};
    const std::string url = base_ + Echapper(distant);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, Lire);
    curl_easy_setopt(h, CURLOPT_READDATA, &lecture);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(contenu.size()));
    const FinFtp fin = Executer("Put");
    if (lecture.ouverte) lignes.Afficher("! Data Session closed (Put)");
    // Upload mode and the pointer to the local lecture are withdrawn, so the next bodiless
    // operation neither uploads nor reads a finished object.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    lignes_ = nullptr;
    return fin;
}

void FtpCurl::Quit(FtpLignes& lignes) {
    if (!curl_) return;
    lignes_ = &lignes;
    CURL* h = static_cast<CURL*>(curl_);
    curl_slist* quote = curl_slist_append(nullptr, "QUIT");
    curl_easy_setopt(h, CURLOPT_URL, base_.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_QUOTE, quote);
    // A session the server already closed has nothing left to end.
    if (ouvert_) Executer("Quit");
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    lignes_ = nullptr;
    // The handle is freed whether or not QUIT went out, so Connect is needed before any further
    // operation.
    Fermer();
}

}  // namespace sondalis
