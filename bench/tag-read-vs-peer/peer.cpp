// The peer reader: plain TagLib reads the same frames of every MP3 in a folder
// that the library's reader takes (ID3v2 text frames, lyrics, popularity and the
// front cover, or else ID3v1), keeping each value as the reader does. One round;
// prints "peer: <files/s> files/s (<n> files, <fields> fields)".
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Mp3Files.h"

namespace {

struct Tags {
    std::optional<std::string> title, singer, artist, album, lyrics;
    std::optional<unsigned> year, track, counter;
    std::optional<float> rating;
    std::optional<std::vector<char>> artwork;
    std::size_t fields() const {
        return title.has_value() + singer.has_value() + artist.has_value() + album.has_value() + year.has_value() +
               track.has_value() + lyrics.has_value() + artwork.has_value() + rating.has_value();
    }
};

std::optional<std::string> text(TagLib::ID3v2::Tag& tag, const char* id) {
    const auto& map = tag.frameListMap();
    auto it = map.find(TagLib::ByteVector(id, 4));
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    return it->second.front()->toString().to8Bit(true);
}

Tags read(const std::string& path) {
    Tags t;
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) return t;
    if (file.hasID3v2Tag()) {
        auto& tag = *file.ID3v2Tag();
        t.title = text(tag, "TIT2");
        t.singer = text(tag, "TPE1");
        t.artist = text(tag, "TPE2");
        t.album = text(tag, "TALB");
        if (auto y = text(tag, "TDRC")) t.year = unsigned(std::atoi(y->c_str()));
        if (auto n = text(tag, "TRCK")) t.track = unsigned(std::atoi(n->c_str()));
        const auto& map = tag.frameListMap();
        if (auto it = map.find("USLT"); it != map.end() && !it->second.isEmpty())
            if (auto* f = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(it->second.front()))
                t.lyrics = f->text().to8Bit(true);
        if (auto it = map.find("POPM"); it != map.end() && !it->second.isEmpty())
            if (auto* f = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(it->second.front())) {
                t.rating = float(f->rating()) / 255.0f;
                t.counter = f->counter();
            }
        if (auto it = map.find("APIC"); it != map.end())
            for (auto* frame : it->second)
                if (auto* f = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
                    auto data = f->picture();
                    t.artwork = std::vector<char>(data.begin(), data.end());
                    break;
                }
    } else if (file.hasID3v1Tag()) {
        auto& tag = *file.ID3v1Tag();
        t.title = tag.title().to8Bit(true);
        t.singer = tag.artist().to8Bit(true);
        t.album = tag.album().to8Bit(true);
        t.year = tag.year();
        t.track = tag.track();
    }
    return t;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files = mp3FilesFromArguments(argc, argv);
    std::size_t fields = 0;
    auto start = std::chrono::steady_clock::now();
    for (const auto& f : files) fields += read(f).fields();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("peer: %.1f files/s (%zu files, %zu fields)\n", double(files.size()) / s, files.size(), fields);
    return 0;
}
