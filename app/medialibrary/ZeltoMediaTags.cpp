#include "medialibrary/ZeltoMediaTags.h"

ns::Value ZeltoMediaTags::dictionary() const {
    ns::Value d = ns::Value::dict();
    if (title) d[TitleKey] = *title;
    if (singer) d[SingerKey] = *singer;
    if (artist) d[ArtistKey] = *artist;
    if (album) d[AlbumKey] = *album;
    if (year) d[YearKey] = std::int64_t(*year);
    if (track) d[TrackKey] = std::int64_t(*track);
    if (lyrics) d[LyricsKey] = *lyrics;
    if (artwork) d[ArtworkKey] = *artwork;
    if (rating) d[RatingKey] = double(*rating);
    if (counter) d[CounterKey] = std::int64_t(*counter);
    return d;
}

ZeltoMediaTags ZeltoMediaTags::fromDictionary(const ns::Value& d) {
    ZeltoMediaTags t;
    auto text = [&](const char* key, std::optional<std::string>& out) {
        if (d[key].isString()) out = d[key].asString();
    };
    auto number = [&](const char* key, std::optional<std::uint32_t>& out) {
        if (d[key].isNumber()) out = std::uint32_t(d[key].asInt());
    };
    text(TitleKey, t.title);
    text(SingerKey, t.singer);
    text(ArtistKey, t.artist);
    text(AlbumKey, t.album);
    number(YearKey, t.year);
    number(TrackKey, t.track);
    text(LyricsKey, t.lyrics);
    if (d[ArtworkKey].isData()) t.artwork = d[ArtworkKey].asData();
    if (d[RatingKey].isNumber()) t.rating = float(d[RatingKey].asDouble());
    number(CounterKey, t.counter);
    return t;
}
