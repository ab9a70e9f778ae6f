// Writes the seed files of fuzz_fbx_files into the folder given as the one
// argument: the small OBJ, ASCII FBX, COLLADA and DXF texts of the tests, and
// the small models of those formats in assimp-testmodels where installed.
// Byte 0 of each seed picks the format as the target reads it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/FuzzSupport.h"
#include "testsupport/ModelCorpus.h"
#include "testsupport/ModelTexts.h"

namespace {

// The target's formats, by byte 0 modulo 4.
int formatByte(const std::string& extension) {
    const char* const formats[] = {"obj", "fbx", "dae", "dxf"};
    for (int i = 0; i < 4; ++i)
        if (extension == formats[i]) return i;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = seedFolder(argc, argv);
    int written = 0;
    const auto seed = [&](const std::string& name, int format, const std::string& text) {
        if (!modeltext::writeText((folder / name).string(), std::string(1, static_cast<char>(format)) + text))
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
        ++written;
    };
    seed("text.obj", formatByte("obj"), modeltext::kObj);
    seed("text.fbx", formatByte("fbx"), modeltext::kAsciiFbx);
    seed("text.dae", formatByte("dae"), modeltext::kCollada);
    seed("text.dxf", formatByte("dxf"), modeltext::kDxf);
    // Models small enough for the fuzzer to work on whole.
    for (const std::string& path : corpusFiles({"obj", "fbx", "dae", "dxf"})) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) > 16384 || error) continue;
        std::string extension = std::filesystem::path(path).extension().string().substr(1);
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        seed("corpus_" + corpusCaseName(path), formatByte(extension), bytes);
    }
    std::printf("%d seeds\n", written);
    return 0;
}
