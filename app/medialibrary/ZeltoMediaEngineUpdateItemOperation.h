#pragma once
// Reads one item again from its changed file.
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"
#include "medialibrary/ZeltoMediaItem.h"

class ZeltoMediaEngineUpdateItemOperation : public ZeltoMediaEngineBaseOperation {
public:
    ZeltoMediaEngineUpdateItemOperation(const ns::Ref<ZeltoMediaEngine>& engine, ns::Ref<ZeltoMediaItem> item)
        : ZeltoMediaEngineBaseOperation(engine), item_(std::move(item)) {}

    const ns::Ref<ZeltoMediaItem>& item() const { return item_; }

protected:
    void perform() override;

private:
    ns::Ref<ZeltoMediaItem> item_;
};
