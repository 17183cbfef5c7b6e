// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/Station.h"
#include "config/Options.h"

namespace sondalis::test {

namespace {

struct Cleanup {
    std::vector<std::string> dirs;
    ~Cleanup() {
        for (const auto& d : dirs) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    }
};
Cleanup& Dirs() {
    static Cleanup c;
    return c;
}

}  // namespace

std::string TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sondalis-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    Dirs().dirs.push_back(tmpl);
    return tmpl;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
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
    station->FormShow(config);
    return station;
}

void VueReleves::TrameDecodee(int slot) {
    RecordingView::TrameDecodee(slot);
    releves.push_back(station->donnees);
    textes.push_back(station->Texte);
}

}  // namespace sondalis::test
