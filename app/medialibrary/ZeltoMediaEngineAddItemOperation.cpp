#include "medialibrary/ZeltoMediaEngineAddItemOperation.h"

#include "medialibrary/ZeltoMediaEngine.h"

void ZeltoMediaEngineAddItemOperation::perform() {
    auto e = engine();
    if (!e) return;
    auto context = e->managedObjectContext();
    if (!context) return;
    if (!path_.empty()) e->addItemInContext(context, path_, e->scanFilter());
    else if (mediaItem_) e->addMediaItem(mediaItem_, context);
}
