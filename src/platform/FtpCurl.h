// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP client of the site upload, over libcurl: one easy handle keeps the
// control connection between uploads. PASV or PORT (never EPSV/EPRT), remote
// names sent unchanged in STOR (no CWD), each operation limited in time,
// explicit FTPS on request. Every command and reply reaches the display sink,
// the password replaced by "****".
#pragma once

#include <string>

#include "publish/FtpTransport.h"

namespace sondalis {

class FtpCurl final : public FtpTransport {
public:
    FtpCurl();
    ~FtpCurl() override;
    FtpCurl(const FtpCurl&) = delete;
    FtpCurl& operator=(const FtpCurl&) = delete;

    FinFtp Connect(const FtpReglages& reglages, FtpLignes& lignes) override;
    FinFtp TypeBinary(FtpLignes& lignes) override;
    FinFtp Put(const std::string& distant, const std::string& contenu, FtpLignes& lignes) override;
    void Quit(FtpLignes& lignes) override;

    // Time limit of each operation; a test may shorten it (default 15 s).
    int delaiMs = kDelaiFtpMs;

    // Called by libcurl's debug hook.
    void Trace(int genre, const char* data, std::size_t taille);

private:
    void Fermer();
    void Preparer();
    FinFtp Executer(const std::string& operation);

    void* curl_ = nullptr;
    FtpReglages reglages_;
    FtpLignes* lignes_ = nullptr;
    std::string base_;       // ftp://host:port/
    std::string recu_;       // reply bytes not yet ended by LF
    long dernierCode_ = 0;   // last reply code seen
    bool ouvert_ = false;
    bool passif_ = false;    // PASV used (the setting, or forced for FTPS, see PortSansTls)
};

}  // namespace sondalis
