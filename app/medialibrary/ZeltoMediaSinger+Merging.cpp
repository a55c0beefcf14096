#include "medialibrary/ZeltoMediaSinger+Merging.h"

#include "coredata/FetchRequest.h"
#include "coredata/ManagedObjectContext.h"
#include "foundation/Assert.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaSinger.h"

void ZeltoMediaSingerMerging::applyTitle(const ns::Ref<ZeltoMediaSinger>& singer, const std::string& title) {
    ZeltoMediaEngine::assertEngineThread();
    if (!singer || singer->isDeleted() || singer->isRemoved()) return;
    auto ctx = singer->managedObjectContext();
    if (!ctx) return;
    std::string t = ns::strings::trimmingWhitespaceAndNewlines(title);
    if (t.empty()) t = ZeltoMediaUnknownTitleMarker;

    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaSinger");
    request->setPredicate(ns::Predicate::predicateWithFormat("title == %@", {t}));
    ns::Error error;
    auto found = ctx->executeFetchRequest(request, &error);
    if (!found) {
        ns::log("{}", error.description());
        return;
    }
    ns::Ref<ZeltoMediaSinger> other = found->empty() ? nullptr : std::dynamic_pointer_cast<ZeltoMediaSinger>(found->back());
    if (!other) {
        singer->beginUpdate();
        singer->setTitle(t);
        singer->endUpdate();
        return;
    }
    if (other != singer) {
        for (auto& song : singer->songs()) {
            song->beginUpdate();
            song->setSinger(other);
            song->endUpdate();
        }
    }
    if (!singer->hasInternalItems()) singer->remove(true);
}
