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
    // The file's reading has been handed to the read-ahead (or needs none).
    bool readAheadAsked() const { return readAheadAsked_; }
    void setReadAheadAsked() { readAheadAsked_ = true; }

protected:
    void perform() override;

private:
    std::string path_;
    ns::Ref<av::MediaItem> mediaItem_;
    bool readAheadAsked_ = false;
};
