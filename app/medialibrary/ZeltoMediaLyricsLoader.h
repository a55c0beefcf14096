#pragma once
// Runs lyrics queries, one operation each, and hands each result to its target.
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "medialibrary/ZeltoMediaLyricsLoaderOperation.h"

class ZeltoMediaLyricsLoader : public ns::Object, public ZeltoMediaLyricsLoaderOperationDelegate {
public:
    using Selector = ZeltoMediaLyricsLoaderOperation::Selector;

    ZeltoMediaLyricsLoader() = default;
    ~ZeltoMediaLyricsLoader() override;
    static ns::Ref<ZeltoMediaLyricsLoader> sharedInstance();

    bool pirateMode() const { return pirateMode_; }
    void setPirateMode(bool on) { pirateMode_ = on; }

    // Without title and artist the target hears nil on the next pass and nothing is asked.
    void loadLyricsAsyncForSongTitle(const std::optional<std::string>& title, const std::optional<std::string>& artist,
                                     const ns::Ref<ns::Object>& target, Selector selector);
    bool isLoadingLyricsForTitle(const std::string& title, const std::string& artist) const;
    void cancelQueriesForTarget(const ns::Ref<ns::Object>& target);
    void cancelAll();
    const std::vector<ns::Ref<ZeltoMediaLyricsLoaderOperation>>& operations() const { return operationQueue_; }

    void lyricsOperationDidCompleted(const ns::Ref<ZeltoMediaLyricsLoaderOperation>& operation) override;

private:
    std::vector<ns::Ref<ZeltoMediaLyricsLoaderOperation>> operationQueue_;
    bool pirateMode_ = false;
};
