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

#include "Mp3Files.h"
#include "medialibrary/ZeltoMediaTagReader.h"

int main(int argc, char** argv) {
    std::vector<std::string> files = mp3FilesFromArguments(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "no MP3 files in the folder\n");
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
