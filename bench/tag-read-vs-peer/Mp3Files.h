#pragma once
// The MP3 files of the folder given as --dir, sorted: both readers of this bench
// take the same files in the same order. Exits 2 without --dir.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> mp3FilesFromArguments(int argc, char** argv) {
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (dir.empty()) {
        std::fprintf(stderr, "usage: %s --dir DIR\n", argv[0]);
        std::exit(2);
    }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".mp3") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}
