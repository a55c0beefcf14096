#pragma once
// Shared pieces of the download tests: a recording shell, a notification log,
// pattern files and helpers that run the loop until a download settles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPDownloadServices.h"
#include "foundation/Notification.h"

namespace dltest {

// The shell stand-in: records local notifications.
class RecordingServices : public BPDownloadServices {
public:
    void showLocalNotification(const std::string& text, const std::string& action) override {
        localNotifications.push_back(text + "|" + action);
    }
    std::vector<std::string> localNotifications;
};

// Installs RecordingServices and records the manager's notifications as
// "NAME" (UPDATE_UI with its count: "UPDATE_UI 2"), with the downloads' objects.
class NotificationLog {
public:
    NotificationLog();
    ~NotificationLog();
    struct Entry {
        std::string name;
        ns::Value object;
        ns::Value userInfo;
    };
    std::vector<Entry> entries;
    // Names only, without the UPDATE_UI entries when withUpdates is false.
    std::vector<std::string> names(bool withUpdates = true) const;
    // Entries for one download, by name.
    std::vector<std::string> namesFor(const ns::Ref<BPDownload>& d) const;
    void clear() { entries.clear(); }

private:
    std::vector<ns::NotificationCenter::Token> tokens_;
};

ns::Ref<RecordingServices> installServices();

// Writes size bytes of varied content; returns its SHA-1 in hex.
std::string writePatternFile(const std::string& path, std::int64_t size);
std::string sha1OfFile(const std::string& path);
std::string readFile(const std::string& path);

// Runs the loop until the download leaves status 0 and 1 (or the real timeout).
bool runUntilSettled(const ns::Ref<BPDownload>& d, double seconds = 30);

// Sizes that scale with TROVANE_BIG_TEST_MB (smaller in sanitizer builds).
std::int64_t bigTestBytes(std::int64_t defaultMB);

} // namespace dltest
