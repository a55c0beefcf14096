#pragma once
// Writes one item's tags into its file; the run then pauses 0.05 s before the
// next file, so that the screen stays alive through a long tag-writing run.
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"
#include "medialibrary/ZeltoMediaItem.h"

class ZeltoMediaEngineSyncToFileItemOperation : public ZeltoMediaEngineBaseOperation {
public:
    static constexpr double kPauseAfterWrite = 0.05;

    ZeltoMediaEngineSyncToFileItemOperation(const ns::Ref<ZeltoMediaEngine>& engine, ns::Ref<ZeltoMediaItem> item)
        : ZeltoMediaEngineBaseOperation(engine, true), mediaItem_(std::move(item)) {}

    const ns::Ref<ZeltoMediaItem>& mediaItem() const { return mediaItem_; }
    void main() override;

protected:
    void perform() override;

private:
    ns::Ref<ZeltoMediaItem> mediaItem_;
};
