// SPDX-License-Identifier: GPL-3.0-or-later
// The field decoders of every family on arbitrary frame bytes.
//
// Input: family, option flags, then the frame's bytes. An iMet packet may be
// signed first (its check byte written) so that its fields are reached.
#include <algorithm>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "decode/DonneesSonde.h"
#include "decode/M2K2_Util.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"
#include "families/FamilySink.h"
#include "families/Imet.h"
#include "util/Clock.h"

using namespace sondalis;

namespace {

// A sink that takes every iMet frame and does nothing with it: TraiterTrame reports success, the
// display and line calls are empty, and the frame prefix is empty, so the iMet path runs with no
// view behind it.
class PuitsMuet : public FamilySink {
public:
    bool TraiterTrame() override { return true; }
    void AffichageAutomatique() override {}
    void AjouterLigne(const std::string&) override {}
    std::string PrefixeTrame() const override { return {}; }
};

// Its allocation is large: one for the process.
FrameStore& Store() {
    // A function-local static is built on the first call and then shared by every input run in the
    // process, so its large allocation happens once.
    static FrameStore store;
    return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Entree in(data, size);
    const std::uint8_t famille = in.Octet();
    const std::uint8_t f = in.Octet();
    // Flag bits: 1 hidden mode, 2 GPS/PC time, 4 turns the iMet check off, 8 the long display
    // list, 16 writes the iMet check byte before decoding.
    Options options;
    options.bAlter = f & 1 ? kHiddenModeKey : 0;
    options.bHeureGPS_PC = f & 2;
    options.bCheckImet = !(f & 4);
    options.ListAff = f & 8 ? "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 -1 99" : "0 1 2 3";
    options.OffsetHeure = static_cast<std::int8_t>(in.Octet());
    options.CorAltitude = static_cast<std::int16_t>(in.Mot());
    // Read as signed 16-bit and widened, so it ranges from -32768 to 32767; only the M12 decoder
    // is given it.
    const std::int32_t echRef = static_cast<std::int16_t>(in.Mot());

    TDonneesSonde donnees;
    Session session;
    ManualClock horloge;
    FieldDecoder decodeur(options, donnees, session, horloge);
    std::string texte;

    // The family's low two bits choose the decoder: 0 M10, 1 M12, 2 M20, 3 iMet, which returns
    // before the shared frame buffer is used.
    if ((famille & 3) == 3) {
        PuitsMuet puits;
        std::string imetTexte;
        ImetPath imet(session, Store(), puits, options, donnees, imetTexte);
        const std::string_view octets = in.Octets(kImetTamponPaquet);
        std::copy(octets.begin(), octets.end(), imet.Paquet().begin());
        if (f & 16) imet.Paquet()[kImetPositionControle] = ControleImet(imet.Paquet());
        // A family byte under 128 gives the usual packet length; otherwise the byte itself is the
        // length, e.g. 0x83 gives 131.
        const std::int32_t longueur = (famille >> 2) < 32 ? kImetOctetsPaquet : static_cast<std::int32_t>(famille);
        imet.ImetDecodeTrame(longueur);
        return 0;
    }

    // Value-initialised, so any bytes the input does not reach stay zero.
    OctetsTrame trame{};
    const std::string_view octets = in.Octets(trame.size());
    std::copy(octets.begin(), octets.end(), trame.begin());
    switch (famille & 3) {
        case 0: decodeur.DecoderM10(trame, texte); break;
        case 1: decodeur.DecoderM12(trame, echRef, texte); break;
        case 2: decodeur.m20.DecoderM20(trame, texte); break;
    }
    return 0;
}
