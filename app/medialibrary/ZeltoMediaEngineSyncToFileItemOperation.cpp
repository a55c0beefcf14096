#include "medialibrary/ZeltoMediaEngineSyncToFileItemOperation.h"

void ZeltoMediaEngineSyncToFileItemOperation::main() {
    if (!isCancelled()) perform();
    setRunloopCycle(kPauseAfterWrite);
    postMain();
}

void ZeltoMediaEngineSyncToFileItemOperation::perform() {
    if (!mediaItem_ || mediaItem_->isDeleted() || !mediaItem_->managedObjectContext()) return;
    // The answer is not needed: a file that cannot be written keeps its tags and the run goes on.
    mediaItem_->syncToFile();
}
