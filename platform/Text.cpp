/*
 * Tests 8-bit text byte by byte and turns it into UTF-8. One malformed sequence makes
 * textFromLegacyBytes read the whole text as Latin-1, so the two readings are not mixed within one
 * result.
 */
#include "Text.h"

namespace morvex {

bool isAscii(const char* text) noexcept {
    if (!text) return false;
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

bool isValidUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) continue;
        int continuation;
        unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // Must come before the reads of *p and p[k]: a sequence cut off at the end is refused
        // without reading past it.
        if (end - p < continuation) return false;
        if (*p < low || *p > high) return false;
        // Starts at 1 because the range test has already covered the first continuation byte.
        for (int k = 1; k < continuation; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += continuation;
    }
    return true;
}

std::string textFromLegacyBytes(std::string_view bytes) {
    return isValidUtf8(bytes) ? std::string(bytes) : textFromLatin1(bytes);
}

std::string textFromLatin1(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // The top two bits go into the lead byte, the low six into the second: 0xE9 becomes
            // 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

}  // namespace morvex
