// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver protocol fed arbitrary serial bytes at arbitrary times.
//
// Input: the exchanges to run (identification, tuning to a channel, a read
// and a write of arbitrary length), then the events the waits take in turn:
//   0  the echo of what was written since the last event
//   1  that echo with one byte changed
//   2  bytes from the input (length byte, bytes)
//   3  nothing
//   4  the line closed (unplugged), or back
// each followed by the milliseconds that pass. When the input is used up,
// time runs on so that every wait ends.
#include <cstdint>
#include <string>

#include "FauxPortSerie.h"
#include "FuzzSupport.h"
#include "receiver/InterfaceFCx15.h"
#include "util/Clock.h"

using namespace sondalis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Entree in(data, size);
    const std::uint8_t ops = in.Octet();
    const std::uint16_t canal = in.Mot();
    const std::uint16_t adresse = in.Mot();
    const int nbLu = in.Octet() + (ops & 0x80 ? 1 : 0);
    const std::uint8_t taille = in.Octet();

    ManualClock horloge;
    fuzz::FauxPortSerie port;
    port.ouvert = !(ops & 0x40);
    InterfaceFCx15 fcx(horloge);
    std::size_t lu = 0;  // written bytes already echoed
    int lignes = 0;
    fcx.InstallerCrochets({.AfficheMessage = [](const std::string&) {},
                           .AjouteLigne = [&lignes](const std::string&) { ++lignes; },
                           .TraiteMessages =
                               [&] {
                                   if (in.Restant() == 0) {
                                       horloge.AdvanceMs(50);
                                       return;
                                   }
                                   std::string echo = port.ecrit.substr(lu);
                                   lu = port.ecrit.size();
                                   switch (in.Octet() % 5) {
                                       case 0: fcx.RxCom(echo); break;
                                       case 1:
                                           if (!echo.empty()) echo[in.Octet() % echo.size()] ^= 1 << (in.Octet() % 8);
                                           fcx.RxCom(echo);
                                           break;
                                       case 2: fcx.RxCom(in.Octets(in.Octet())); break;
                                       case 3: break;
                                       default: port.ouvert = !port.ouvert; break;
                                   }
                                   horloge.AdvanceMs(in.Octet() * 8);
                               },
                           .PortCom = &port});
    fcx.TraceDetail = ops & 0x20;
    fcx.TailleBloc = taille;

    if (ops & 1) fcx.VersionCs4();
    if (ops & 2) fcx.EcrireFrequence(canal);
    std::uint8_t tampon[256] = {};
    if (ops & 4) fcx.Read(adresse, tampon, nbLu);
    if (ops & 8) fcx.Write(adresse, tampon, nbLu);
    if (ops & 16) fcx.Verif(adresse, tampon, nbLu);
    return 0;
}
