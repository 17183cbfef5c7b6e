// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: reading the input a field at a time, a
// per-process scratch folder, and a view that swallows what the core shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "util/ViewPort.h"

namespace sondalis::fuzz {

// Takes fields from the front of the input; past its end every field is 0 / empty.
class Entree {
public:
    Entree(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    std::uint8_t Octet() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint16_t Mot() { return static_cast<std::uint16_t>(Octet() | (Octet() << 8)); }
    bool Bool() { return Octet() & 1; }
    // A value in [0, n).
    std::uint32_t Choix(std::uint32_t n) { return n == 0 ? 0 : Mot() % n; }
    std::string_view Octets(std::size_t count) {
        if (count > n_) count = n_;
        std::string_view v(reinterpret_cast<const char*>(p_), count);
        p_ += count;
        n_ -= count;
        return v;
    }
    // A text whose length is given by its first byte.
    std::string Texte() { return std::string(Octets(Octet())); }
    std::string_view Reste() { return Octets(n_); }
    std::size_t Restant() const { return n_; }
    const std::uint8_t* Position() const { return p_; }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// A folder of this process under the system's temporary folder (made once,
// removed at exit); targets keep every file they write in it.
const std::string& Dossier();

// Writes bytes to a file, replacing it.
void Ecrire(const std::string& path, std::string_view bytes);
std::string Lire(const std::string& path);

class VueMuette : public ViewPort {};

}  // namespace sondalis::fuzz
