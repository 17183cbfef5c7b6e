// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/InterfaceFCx15.h"

#include <algorithm>

#include "util/Format.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

std::span<const std::uint8_t> Octets(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

void InterfaceFCx15::InstallerCrochets(const CrochetsFCx15& crochets) {
    crochets_ = crochets;
    RxLibre = 1;
}

void InterfaceFCx15::Ligne(const std::string& texte) const {
    if (crochets_.AjouteLigne) crochets_.AjouteLigne(texte);
}

void InterfaceFCx15::Pomper() const {
    if (crochets_.TraiteMessages) crochets_.TraiteMessages();
}

double InterfaceFCx15::MsDepuis(std::int64_t t0) const {
    return static_cast<double>(clock_.MonotonicNs() - t0) / 1e6;
}

void InterfaceFCx15::RxCom(std::string_view bytes) {
    RxLibre = 0;
    const std::size_t place = TamponRx.capacity() - TamponRx.size();
    const std::size_t perdus = bytes.size() > place ? bytes.size() - place : 0;
    TamponRx.append(bytes.substr(0, bytes.size() - perdus));
    RxLibre = 1;
    // A receiver never sends more than the echo of a group and a read's data;
    // a full buffer means noise on the line or another device on the port.
    if (perdus > 0) Ligne(Format("TamponRx plein : %d octets perdus", {perdus}));
}

bool InterfaceFCx15::EnvoiEcho(std::span<const std::uint8_t> groupe, const std::string& label, std::string& trace) {
    const std::size_t n = groupe.size();
    if (n < 1 || n > kTailleGroupeMax) return false;
    // Bytes are appended on this thread too, between events: RxLibre is only
    // ever clear inside RxCom, so this wait ends at once once the hooks are in.
    while (!RxLibre && crochets_.TraiteMessages) Pomper();
    std::string texte;
    // What is left of earlier exchanges belongs to none of this one.
    TamponRx.clear();
    SerialPort* port = crochets_.PortCom;
    if (!port || !port->IsOpen()) {
        if (crochets_.AfficheMessage) crochets_.AfficheMessage("port non connecté");
        return false;
    }
    port->Write(std::string_view(reinterpret_cast<const char*>(groupe.data()), n));
    EchoOk = 0;
    EchoDifferent = 0;
    const std::int64_t t0 = clock_.MonotonicNs();
    const double limite = kAttenteEchoMs + kAttenteEchoParOctetMs * static_cast<double>(n);
    double ecoule = 0;
    for (;;) {
        ecoule = MsDepuis(t0);
        if (TamponRx.size() >= n) {
            const auto recu = Octets(TamponRx.view());
            if (std::equal(groupe.begin(), groupe.end(), recu.begin())) {
                EchoOk = 1;
                texte += HexDump(recu.first(n));
                // Bytes after the echo (a read's data) stay for the next reader.
                TamponRx = TamponRx.view().substr(n);
            } else {
                EchoDifferent = 1;
            }
        }
        Pomper();
        // The line went away while waiting (its owner said so): no echo can come.
        if (!port->IsOpen()) return false;
        if (ecoule > limite) {
            Ligne(Format("timout reception Com T=%fms  NbTx:%d %s NbRx:%d %s",
                         {ecoule, n, HexDump(groupe), TamponRx.size(), HexDump(Octets(TamponRx.view()))}));
            return false;
        }
        if (EchoOk || EchoDifferent) break;
    }
    if (EchoOk) texte = label + " " + texte + ", ";
    if (EchoDifferent)
        texte = Format("Err different %f  NbTx:%d %s NbRx:%d %s",
                       {ecoule, n, HexDump(groupe), TamponRx.size(), HexDump(Octets(TamponRx.view()))});
    if (TraceDetail) trace += texte;
    return !EchoDifferent;
}

bool InterfaceFCx15::EnvoiEntete(std::uint8_t commande, std::uint16_t adresse, int count, const std::string& label) {
    std::string trace;
    const std::uint8_t cmd[1] = {commande};
    const std::uint8_t adr[2] = {static_cast<std::uint8_t>(adresse >> 8), static_cast<std::uint8_t>(adresse & 0xFF)};
    const std::uint8_t nb[1] = {static_cast<std::uint8_t>(count & 0xFF)};
    const bool ok = EnvoiEcho(cmd, label, trace) && EnvoiEcho(adr, "Adr", trace) && EnvoiEcho(nb, "Nb", trace);
    // A failed header shows its trace too: the mismatch text is only ever
    // written there.
    if (TraceDetail && (ok || !trace.empty())) Ligne(trace);
    return ok;
}

bool InterfaceFCx15::TxDatas(const std::uint8_t* data, int offset, int count) {
    int envoye = 0;
    while (envoye < count) {
        const int k = std::min<int>(count - envoye, TailleBloc > 0 ? TailleBloc : 16);
        const std::span<const std::uint8_t> groupe(data + offset + envoye, static_cast<std::size_t>(k));
        envoye += k;
        std::string trace;
        if (!EnvoiEcho(groupe, "TxDatas", trace)) {
            if (TraceDetail && !trace.empty()) Ligne(trace);
            return false;
        }
        Pomper();
        if (TraceDetail) Ligne(trace);
    }
    return true;
}

bool InterfaceFCx15::ReceptionDonnees(std::uint8_t* buffer, int offset, int count) {
    int recu = 0;
    const std::int64_t t0 = clock_.MonotonicNs();
    while (recu < count) {
        // The limit runs from the start of the collection, not from the last byte.
        for (;;) {
            Pomper();
            if (!TamponRx.empty()) break;
            if (!crochets_.PortCom || !crochets_.PortCom->IsOpen()) return false;
            if (MsDepuis(t0) > kAttenteDonneesMs) {
                Ligne("timeout Com");
                return false;
            }
        }
        // Never more than was asked for: a surplus stays in TamponRx, which the
        // next exchange empties.
        const std::string_view tampon = TamponRx.view();
        const std::size_t pris = std::min<std::size_t>(tampon.size(), static_cast<std::size_t>(count - recu));
        std::copy_n(tampon.begin(), pris, buffer + offset + recu);
        recu += static_cast<int>(pris);
        TamponRx = tampon.substr(pris);
    }
    if (TraceDetail) {
        Ligne(" " + HexDump(std::span<const std::uint8_t>(buffer + offset, static_cast<std::size_t>(count))));
    }
    return true;
}

bool InterfaceFCx15::Write(std::uint16_t adresse, const std::uint8_t* data, int count) {
    if (count < 1 || count > 255) return false;
    const bool ok = EnvoiEntete(kCmdWrite, adresse, count, "Write") && TxDatas(data, 0, count);
    if (TraceDetail) Ligne("");
    return ok;
}

bool InterfaceFCx15::Read(std::uint16_t adresse, std::uint8_t* buffer, int count) {
    if (count < 1 || count > 255) return false;
    if (!EnvoiEntete(kCmdRead, adresse, count, "Read")) return false;
    const bool ok = ReceptionDonnees(buffer, 0, count);
    if (TraceDetail) Ligne("");
    return ok;
}

bool InterfaceFCx15::Verif(std::uint16_t adresse, const std::uint8_t* attendu, int count) {
    std::array<std::uint8_t, 201> lu{};
    if (count < 1 || count > static_cast<int>(lu.size())) return false;
    if (!Read(adresse, lu.data(), count)) return false;
    for (int i = 0; i < count; ++i)
        if (lu[static_cast<std::size_t>(i)] != attendu[i]) {
            Ligne("erreur verif");
            return false;
        }
    return true;
}

bool InterfaceFCx15::VersionCs4() {
    return Verif(kAdrIdentification, kIdentification.data(), static_cast<int>(kIdentification.size()));
}

bool InterfaceFCx15::EcrireFrequence(std::uint16_t canal) {
    blocFrequence_[1] = static_cast<std::uint8_t>(canal >> 8);
    blocFrequence_[2] = static_cast<std::uint8_t>(canal & 0xFF);
    if (!Write(kAdrBlocFrequence, blocFrequence_.data(), static_cast<int>(blocFrequence_.size()))) return false;
    const std::uint8_t appliquer[1] = {kAppliquerBloc};
    if (!Write(kAdrControle, appliquer, 1)) return false;
    // The byte read back only proves the receiver took the block; its value says nothing more.
    std::uint8_t controle[1] = {0};
    return Read(kAdrControle, controle, 1);
}

}  // namespace sondalis
