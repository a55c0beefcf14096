// Reads the tags of every MP3 in a folder through the library's reader, one
// round: "project: <files/s> files/s (<n> files, <fields> fields)".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "medialibrary/ZeltoMediaTagReader.h"

int main(int argc, char** argv) {
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (dir.empty()) {
        std::fprintf(stderr, "usage: %s --dir DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".mp3") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no MP3 files in %s\n", dir.c_str());
        return 1;
    }
    std::size_t fields = 0;
    auto start = std::chrono::steady_clock::now();
    for (const auto& f : files) {
        ZeltoMediaTags t = ZeltoMediaTagReader::readTagsFromFile(f);
        fields += t.title.has_value() + t.singer.has_value() + t.artist.has_value() + t.album.has_value() +
                  t.year.has_value() + t.track.has_value() + t.lyrics.has_value() + t.artwork.has_value() +
                  t.rating.has_value();
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("project: %.1f files/s (%zu files, %zu fields)\n", double(files.size()) / s, files.size(), fields);
    return 0;
}
