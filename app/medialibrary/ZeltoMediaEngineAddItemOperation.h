#pragma once
// Adds one file (path) or one music-library song (mediaItem) to the library;
// with neither it only takes part in the run, whose end does the bookkeeping.
#include <string>

#include "media/MediaItem.h"
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"

class ZeltoMediaEngineAddItemOperation : public ZeltoMediaEngineBaseOperation {
public:
    using ZeltoMediaEngineBaseOperation::ZeltoMediaEngineBaseOperation;

    const std::string& path() const { return path_; }
    void setPath(std::string p) { path_ = std::move(p); }
    const ns::Ref<av::MediaItem>& mediaItem() const { return mediaItem_; }
    void setMediaItem(ns::Ref<av::MediaItem> item) { mediaItem_ = std::move(item); }
    // Whether the read-ahead has looked at this file yet, and whether it reads it.
    enum class ReadAhead { NotAsked, NotRead, Read };
    ReadAhead readAhead() const { return readAhead_; }
    void setReadAhead(ReadAhead r) { readAhead_ = r; }

protected:
    void perform() override;

private:
    std::string path_;
    ns::Ref<av::MediaItem> mediaItem_;
    ReadAhead readAhead_ = ReadAhead::NotAsked;
};
