#include "medialibrary/ZeltoMediaEngineUpdateItemOperation.h"

void ZeltoMediaEngineUpdateItemOperation::perform() {
    if (!item_ || item_->isDeleted() || !item_->managedObjectContext()) return;
    item_->beginUpdate();
    item_->syncFromFile();
    item_->endUpdate();
}
