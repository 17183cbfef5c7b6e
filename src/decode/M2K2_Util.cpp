#include "decode/M2K2_Util.h"

namespace sondalis {

// Placeholder until the field tables land.
bool FieldDecoder::DecoderTrame(const OctetsTrame&, std::int32_t, std::string& texte) {
    texte.clear();
    return false;
}

}  // namespace sondalis
