// SPDX-License-Identifier: GPL-3.0-or-later
// Running the command-line tool from a test, and reading its JSON lines.
// For suites built with SONDALIS_CLI, the path of sondalis-cli.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace sondalis::test {

// A working directory of this test process's own: the station writes its
// site files (markers.xml, rs.txt, ...) where it runs, and suites running side
// by side must not see each other's.
inline const std::string& DossierCli() {
    static const std::string dossier = [] {
        char modele[] = "/tmp/sondalis-cli.XXXXXX";
        const char* d = mkdtemp(modele);
        return std::string(d ? d : "/tmp");
    }();
    return dossier;
}

// Runs sondalis-cli with the arguments from dossier (by default the process's
// own directory, paths in the arguments then absolute); returns its exit
// status. out gets its stdout, and its stderr too when avecErreurs.
inline int ExecuterCli(const std::string& args, std::string& out, bool avecErreurs = true,
                       const std::string& dossier = DossierCli()) {
    const std::string cmd = "cd '" + dossier + "' && " + std::string(SONDALIS_CLI) + " " + args +
                            (avecErreurs ? " 2>&1" : " 2>/dev/null");
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lines of a text that hold a JSON object.
inline std::vector<std::string> LignesJson(const std::string& texte) {
    std::vector<std::string> l;
    std::istringstream in(texte);
    for (std::string s; std::getline(in, s);)
        if (!s.empty() && s.front() == '{') l.push_back(s);
    return l;
}

// The number of a key of a flat JSON object; -99999 when the key is missing.
inline double ValeurJson(const std::string& json, const std::string& cle) {
    const std::size_t p = json.find("\"" + cle + "\":");
    if (p == std::string::npos) return -99999;
    // from_chars reads "." whatever locale the test process runs in.
    const char* debut = json.c_str() + p + cle.size() + 3;
    double v = -99999;
    std::from_chars(debut, json.c_str() + json.size(), v);
    return v;
}

// The text of a key of a flat JSON object; empty when the key is missing.
inline std::string TexteJson(const std::string& json, const std::string& cle) {
    const std::size_t p = json.find("\"" + cle + "\":\"");
    if (p == std::string::npos) return {};
    const std::size_t debut = p + cle.size() + 4;
    return json.substr(debut, json.find('"', debut) - debut);
}

}  // namespace sondalis::test
