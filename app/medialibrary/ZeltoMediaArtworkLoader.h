#pragma once
// Finds cover images online on a worker thread of its own, one request at a time.
// Mixed mode asks the MusicBrainz release search with the Cover Art Archive
// behind it and falls back to an album-art search site; Discogs mode asks the
// Discogs database. Completions run on the main thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Lock.h"
#include "foundation/Object.h"
#include "foundation/Thread.h"
#include "foundation/Value.h"
#include "uikit/Image.h"

inline constexpr const char* ZeltoMediaArtworkLoaderErrorDomain = "ZeltoMediaArtworkLoader";
inline constexpr std::int32_t ZeltoMediaArtworkLoaderDiscogsMode = 0;
inline constexpr std::int32_t ZeltoMediaArtworkLoaderMixedMode = 1;

class ZeltoMediaArtworkLoader : public ns::Object {
public:
    // (title, artist, image, error); error is empty (code 0) whenever image is set.
    using CompletionBlock =
        std::function<void(const std::string&, const std::string&, const ns::Ref<ui::Image>&, const ns::Error&)>;

    // Answers above these sizes count as failed requests.
    static constexpr std::size_t kMaxAnswerSize = 4 << 20;
    static constexpr std::size_t kMaxImageSize = 16 << 20;

    struct Request {
        std::int32_t mode = ZeltoMediaArtworkLoaderMixedMode;
        std::string title, artist;
        std::optional<std::string> album;
        CompletionBlock block;
        bool cancel = false;
        std::optional<std::string> titleLowercased, artistLowercased;
        ns::Ref<ui::Image> image;
        ns::Error error;
    };

    ZeltoMediaArtworkLoader();
    ~ZeltoMediaArtworkLoader() override;
    static ns::Ref<ZeltoMediaArtworkLoader> sharedLoader();

    // False, queuing nothing, without title, artist or block.
    bool requestCoverForTitle(const std::optional<std::string>& title, const std::optional<std::string>& artist,
                              const std::optional<std::string>& album, CompletionBlock block);
    bool requestCoverForTitle(const std::optional<std::string>& title, const std::optional<std::string>& artist,
                              CompletionBlock block) {
        return requestCoverForTitle(title, artist, std::nullopt, std::move(block));
    }

    std::int32_t mode() const;
    void setMode(std::int32_t mode);
    bool singleRequestMode() const { return singleRequestMode_.load(std::memory_order_seq_cst); }
    void setSingleRequestMode(bool on) { singleRequestMode_.store(on, std::memory_order_seq_cst); }

    // Null for data that is not JSON.
    static ns::Value parseJSON(const ns::Bytes& data);
    // Main thread: hands the record's result to its block.
    static void complete(const std::shared_ptr<Request>& request);

    // The text looks like Windows-1251 Cyrillic read as Latin-1.
    static bool isWindows1251(const std::string& text);
    // Cyrillic lower-cased and written in Latin letters.
    static std::string transliterate(const std::string& text);

    // What the loader calls itself towards MusicBrainz: "Name/version ( contact )".
    static std::string applicationUserAgent();
    // Least seconds between two MusicBrainz requests.
    static constexpr double kMusicBrainzInterval = 1.0;

    // The loaders' errors: "Failed", "Invalid image data", "Canceled".
    static ns::Error error(const char* description);

private:
    void queue();
    void enqueue(std::shared_ptr<Request> request);
    void process(const std::shared_ptr<Request>& request);
    void processMixed(Request& r, const std::string& title, const std::string& artist);
    bool processDiscogs(const std::shared_ptr<Request>& request, const std::string& title, const std::string& artist);
    bool coverFromMusicBrainz(Request& r, const std::string& artist, const std::string& album, bool& gaveUp);
    bool coverFromAlbumArtSite(Request& r, const std::string& artist, const std::string& title);
    // Worker thread: waits until a MusicBrainz request may go out, by the run loop's clock.
    void waitForMusicBrainzTurn();

    ns::Ref<ns::Thread> thread_;
    std::deque<std::shared_ptr<Request>> queue_;
    ns::Condition queueCondition_;
    std::atomic<bool> singleRequestMode_{false};
    std::int32_t mode_ = ZeltoMediaArtworkLoaderMixedMode;
    mutable std::recursive_mutex lock_;
    std::atomic<bool> stopping_{false};
    // Worker thread only.
    std::optional<double> lastMusicBrainzRequest_;
};
