// What the fuzz targets' seed programs share: the seed folder from the
// command line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// The folder named by a seeds program's one argument, created; exits with a
// usage line when there is no such argument.
inline std::filesystem::path seedFolder(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        std::exit(2);
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    return folder;
}
