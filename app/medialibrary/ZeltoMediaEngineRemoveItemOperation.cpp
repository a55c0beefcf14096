#include "medialibrary/ZeltoMediaEngineRemoveItemOperation.h"

#include "medialibrary/ZeltoMediaEngine.h"

ZeltoMediaEngineRemoveItemOperation::ZeltoMediaEngineRemoveItemOperation(const ns::Ref<ZeltoMediaEngine>& engine,
                                                                         ns::Ref<ZeltoMediaItem> item)
    : ZeltoMediaEngineBaseOperation(engine), item_(std::move(item)) {
    ZeltoMediaEngine::noteQueuedDeleteOperation(+1);
}

ZeltoMediaEngineRemoveItemOperation::~ZeltoMediaEngineRemoveItemOperation() {
    ZeltoMediaEngine::noteQueuedDeleteOperation(-1);
}

void ZeltoMediaEngineRemoveItemOperation::perform() {
    if (item_ && !item_->isDeleted() && item_->managedObjectContext()) item_->remove();
}
