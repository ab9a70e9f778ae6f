// Checks and conversions of 8-bit text that comes from outside the library
// (paths, names stored in model files).
#pragma once

#include <string>
#include <string_view>

#include "Export.h"

namespace morvex {

// True when every byte of the zero-terminated text is 7-bit ASCII; a null
// pointer is no text and gives false.
MORVEX_EXPORT bool isAscii(const char* text) noexcept;

// The bytes as valid UTF-8. Bytes that already form valid UTF-8 (ASCII
// included) are kept as they are, since current exporters write UTF-8;
// anything else is read as Latin-1, one character per byte, which every byte
// sequence is and which loses nothing.
MORVEX_EXPORT std::string textFromLegacyBytes(std::string_view bytes);

// The bytes read as Latin-1, one character per byte, written as UTF-8.
MORVEX_EXPORT std::string textFromLatin1(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
MORVEX_EXPORT bool isValidUtf8(std::string_view bytes) noexcept;

}  // namespace morvex
