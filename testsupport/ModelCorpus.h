// The model files of Debian's assimp-testmodels package, by extension.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

inline const char* const kModelCorpus = "/usr/share/assimp/models";

// Every file below the corpus folder whose extension (after the last full
// stop, compared without regard to case) is one of extensions; sorted.
inline std::vector<std::string> corpusFiles(std::initializer_list<const char*> extensions) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(kModelCorpus, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::string extension = it->path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* wanted : extensions)
            if (extension == std::string(".") + wanted) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The path below the corpus folder, every character but letters and digits
// made '_': a name for a test case.
inline std::string corpusCaseName(const std::string& path) {
    std::string name = path.compare(0, std::string(kModelCorpus).size(), kModelCorpus) == 0
                           ? path.substr(std::string(kModelCorpus).size() + 1)
                           : path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}
