// The table of downloadable extensions: types by name, case and double extensions,
// playlists by system version, and the joined extension lists of the link finders.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "downloads/logic/BPDownloadFileTypes.h"
#include "downloads/logic/BPDownloadServices.h"
#include "foundation/Strings.h"

namespace {

// The version answer is a plain field, so a test can flip it on an object that is already
// installed and see the next lookup follow.
class Services : public BPDownloadServices {
public:
    bool newSystem = true;
    bool isIOS5AndNewer() override { return newSystem; }
};

// Replaces the shared services for the tests that follow as well, so each test installs its own
// before it asks for types. The returned reference is the installed object itself: changing its
// newSystem field changes what the lookups see.
ns::Ref<Services> install(bool newSystem) {
    auto s = ns::make<Services>();
    s->newSystem = newSystem;
    BPDownloadServices::setShared(s);
    return s;
}

// Keeps empty parts, so n separators always give n + 1 parts: "a||b" gives "a", "" and "b". A
// doubled, leading or trailing separator in a joined list therefore shows up as an empty part and
// a wrong count.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    for (char c : s) {
        if (c == sep) {
            out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no separator behind it and must be added here. For an empty string this
    // gives one empty part, not none.
    out.push_back(part);
    return out;
}

TEST(BPDownloadFileTypes, TypesByName) {
    auto services = install(true);
    struct Case {
        std::optional<std::string> name;
        BPDownloadFileType type;
    };
    // The name is optional because a missing name and an empty one are separate inputs, both
    // expected to give None. Only the last extension counts, in either case, and a name without a
    // dot is tried as an extension itself.
    const Case cases[] = {
        {"clip.MKV", BPDownloadFileTypeVideo},
        {"Song.Mp3", BPDownloadFileTypeAudio},
        {"MP3", BPDownloadFileTypeAudio}, // a bare extension
        {"flac", BPDownloadFileTypeAudio},
        {"photo.JPEG", BPDownloadFileTypeImage},
        {"book.cbz", BPDownloadFileTypeArchive},
        {"backup.tar", BPDownloadFileTypeArchive},
        {"backup.tar.gz", BPDownloadFileTypeNone}, // its extension is gz
        {"movie.mp4.part", BPDownloadFileTypeNone},
        {"notes.txt.mp3", BPDownloadFileTypeAudio},
        {"index.HTML", BPDownloadFileTypeWebPage},
        {"talk.pptx", BPDownloadFileTypeDocument},
        {"live.m3u8", BPDownloadFileTypeVideo},
        {"README", BPDownloadFileTypeNone},
        {"", BPDownloadFileTypeNone},
        {".mp3", BPDownloadFileTypeNone}, // a hidden file has no extension, and ".mp3" is no key
        {std::nullopt, BPDownloadFileTypeNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(nil)"));
        EXPECT_EQ(BPDownloadFileTypes::typeOfFile(c.name), c.type);
    }
}

TEST(BPDownloadFileTypes, PlaylistsOnlyFromSystemFive) {
    auto services = install(false);
    EXPECT_EQ(BPDownloadFileTypes::typeOfFile(std::string("live.m3u8")), BPDownloadFileTypeNone);
    EXPECT_EQ(BPDownloadFileTypes::fileTypesForDownloading().size(), 67u);
    // Flipped without a new install: the type and the list must both be worked out from the
    // current answer, not from one kept since the first call. The single playlist extension takes
    // the count from 67 to 68.
    services->newSystem = true;
    EXPECT_EQ(BPDownloadFileTypes::typeOfFile(std::string("live.m3u8")), BPDownloadFileTypeVideo);
    EXPECT_EQ(BPDownloadFileTypes::fileTypesForDownloading().size(), 68u);
}

TEST(BPDownloadFileTypes, JoinedListsForTheLinkFinders) {
    auto services = install(true);
    auto video = BPDownloadFileTypes::videoFileExtensionsForDownloading();
    auto audio = BPDownloadFileTypes::audioFileExtensionsForDownloading();
    EXPECT_EQ(video.size(), 29u);
    EXPECT_EQ(audio.size(), 10u);
    EXPECT_NE(std::find(video.begin(), video.end(), "m3u8"), video.end());
    std::string both = BPDownloadFileTypes::videoAudioExtensionsString("|");
    auto parts = split(both, '|');
    // 29 video and 10 audio extensions make 39 parts. A separator missing between the two lists
    // would fuse two extensions and give 38.
    EXPECT_EQ(parts.size(), 39u);
    for (const auto& p : parts) EXPECT_FALSE(p.empty()) << both;
    // Compared as sets, so the order in the joined string is left open.
    std::set<std::string> expected(video.begin(), video.end());
    expected.insert(audio.begin(), audio.end());
    EXPECT_EQ(std::set<std::string>(parts.begin(), parts.end()), expected);
    // Splitting at the comma alone leaves a space before the later parts, which does no harm
    // because only their number is checked.
    EXPECT_EQ(split(BPDownloadFileTypes::audioExtensionsString(", "), ',').size(), 10u);
    EXPECT_EQ(BPDownloadFileTypes::fileExtensionsForType(BPDownloadFileTypeNone).size(), 0u);
    EXPECT_EQ(BPDownloadFileTypes::fileExtensionsForType(BPDownloadFileTypeWebPage).size(), 2u);
}

} // namespace
