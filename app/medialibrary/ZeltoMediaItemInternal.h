#pragma once
// The heavy half of a library item: tags, file facts, play statistics and the
// names of its artwork files. Callers use ZeltoMediaItem, which forwards here.
#include <cstdint>
#include <optional>
#include <string>

#include "coredata/ManagedObject.h"
#include "foundation/Date.h"

class ZeltoMediaItem;
class ZeltoMediaAlbum;
class ZeltoMediaSinger;

class ZeltoMediaItemInternal : public cd::ManagedObject {
public:
    static void registerClass();

    std::string title() const { return stringForKey("title"); }
    void setTitle(const std::string& v) { setValueForKey("title", v); }
    std::uint32_t track() const { return static_cast<std::uint32_t>(integerForKey("track")); }
    void setTrack(std::uint32_t v) { setValueForKey("track", static_cast<std::int64_t>(v)); }
    std::string type() const { return stringForKey("type"); }
    void setType(const std::string& v) { setValueForKey("type", v); }
    std::string lowerCaseExtension() const { return stringForKey("lowerCaseExtension"); }
    void setLowerCaseExtension(const std::string& v) { setText("lowerCaseExtension", v); }
    std::string relativePath() const { return stringForKey("relativePath"); }
    void setRelativePath(const std::string& v) { setText("relativePath", v); }
    std::string relativeFolder() const { return stringForKey("relativeFolder"); }
    void setRelativeFolder(const std::string& v) { setText("relativeFolder", v); }
    std::optional<ns::Date> modificationDate() const { return dateForKey("modificationDate"); }
    void setModificationDate(const std::optional<ns::Date>& v) { setDate("modificationDate", v); }
    std::optional<ns::Date> addedDate() const { return dateForKey("addedDate"); }
    void setAddedDate(const std::optional<ns::Date>& v) { setDate("addedDate", v); }
    std::optional<ns::Date> playDate() const { return dateForKey("playDate"); }
    void setPlayDate(const std::optional<ns::Date>& v) { setDate("playDate", v); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(integerForKey("size")); }
    void setSize(std::uint64_t v) { setValueForKey("size", static_cast<std::int64_t>(v)); }
    double duration() const { return doubleForKey("duration"); }
    void setDuration(double v) { setValueForKey("duration", v); }
    std::uint32_t bitrate() const { return static_cast<std::uint32_t>(integerForKey("bitrate")); }
    void setBitrate(std::uint32_t v) { setValueForKey("bitrate", static_cast<std::int64_t>(v)); }
    std::uint32_t playsCount() const { return static_cast<std::uint32_t>(integerForKey("playsCount")); }
    void setPlaysCount(std::uint32_t v) { setValueForKey("playsCount", static_cast<std::int64_t>(v)); }
    float rating() const { return static_cast<float>(doubleForKey("rating")); }
    void setRating(float v) { setValueForKey("rating", static_cast<double>(v)); }
    std::string lyrics() const { return stringForKey("lyrics"); }
    void setLyrics(const std::string& v) { setText("lyrics", v); }
    std::string legalLyrics() const { return stringForKey("legalLyrics"); }
    void setLegalLyrics(const std::string& v) { setText("legalLyrics", v); }
    std::string legalLyricsURL() const { return stringForKey("legalLyricsURL"); }
    void setLegalLyricsURL(const std::string& v) { setText("legalLyricsURL", v); }
    std::string legalLyricsWebArchive() const { return stringForKey("legalLyricsWebArchive"); }
    void setLegalLyricsWebArchive(const std::string& v) { setText("legalLyricsWebArchive", v); }
    // File names (UUID strings) in the engine's covers folder; empty for none.
    std::string artwork() const { return stringForKey("artwork"); }
    void setArtwork(const std::string& v) { setText("artwork", v); }
    std::string artworkThumb() const { return stringForKey("artworkThumb"); }
    void setArtworkThumb(const std::string& v) { setText("artworkThumb", v); }
    // Nothing writes it, so it mostly reads as absent.
    std::optional<std::uint32_t> playsCountThisDay() const;
    void setPlaysCountThisDay(std::optional<std::uint32_t> v);

    ns::Ref<ZeltoMediaAlbum> album() const;
    void setAlbum(const ns::Ref<ZeltoMediaAlbum>& album);
    ns::Ref<ZeltoMediaSinger> singer() const;
    void setSinger(const ns::Ref<ZeltoMediaSinger>& singer);
    ns::Ref<ZeltoMediaItem> item() const;

    // The cover-flow copy of the artwork (same name in the JPG covers folder); empty when none.
    ns::Bytes artworkForCoverArt() const;

private:
    // An empty text is stored as nil.
    void setText(const std::string& key, const std::string& v) {
        setValueForKey(key, v.empty() ? ns::Value() : ns::Value(v));
    }
    void setDate(const std::string& key, const std::optional<ns::Date>& v) {
        setValueForKey(key, v ? ns::Value(*v) : ns::Value());
    }
};
