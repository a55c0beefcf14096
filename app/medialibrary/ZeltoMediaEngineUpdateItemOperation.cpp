#include "medialibrary/ZeltoMediaEngineUpdateItemOperation.h"

#include "medialibrary/NSString+ZeltoMediaUtils.h"

void ZeltoMediaEngineUpdateItemOperation::perform() {
    if (!item_ || item_->isDeleted() || !item_->managedObjectContext()) return;
    item_->beginUpdate();
    // A rewritten file keeps its new size, or every later update takes it for changed.
    if (item_->syncFromFile()) {
        std::uint64_t size = 0;
        if (ZeltoMediaUtils::itemFileFacts(item_->path(), item_->isM3U8(), nullptr, &size) && size != item_->size())
            item_->setSize(size);
    }
    item_->endUpdate();
}
