// The file-kind table: names, paths and bare extensions to type numbers and row
// icons, and the per-type extension lists.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "files/ZQFileTypes.h"
#include "foundation/Strings.h"
#include "uikit/Device.h"

namespace {

struct Case {
    const char* file;
    int type;
    const char* icon;
};

std::set<std::string> split(const std::string& joined, const std::string& sep) {
    std::set<std::string> out;
    if (joined.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = joined.find(sep, start);
        out.insert(joined.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + sep.size();
    }
}

} // namespace

TEST(ZQFileTypes, NamesAndPathsGiveTypeAndIcon) {
    const Case cases[] = {
        {"Movie.MKV", ZQFileTypeVideo, "filetype_video.png"},
        {"song.FLAC", ZQFileTypeAudio, "filetype_audio.png"},
        {"/var/Documents/Clips/a.b.c.Mp4", ZQFileTypeVideo, "filetype_video.png"},
        {"holiday.JPEG", ZQFileTypeImage, "filetype_img.png"},
        {"backup.tar.gz", ZQFileTypeUnknown, "filetype_unknown.png"},
        {"backup.gzip", ZQFileTypeArchive, "filetype_arch.png"},
        {"comic.cbz", ZQFileTypeArchive, "filetype_arch.png"},
        {"notes", ZQFileTypeUnknown, "filetype_unknown.png"},
        {"", ZQFileTypeUnknown, "filetype_unknown.png"},
        {"trailing.", ZQFileTypeUnknown, "filetype_unknown.png"},
        {"slides.pps", ZQFileTypePps, "filetype_ppt.png"},
        {"show.PPSX", ZQFileTypePps, "filetype_ppt.png"},
        {"deck.pptx", ZQFileTypePpt, "filetype_ppt.png"},
        {"letter.docx", ZQFileTypeDocx, "filetype_doc.png"},
        {"letter.doc", ZQFileTypeDoc, "filetype_doc.png"},
        {"sheet.xlsx", ZQFileTypeXlsx, "filetype_xls.png"},
        {"sheet.xls", ZQFileTypeXls, "filetype_xls.png"},
        {"manual.pdf", ZQFileTypePdf, "filetype_pdf.png"},
        {"readme.rtf", ZQFileTypeRtf, "filetype_rtf.png"},
        {"readme.TXT", ZQFileTypeTxt, "filetype_txt.png"},
        {"page.htm", ZQFileTypeHtm, "filetype_htm.png"},
        {"page.html", ZQFileTypeHtml, "filetype_html.png"},
        {"report.pages", ZQFileTypePages, "filetype_pages.png"},
        {"saved.webarchive", ZQFileTypeWebArchive, "filetype_archivemac.png"},
        {"talk.key", ZQFileTypeKeynote, "filetype_key.png"},
        {"budget.numbers", ZQFileTypeNumbers, "filetype_numb.png"},
        {"playlist.m3u8", ZQFileTypeVideo, "filetype_video.png"},
        {"Downloads/Show/playlist.M3U8", ZQFileTypeVideo, "filetype_video.png"},
        {"clip.mpv", ZQFileTypeVideo, "filetype_video.png"},
        // A hidden file's name is all name: no extension.
        {".mp3", ZQFileTypeUnknown, "filetype_unknown.png"},
        {".hidden.mp3", ZQFileTypeAudio, "filetype_audio.png"},
        // The extension of the last component only.
        {"Music.mp3/notes", ZQFileTypeUnknown, "filetype_unknown.png"},
        {"voice.amr", ZQFileTypeUnknown, "filetype_unknown.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ZQFileTypes::typeOfFile(c.file), c.type);
        EXPECT_EQ(ZQFileTypes::iconForFile(c.file), c.icon);
        EXPECT_EQ(ZQFileTypes::isVideo(c.file), c.type == ZQFileTypeVideo);
        EXPECT_EQ(ZQFileTypes::isAudio(c.file), c.type == ZQFileTypeAudio);
    }
}

TEST(ZQFileTypes, BareExtensionsGiveATypeButNoIcon) {
    const Case cases[] = {
        {"mp4", ZQFileTypeVideo, "filetype_unknown.png"},
        {"MP4", ZQFileTypeVideo, "filetype_unknown.png"},
        {"Flac", ZQFileTypeAudio, "filetype_unknown.png"},
        {"zip", ZQFileTypeArchive, "filetype_unknown.png"},
        {"gz", ZQFileTypeUnknown, "filetype_unknown.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ZQFileTypes::typeOfFile(c.file), c.type);
        EXPECT_EQ(ZQFileTypes::iconForFile(c.file), c.icon);
    }
}

TEST(ZQFileTypes, TableHoldsLowerCaseKeysAndNeverType13) {
    const auto& table = ZQFileTypes::getFileTypes();
    // 28 video names plus the HLS playlist, 5 pictures, 7 archives, 10 audio and 17 others.
    EXPECT_EQ(table.size(), 29u + 5 + 7 + 10 + 17);
    for (const auto& [ext, entry] : table) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(ns::strings::lowercase(ext), ext);
        ASSERT_TRUE(entry.isDict());
        auto type = entry.asDict().at(ZQFileTypes::kTypeKey).asInt();
        EXPECT_NE(type, 13);
        EXPECT_GE(type, 1);
        EXPECT_LE(type, 20);
        EXPECT_FALSE(entry.asDict().at(ZQFileTypes::kIconKey).asString().empty());
        // Every key answers its own type, as a name and bare.
        EXPECT_EQ(ZQFileTypes::typeOfFile("x." + ext), type);
        EXPECT_EQ(ZQFileTypes::typeOfFile(ext), type);
    }
    // The same table every time.
    EXPECT_EQ(&ZQFileTypes::getFileTypes(), &table);
}

TEST(ZQFileTypes, ExtensionListsPerType) {
    auto audio = split(ZQFileTypes::getAllAudioTypes(", "), ", ");
    EXPECT_EQ(audio, (std::set<std::string>{"aiff", "mp3", "wav", "m4a", "m4b", "aac", "ape", "wma", "flac", "ogg"}));
    auto video = split(ZQFileTypes::getAllVideoTypes("|"), "|");
    EXPECT_EQ(video.size(), 29u);
    EXPECT_TRUE(video.count("m3u8"));
    EXPECT_TRUE(video.count("mpv"));
    EXPECT_EQ(split(ZQFileTypes::getExtensionsByType(ZQFileTypePps, ";"), ";"),
              (std::set<std::string>{"pps", "ppsx"}));
    EXPECT_EQ(ZQFileTypes::getExtensionsByType(ZQFileTypePdf, ", "), "pdf");
    EXPECT_EQ(ZQFileTypes::getExtensionsByType(13, ", "), "");
    EXPECT_EQ(ZQFileTypes::getExtensionsByType(ZQFileTypeUnknown, ", "), "");
    // The separator goes only between entries.
    std::string joined = ZQFileTypes::getExtensionsByType(ZQFileTypeImage, "--");
    EXPECT_NE(joined.substr(0, 2), "--");
    EXPECT_NE(joined.substr(joined.size() - 2), "--");
}

TEST(ZQFileTypes, HLSPlaylistsNeedSystem5) {
    ui::Device::currentDevice()->setSystemVersion("4.3");
    EXPECT_EQ(ZQFileTypes::typeOfFile("show.m3u8"), ZQFileTypeUnknown);
    EXPECT_EQ(ZQFileTypes::iconForFile("show.m3u8"), "filetype_unknown.png");
    EXPECT_EQ(ZQFileTypes::getAllVideoTypes(",").find("m3u8"), std::string::npos);
    // Compared numerically: "10.0" is later than "5.0".
    ui::Device::currentDevice()->setSystemVersion("10.0");
    EXPECT_EQ(ZQFileTypes::typeOfFile("show.m3u8"), ZQFileTypeVideo);
    EXPECT_EQ(ZQFileTypes::iconForFile("show.m3u8"), "filetype_video.png");
}
