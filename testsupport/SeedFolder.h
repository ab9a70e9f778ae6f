// The one argument of a fuzz target's seed writer: the folder to write the
// seeds into, created if need be.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

// The folder, or nothing (after a usage line or the error) when the program
// was not given exactly one argument or the folder cannot be made.
inline std::optional<std::filesystem::path> seedFolder(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return std::nullopt;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
        return std::nullopt;
    }
    return folder;
}
