#include "AssimpInputCheck.h"

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvex::fbx {

namespace {

// OBJ. A material library that a file names is never found (the reader
// serves no files), and Assimp then reads the OBJ's own bytes as the
// library. Until a "newmtl" statement there is no material, and the
// statements "a..." (anisotropy) and texture maps write through a null
// material. Lines end at \n, \r, \f and \0; the first word follows spaces
// and tabs.
bool objLineBreak(unsigned char c) noexcept { return c == '\n' || c == '\r' || c == '\f' || c == '\0'; }

bool startsWithFolded(std::string_view word, std::string_view prefix) noexcept {
    if (word.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

bool writesToNoMaterial(std::string_view word) noexcept {
    return word[0] == 'a' || startsWithFolded(word, "map_") || startsWithFolded(word, "bump") ||
           startsWithFolded(word, "disp") || startsWithFolded(word, "norm");
}

// The first line break at or after at, or size: sixteen bytes at a time
// where SSE2 is there.
std::size_t objLineEnd(const unsigned char* data, std::size_t size, std::size_t at) noexcept {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), ff = _mm_set1_epi8('\f');
    const __m128i nul = _mm_setzero_si128();
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i breaks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                                            _mm_or_si128(_mm_cmpeq_epi8(bytes, ff), _mm_cmpeq_epi8(bytes, nul)));
        const int mask = _mm_movemask_epi8(breaks);
        if (mask) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (at < size && !objLineBreak(data[at])) ++at;
    return at;
}

// Whether the bytes hold "mtllib" anywhere. An OBJ's numbers and its
// v/vt/vn/f statements hold no 'm', which memchr skips to far faster than
// memmem finds the word.
bool namesMaterialLibrary(const unsigned char* data, std::size_t size) noexcept {
    constexpr char kWord[] = "mtllib";
    constexpr std::size_t kLength = sizeof kWord - 1;
    for (std::size_t at = 0; size - at >= kLength;) {
        const void* m = std::memchr(data + at, 'm', size - at - (kLength - 1));
        if (!m) return false;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(m) - data);
        if (std::memcmp(data + at, kWord, kLength) == 0) return true;
        ++at;
    }
    return false;
}

const char* checkObj(const unsigned char* data, std::size_t size) noexcept {
    // Without the word there is no library, and nothing to refuse.
    if (!namesMaterialLibrary(data, size)) return nullptr;
    bool library = false, material = false, unsafe = false;
    std::size_t at = 0;
    while (at < size) {
        while (at < size && (data[at] == ' ' || data[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < size && !objLineBreak(data[at]) && data[at] != ' ' && data[at] != '\t') ++at;
        const std::string_view word(reinterpret_cast<const char*>(data) + start, at - start);
        if (word == "mtllib") library = true;
        else if (word.substr(0, 6) == "newmtl") material = true;
        else if (!material && !word.empty() && writesToNoMaterial(word)) unsafe = true;
        at = objLineEnd(data, size, at) + 1;  // past the line break
    }
    return library && unsafe
               ? "OBJ: a material statement comes before any newmtl in a file that names a material library"
               : nullptr;
}

// COLLADA. Assimp loops for ever on an index list <p> that holds anything
// but digits, signs and blanks, and reads through a null pointer when an
// accessor reads a <float_array> of no values (count absent, not a number
// or 0).
bool xmlBlank(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool tagAt(const unsigned char* data, std::size_t size, std::size_t at, std::string_view name) noexcept {
    const std::size_t end = at + 1 + name.size();
    if (end >= size || std::memcmp(data + at + 1, name.data(), name.size()) != 0) return false;
    return xmlBlank(data[end]) || data[end] == '>' || data[end] == '/';
}

// The count attribute of the start tag from at up to its '>': true when it
// is a decimal number other than 0.
bool positiveCount(const unsigned char* data, std::size_t size, std::size_t at) noexcept {
    for (; at + 6 < size && data[at] != '>'; ++at) {
        if (!xmlBlank(data[at]) || std::memcmp(data + at + 1, "count", 5) != 0) continue;
        std::size_t i = at + 6;
        while (i < size && xmlBlank(data[i])) ++i;
        if (i >= size || data[i] != '=') continue;
        ++i;
        while (i < size && xmlBlank(data[i])) ++i;
        if (i >= size || (data[i] != '"' && data[i] != '\'')) continue;
        bool digits = false, nonZero = false;
        for (++i; i < size && data[i] >= '0' && data[i] <= '9'; ++i) digits = true, nonZero |= data[i] != '0';
        return digits && nonZero;
    }
    return false;
}

const char* checkCollada(const unsigned char* data, std::size_t size) noexcept {
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] != '<') continue;
        if (tagAt(data, size, at, "float_array") && !positiveCount(data, size, at))
            return "COLLADA: a float_array without a count of its values";
        if (tagAt(data, size, at, "p")) {
            std::size_t i = at + 2;
            while (i < size && data[i] != '>') ++i;
            if (i < size && data[i - 1] == '/') continue;  // <p/>
            for (++i; i < size && data[i] != '<'; ++i) {
                const unsigned char c = data[i];
                if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && !xmlBlank(c))
                    return "COLLADA: an index list <p> holds more than numbers";
            }
            at = i - 1;
        }
    }
    return nullptr;
}

}  // namespace

const char* assimpMishandles(const unsigned char* data, std::size_t size, const char* extension) noexcept {
    if (std::strcmp(extension, "obj") == 0) return checkObj(data, size);
    if (std::strcmp(extension, "dae") == 0) return checkCollada(data, size);
    return nullptr;
}

}  // namespace morvex::fbx
