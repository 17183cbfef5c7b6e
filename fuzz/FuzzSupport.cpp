// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sondalis::fuzz {

namespace {

// Owns one folder per process; mkdtemp replaces the trailing XXXXXX in place with a unique suffix
// and creates the folder, and a failure throws rather than leaving an unusable path, while the
// destructor deletes the whole tree and ignores errors through the error_code.
struct DossierProcessus {
    std::string chemin;
    DossierProcessus() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "sondalis-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        chemin = tmpl;
    }
    ~DossierProcessus() {
        std::error_code ec;
        std::filesystem::remove_all(chemin, ec);
    }
};

}  // namespace

const std::string& Dossier() {
    // A function-local static is built on the first call and destroyed at program exit, so every
    // call in the process returns the same folder and its files are removed with it.
    static DossierProcessus d;
    return d.chemin;
}

void Ecrire(const std::string& path, std::string_view bytes) {
    // Truncation drops any earlier content, so a shorter write never leaves old bytes at the end.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Lire(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // Copies the whole file as raw bytes; a file that cannot be opened gives an empty string.
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace sondalis::fuzz
