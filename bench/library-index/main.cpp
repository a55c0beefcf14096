// The library update over a generated tree: --phase mp3-tree fills Documents
// with --count MP3s (100 per folder) made of the MPEG bodies in --sample (MP3s
// of varied durations without tags) under tags of their own: a title per file,
// an album per 25 files and an artist per 100 (its albums spread over the
// tree), every fifth song sung by a guest; --phase index runs the first update
// over that tree with the engine's audio extensions set (the product's own
// configuration gives none); --phase videos does
// the same over copies of the files in --samples (videos of several containers
// and codecs, and archives) in nested folders, with the engine configured as
// the product configures it (its video and other extensions); --phase
// relaunch opens the same container again as a launch does, then touches one
// file in 500 and deletes one in 1,000 and runs a comparing update. Prints the
// times, the files per second, the folder listings and the peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <codecvt>
#include <fstream>
#include <iterator>
#include <locale>

#include "core/BPUtils.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "shell/ZQAppEngineNuvalk.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

namespace fs = std::filesystem;

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long peakKB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::string songPath(const std::string& docs, int i) {
    return (fs::path(docs) / ("Folder " + std::to_string(i / 100)) / ("Song " + std::to_string(i) + ".mp3")).string();
}

void setModified(const std::string& path, double secondsFromNow) {
    ns::FileManager::defaultManager().setAttributes(
        ns::Value::dict({{ns::FileModificationDate, ns::Value(ns::Date::sinceNow(secondsFromNow))}}), path);
}

// Show, season and clip: three levels of folders, 100 files in each last one.
std::string clipPath(const std::string& docs, int i, const std::string& extension) {
    return (fs::path(docs) / ("Show " + std::to_string(i / 2000)) / ("Season " + std::to_string(i / 100 % 20)) /
            ("Clip " + std::to_string(i) + "." + extension))
        .string();
}

// The words the tags are made of; a few are not ASCII, as in a real library.
const char* const kWords[] = {"Blue", "Night", "River", "Golden", "Café", "Summer", "Echo", "Stone", "Velvet",
                              "Morning", "Wild", "Électrique", "Silver", "Rain", "Heart", "Northern", "Paper",
                              "Fire", "Ocean", "Zoë", "Midnight", "Glass", "Highway", "Garden", "Shadow",
                              "Crystal", "Thunder", "Honey", "Winter", "Lights", "Dance", "City"};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);

std::string words(int seed, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
        if (k) s += ' ';
        s += kWords[std::size_t((seed * 7 + k * 13 + seed / kWordCount) % kWordCount)];
    }
    return s;
}

void putSize(std::string& out, std::uint32_t n, bool syncsafe) {
    int shift = syncsafe ? 7 : 8;
    std::uint32_t mask = syncsafe ? 0x7f : 0xff;
    for (int k = 3; k >= 0; --k) out += char((n >> (k * shift)) & mask);
}

// An ID3v2.3 text frame: Latin-1 for ASCII text, UTF-16 with its BOM otherwise.
void textFrame(std::string& out, const char* id, const std::string& text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    std::string body;
    if (ascii) {
        body = '\0' + text;
    } else {
        body = "\x01\xff\xfe";
        std::u16string wide = std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t>{}.from_bytes(text);
        for (char16_t c : wide) {
            body += char(c & 0xff);
            body += char(c >> 8);
        }
    }
    out += id;
    putSize(out, std::uint32_t(body.size()), false);
    out += std::string(2, '\0');
    out += body;
}

struct SongTags {
    std::string title, singer, artist, album;
    int track = 0, year = 0;
};

// 2,000 albums and 500 artists at 50,000 files, in proportion at other sizes.
SongTags songTags(int i, int count) {
    int albums = std::max(1, count / 25), artists = std::max(1, count / 100);
    int album = i / 25 % albums, artist = album % artists;
    SongTags t;
    t.artist = "The " + words(artist, 1 + artist % 2) + " " + std::to_string(artist);
    t.album = words(album + 3, 1 + album % 3) + " " + std::to_string(album);
    t.title = words(i + 5, 1 + i % 4) + " " + std::to_string(i);
    t.singer = i % 5 == 4 ? t.artist + " feat. " + words(i, 2) : t.artist;
    t.track = i % 25 + 1;
    t.year = 1960 + album % 60;
    return t;
}

std::string id3Tag(const SongTags& t) {
    std::string frames;
    textFrame(frames, "TIT2", t.title);
    textFrame(frames, "TPE1", t.singer);
    textFrame(frames, "TPE2", t.artist);
    textFrame(frames, "TALB", t.album);
    textFrame(frames, "TRCK", std::to_string(t.track));
    textFrame(frames, "TYER", std::to_string(t.year));
    frames += std::string(128, '\0'); // padding, as taggers leave
    std::string tag = "ID3\x03";
    tag += std::string(2, '\0');
    putSize(tag, std::uint32_t(frames.size()), true);
    return tag + frames;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The engine's audio case: the product configures no audio extensions, so
// the MP3 phases name the engine's own list.
void configureAudioCase(const ns::Ref<ZeltoMediaEngine>& engine) {
    engine->setSupportedAudioExtensions(
        {"mp3", "wav", "aif", "aiff", "caf", "m4a", "m4b", "aac", "ape", "wma", "flac", "ogg"});
}

void runToEnd(const ns::Ref<ZeltoMediaEngine>& engine) {
    auto& loop = ns::RunLoop::main();
    while (engine->isScanning() || !engine->mainThreadQueue().empty()) loop.runInMode(ns::DefaultRunLoopMode, 0.01, true);
}

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int count = 10000;
    std::string phase = "index", sample;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--phase") == 0) phase = argv[i + 1];
        if (std::strcmp(argv[i], "--sample") == 0) sample = argv[i + 1];
    }
    auto window = ns::make<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(ns::make<ui::ViewController>());
    window->makeKeyAndVisible();

    if (phase == "videos") {
        std::vector<fs::path> samples;
        for (auto& e : fs::directory_iterator(sample)) samples.push_back(e.path());
        std::sort(samples.begin(), samples.end());
        NS_ASSERT(!samples.empty());
        std::string docs = BPUtils::documentsFolder();
        for (int i = 0; i < count; ++i) {
            const fs::path& from = samples[std::size_t(i) % samples.size()];
            std::string to = clipPath(docs, i, from.extension().string().substr(1));
            if (i % 100 == 0) fs::create_directories(fs::path(to).parent_path());
            fs::copy_file(from, to);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        auto engine = ZeltoMediaEngine::sharedEngine();
        auto product = ns::make<ZQAppEngineNuvalk>();
        engine->setSupportedAudioExtensions(product->supportedAudioExtensions());
        engine->setSupportedVideoExtensions(product->supportedVideoExtensions());
        engine->setSupportedOtherExtensions(product->supportedOtherExtensions());
        double start = now();
        engine->updateLibraryIfNeeded();
        runToEnd(engine);
        double seconds = now() - start;
        long peak = peakKB();
        std::size_t items = engine->items().size(), videos = engine->videoItems().size();
        if (items != std::size_t(count)) {
            std::fprintf(stderr, "library-index: %zu of %d files indexed\n", items, count);
            return 1;
        }
        std::printf("index %d videos and archives (%zu videos): %.2f s, %.0f files/s, peak memory %.1f MB\n", count,
                    videos, seconds, count / seconds, peak / 1024.0);
        std::printf("RATE %.0f\n", count / seconds);
    } else if (phase == "mp3-tree") {
        std::vector<std::string> bodies;
        std::vector<fs::path> names;
        for (auto& e : fs::directory_iterator(sample)) names.push_back(e.path());
        std::sort(names.begin(), names.end());
        for (auto& n : names) bodies.push_back(readAll(n));
        NS_ASSERT(!bodies.empty());
        std::string docs = BPUtils::documentsFolder();
        for (int i = 0; i < count; ++i) {
            fs::path to = songPath(docs, i);
            if (i % 100 == 0) fs::create_directories(to.parent_path());
            std::ofstream out(to, std::ios::binary);
            out << id3Tag(songTags(i, count)) << bodies[std::size_t(i * 7 + i / 13) % bodies.size()];
            if (!out) return 1;
        }
    } else if (phase == "index") {
        // A library's folders have stood a while before it is indexed.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        auto engine = ZeltoMediaEngine::sharedEngine();
        configureAudioCase(engine);
        double start = now();
        engine->updateLibraryIfNeeded();
        runToEnd(engine);
        double seconds = now() - start;
        // The memory of the indexing itself; the check below loads every item.
        long peak = peakKB();
        std::size_t items = engine->items().size();
        if (items != std::size_t(count)) {
            std::fprintf(stderr, "library-index: %zu of %d files indexed\n", items, count);
            return 1;
        }
        std::printf("index %d MP3s (%zu albums, %zu artists, %zu singers): %.2f s, %.0f files/s, peak memory %.1f MB\n",
                    count, engine->albums().size(), engine->artists().size(), engine->singers().size(), seconds,
                    count / seconds, peak / 1024.0);
        std::printf("RATE %.0f\n", count / seconds);
    } else {
        auto before = ZeltoMediaEngine::directoryListingCount();
        double start = now();
        auto engine = ZeltoMediaEngine::sharedEngine();
        configureAudioCase(engine);
        engine->updateLibraryIfNeeded();
        runToEnd(engine);
        double seconds = now() - start;
        std::printf("relaunch over %d files: %.3f s, %llu folder listings, peak memory %.1f MB\n", count, seconds,
                    static_cast<unsigned long long>(ZeltoMediaEngine::directoryListingCount() - before),
                    peakKB() / 1024.0);

        std::string docs = BPUtils::documentsFolder();
        int touched = 0, deleted = 0;
        for (int i = 0; i < count; ++i) {
            if (i % 500 == 250) {
                setModified(songPath(docs, i), 0);
                ++touched;
            } else if (i % 1000 == 7) {
                fs::remove(songPath(docs, i));
                ++deleted;
            }
        }
        before = ZeltoMediaEngine::directoryListingCount();
        start = now();
        engine->updateLibrary();
        runToEnd(engine);
        seconds = now() - start;
        int readAgain = 0;
        auto& fm = ns::FileManager::defaultManager();
        for (int i = 250; i < count; i += 500) {
            auto item = engine->itemForPath(songPath(docs, i));
            auto date = fm.attributesOfItemAtPath(songPath(docs, i))[ns::FileModificationDate].asDate();
            auto stored = item ? item->modificationDate() : std::nullopt;
            if (stored && std::fabs(stored->timeIntervalSince(date)) < 1e-3) ++readAgain;
        }
        std::size_t items = engine->items().size();
        if (items != std::size_t(count - deleted) || readAgain != touched) {
            std::fprintf(stderr, "library-index: %zu items of %d files, %d of %d touched files read again\n", items,
                         count - deleted, readAgain, touched);
            return 1;
        }
        std::printf("update after %d touched and %d deleted files: %.3f s, %llu folder listings of %d folders, "
                    "%d touched files read again\n",
                    touched, deleted, seconds,
                    static_cast<unsigned long long>(ZeltoMediaEngine::directoryListingCount() - before),
                    (count + 99) / 100 + 1, readAgain);
    }
    return 0;
}
