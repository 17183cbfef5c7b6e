// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP client the site upload runs over: a port, so the core stays free of
// any network library. One implementation talks to a real server (libcurl in
// src/platform); tests may script one.
//
// Every call blocks until the server answered or the operation's time limit
// ran out, and is made from the publishing worker thread only, one at a time.
// Each command sent is shown as "> COMMAND" and each reply line as "< LINE"
// through the sink, in the order they happen; the password is never shown.
#pragma once

#include <cstdint>
#include <string>

namespace sondalis {

inline constexpr int kDelaiFtpMs = 15000;  // time limit of one FTP operation

struct FtpReglages {
    std::string hote;            // server name or address
    int port = 21;
    std::string utilisateur;
    std::string motDePasse;
    bool passif = false;         // PASV data connections, PORT otherwise
    bool tls = false;            // explicit FTPS: AUTH TLS, control and data protected
    std::string empreinteCle;    // "sha256//BASE64" pin of the server's public key (self-signed hosts)
    int delaiMs = kDelaiFtpMs;   // time limit of each operation
};

// Where an operation's display and error texts go. Called on the worker thread.
class FtpLignes {
public:
    virtual ~FtpLignes() = default;
    virtual void Afficher(const std::string& ligne) = 0;
    virtual void Erreur(const std::string& texte) = 0;
};

enum class FinFtp : std::uint8_t {
    Ok,
    Echec,            // the operation failed; the control connection may still be usable
    ConnexionPerdue,  // the control connection is gone (refused, dropped, 421): reconnect first
};

class FtpTransport {
public:
    virtual ~FtpTransport() = default;
    // Opens the control connection, reads the greeting and logs in (USER, PASS).
    // A 332 after PASS fails with the error "Account empty!".
    virtual FinFtp Connect(const FtpReglages& reglages, FtpLignes& lignes) = 0;
    // TYPE I.
    virtual FinFtp TypeBinary(FtpLignes& lignes) = 0;
    // STOR of the bytes under the remote name, sent unchanged.
    virtual FinFtp Put(const std::string& distant, const std::string& contenu, FtpLignes& lignes) = 0;
    // QUIT; the connection is closed whatever the server answers.
    virtual void Quit(FtpLignes& lignes) = 0;
};

}  // namespace sondalis
