#pragma once
// Asks the store's public lookup service for the product's entry and reads its
// version and release notes. Runs on a private queue; its connection lives on
// the main run loop while the operation's thread waits for it to end.
//
// The answer is outside input: anything but a dictionary whose "results" is a
// non-empty array with a dictionary first gives an error of
// ZeltoReleaseNotesDownloadOperationErrorDomain, code 0; only string values are taken.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Operation.h"
#include "foundation/URLConnection.h"

inline constexpr const char* ZeltoReleaseNotesDownloadOperationErrorDomain =
    "ZeltoReleaseNotesDownloadOperationErrorDomain";
// Where the lookup service lives: the user default of this key, else the Info.plist
// entry, else the built-in address.
inline constexpr const char* ZeltoReleaseNotesLookupURLKey = "ZeltoReleaseNotesLookupURL";

class ZeltoReleaseNotesDownloadOperation : public ns::Operation {
public:
    static constexpr const char* kDefaultLookupURL = "https://store.trovane.example/lookup";
    static constexpr double kTimeout = 30;
    // Answers above this size are refused.
    static constexpr std::size_t kMaxAnswerSize = 2 * 1024 * 1024;

    explicit ZeltoReleaseNotesDownloadOperation(const std::string& appIdentifier);
    ~ZeltoReleaseNotesDownloadOperation() override;
    static std::string lookupServiceURL();

    void main() override;
    // Also stops the connection and lets the waiting thread go.
    void cancelLookup();

    bool isConcurrent() const { return true; }
    std::string requestURL() const;
    std::optional<std::string> releaseNotesText() const;
    std::optional<std::string> releaseVersion() const;
    std::optional<ns::Error> error() const;

    // Reads the answer; public so that the reading can be checked on its own.
    void extractReleaseNotes(const ns::Bytes& metadata);

private:
    class Loader;
    void startConnection();
    void finish();

    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::optional<std::string> releaseNotesText_;
    std::optional<ns::Error> error_;
    std::string requestURL_;
    ns::Ref<ns::URLConnection> urlConnection_;
    std::optional<std::string> releaseVersion_;
    ns::Bytes bufferData_;
    ns::Bytes appMetadata_;
};
