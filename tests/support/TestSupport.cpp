// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/Station.h"
#include "config/Options.h"

namespace sondalis::test {

namespace {

// Every directory TempDir made. The destructor removes each tree when the static in Dirs is
// destroyed at exit, using the error_code overload so that a failed removal throws nothing.
struct Cleanup {
    std::vector<std::string> dirs;
    ~Cleanup() {
        for (const auto& d : dirs) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    }
};
// A function-local static, so the list is built on first use whenever TempDir is first called.
Cleanup& Dirs() {
    static Cleanup c;
    return c;
}

}  // namespace

std::string TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sondalis-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside tmpl's own buffer, so tmpl then holds the path it
    // created.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    Dirs().dirs.push_back(tmpl);
    return tmpl;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that could not be opened gives no bytes, so the result is then empty.
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    // Binary mode writes CR LF as given, and trunc drops any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::unique_ptr<Station> DemarrerStation(ViewPort& vue, const Clock& horloge, const std::string& dir,
                                         const std::string& ini) {
    const std::string config = ConfigFileNameFor(dir);
    WriteFile(config, ini);
    auto station = std::make_unique<Station>(vue, horloge);
    // The site files go beside the configuration, not into the tests' working directory.
    station->siteWeb.Dossier = dir;
    // Dossier is set before FormShow, which reads the configuration written above.
    station->FormShow(config);
    return station;
}

void VueReleves::TrameDecodee(int slot) {
    // The base call still records the slot. station must already be set, since it is read right
    // away.
    RecordingView::TrameDecodee(slot);
    releves.push_back(station->donnees);
    textes.push_back(station->Texte);
}

bool Contient(const std::string& texte, const std::string& morceau) { return texte.find(morceau) != std::string::npos; }

// For example, "a\r\n\r\n" gives "a" and "" and returns true, "a\r\nb" stops at the b and returns
// false, and an empty text returns true with no lines.
bool LignesEntieres(const std::string& texte, std::vector<std::string>& lignes) {
    lignes.clear();
    std::size_t debut = 0;
    while (debut < texte.size()) {
        const std::size_t fin = texte.find("\r\n", debut);
        if (fin == std::string::npos) return false;
        lignes.push_back(texte.substr(debut, fin - debut));
        debut = fin + 2;
    }
    return true;
}

bool PhraseEntiere(const std::string& l) {
    const std::size_t etoile = l.find('*');
    // The '*' must be third from the end, leaving exactly two hex digits. The checksum XORs each
    // byte between '$' and '*', and the compare wants upper case, so "$GPX*4F" (0x47^0x50^0x58 =
    // 0x4F) is whole and "$GPX*4f" is not.
    if (l.rfind("$GP", 0) != 0 || etoile == std::string::npos || etoile + 3 != l.size()) return false;
    unsigned x = 0;
    for (std::size_t i = 1; i < etoile; ++i) x ^= static_cast<unsigned char>(l[i]);
    char attendu[3];
    std::snprintf(attendu, sizeof attendu, "%02X", x);
    return l.compare(etoile + 1, 2, attendu) == 0;
}

}  // namespace sondalis::test
