#include "medialibrary/ZeltoMediaLyricsLoader.h"

#include <algorithm>

#include "foundation/Assert.h"
#include "foundation/Perform.h"
#include "foundation/Singletons.h"

ZeltoMediaLyricsLoader::~ZeltoMediaLyricsLoader() {
    // Nobody is left to hear the answers: stop the loads too.
    for (auto& op : operationQueue_) {
        op->cancel();
        op->setConnection(nullptr);
    }
}

ns::Ref<ZeltoMediaLyricsLoader> ZeltoMediaLyricsLoader::sharedInstance() {
    return ns::Singleton<ZeltoMediaLyricsLoader>::get();
}

void ZeltoMediaLyricsLoader::loadLyricsAsyncForSongTitle(const std::optional<std::string>& title,
                                                         const std::optional<std::string>& artist,
                                                         const ns::Ref<ns::Object>& target, Selector selector) {
    ns::assertMainThread();
    NS_ASSERT(target && selector);
    if (!title && !artist) {
        ns::performSelector(target.get(), "updateLyrics:", 0, [selector] { selector(ns::Value()); });
        return;
    }
    auto op = ZeltoMediaLyricsLoaderOperation::initWithTitle(title.value_or(""), artist.value_or(""));
    op->setTarget(target, std::move(selector));
    op->setDelegate(ns::Weak<ZeltoMediaLyricsLoaderOperationDelegate>(self<ZeltoMediaLyricsLoader>()));
    op->setPirateMode(pirateMode_);
    operationQueue_.push_back(op);
    op->start();
}

bool ZeltoMediaLyricsLoader::isLoadingLyricsForTitle(const std::string& title, const std::string& artist) const {
    return std::any_of(operationQueue_.begin(), operationQueue_.end(), [&](const auto& op) {
        return op->artist() == artist && op->title() == title;
    });
}

void ZeltoMediaLyricsLoader::cancelQueriesForTarget(const ns::Ref<ns::Object>& target) {
    std::vector<ns::Ref<ZeltoMediaLyricsLoaderOperation>> dropped;
    std::erase_if(operationQueue_, [&](const ns::Ref<ZeltoMediaLyricsLoaderOperation>& op) {
        if (op->target() != target) return false;
        dropped.push_back(op);
        return true;
    });
    for (auto& op : dropped) op->cancel();
}

void ZeltoMediaLyricsLoader::cancelAll() {
    auto dropped = std::move(operationQueue_);
    operationQueue_.clear();
    for (auto& op : dropped) op->cancel();
}

void ZeltoMediaLyricsLoader::lyricsOperationDidCompleted(const ns::Ref<ZeltoMediaLyricsLoaderOperation>& operation) {
    std::erase(operationQueue_, operation);
}
