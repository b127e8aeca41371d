#include "commands/json.h"

#include <cstdint>

namespace {

// The length of the valid UTF-8 sequence that starts `bytes`, or 0 when its
// first byte does not start one: no overlong forms, no surrogates, nothing
// past U+10FFFF. byte(i) reads 0 past the end, which continues no sequence,
// so a length returned never passes the end of `bytes`.
size_t ValidSequence(std::string_view bytes) {
    const auto byte = [&](size_t i) { return i < bytes.size() ? uint8_t(bytes[i]) : 0; };
    const auto in = [](uint8_t b, uint8_t low, uint8_t high) { return b >= low && b <= high; };
    uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (in(lead, 0xC2, 0xDF)) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (in(lead, 0xE1, 0xEF)) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (in(lead, 0xF1, 0xF3)) length = 4;
    else return 0;
    if (!in(byte(1), low, high)) return 0;
    for (size_t i = 2; i < length; i++)
        if (!in(byte(i), 0x80, 0xBF)) return 0;
    return length;
}

void AppendEscape(std::string& out, unsigned code) {
    static const char Hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(code >> shift) & 0xF];
}

}  // namespace

std::string JSONString(std::string_view bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t c = uint8_t(bytes[i]);
        const size_t length = ValidSequence(bytes.substr(i));
        if (length == 0) {
            AppendEscape(out, 0xDC00 | c);
            i++;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) AppendEscape(out, c);
                else out.append(bytes.substr(i, length));
        }
        i += length;
    }
    return out + "\"";
}
