// Morvex3DObject::readObjects: the loader for a path, chosen by the path's
// extension. It lives with the importers, so that the mesh object itself
// never calls a loader.
#include <cstddef>
#include <string_view>

#include "../mesh/Morvex3DObject.h"
#include "../mesh/MorvexMeshArray.h"
#include "3DSLoader.h"
#include "FBXLoader.h"
#include "MD2Loader.h"

namespace {

using LoadFunction = MorvexMeshArray* (*)(const char* path);

struct ExtensionLoader {
    std::string_view key;  // lower case
    LoadFunction load;
};

// In the order they are tried; the first equal key decides.
constexpr ExtensionLoader kLoaders[] = {
    {"obj", loadFBXFile},
    {"fbx", loadFBXFile},
    {"dxf", loadFBXFile},
    {"dae", loadFBXFile},
    {"3ds", load3DSFile},
    {"md2", loadMD2File},
};

// The extension of the path's last component: the text after its last full
// stop. Separators at the end of the path are passed over, as the host's
// path functions do ("a/b.md2/" names b.md2); full stops that begin the
// component belong to the name, so ".md2" is a hidden file without an
// extension and ".old.md2" has the extension md2.
std::string_view extensionOf(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
    const std::size_t start = name.find_first_not_of('.');
    if (start == std::string_view::npos) return {};
    name.remove_prefix(start);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// ASCII letters fold; every other byte, each byte of a UTF-8 sequence
// included, is only equal to itself (the keys are plain ASCII).
bool equalsKey(std::string_view extension, std::string_view key) {
    if (extension.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = extension[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != key[i]) return false;
    }
    return true;
}

}  // namespace

MorvexMeshArray* Morvex3DObject::readObjects(const char* path) {
    if (!path) return nullptr;
    const std::string_view extension = extensionOf(path);
    for (const ExtensionLoader& loader : kLoaders)
        if (equalsKey(extension, loader.key)) return loader.load(path);
    return nullptr;
}
