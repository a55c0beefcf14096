#pragma once
// Deletes one item from the library, keeping its file. The live objects of this
// class are counted process-wide (the player asks whether removals are pending).
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"
#include "medialibrary/ZeltoMediaItem.h"

class ZeltoMediaEngineRemoveItemOperation : public ZeltoMediaEngineBaseOperation {
public:
    ZeltoMediaEngineRemoveItemOperation(const ns::Ref<ZeltoMediaEngine>& engine, ns::Ref<ZeltoMediaItem> item);
    ~ZeltoMediaEngineRemoveItemOperation() override;

    const ns::Ref<ZeltoMediaItem>& item() const { return item_; }

protected:
    void perform() override;

private:
    ns::Ref<ZeltoMediaItem> item_;
};
