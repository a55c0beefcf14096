#pragma once
// Copies photo-album assets that the user picked into a folder, one after
// another on a global queue, through one small buffer. Every delegate call comes
// on the main queue; the importer keeps itself alive until its last one. One
// import at a time per importer.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace sys {
class PhotoAlbum;
}

class BPAssetsImporter;

// Named after the selector segment that follows the importer argument.
class BPAssetsImporterDelegate {
public:
    virtual ~BPAssetsImporterDelegate() = default;
    // Every asset but the last (the last one ends with assetsImportingDone instead).
    virtual void assetImported(BPAssetsImporter&, const std::string& path) { (void)path; }
    virtual void assetsImportingDone(BPAssetsImporter&) {}
};

class BPAssetsImporter : public ns::Object {
public:
    // The key of the picker's dictionaries that holds the asset's URL.
    static constexpr const char* kReferenceURLKey = "UIImagePickerControllerReferenceURL";
    static constexpr std::size_t kBlockSize = 8192;

    BPAssetsImporterDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<BPAssetsImporterDelegate>& d) { delegate_ = d; }
    const std::vector<ns::Value>& assets() const { return assets_; }
    std::size_t assetsCount() const { return assetsCount_; }
    std::size_t doneCount() const { return doneCount_; }

    // Main thread. An empty array, or a call while an import runs, does nothing.
    void importAssets(const std::vector<ns::Value>& assets, const std::string& folder);
    // Takes effect within the current asset's copy (after at most one more block).
    void cancel() { needStop_ = 1; }
    // Copies one asset into folder and returns the path it writes to ("" when no
    // file could be made), then moves the import on. Off the main thread.
    std::string importSingleAsset(const std::string& assetURL, const std::string& folder);

    // The extension an asset URL names ("ext=JPG"), reduced to letters and digits
    // so that it can never leave the folder; "dat" when nothing is left.
    static std::string extensionFromAssetURL(const std::string& assetURL);

private:
    void importNext(const std::string& folder);
    void assetImported(const std::string& path, const std::string& folder);
    void skipAsset(const std::string& folder);
    void endOnMainQueue();
    void onMainQueue(void (*call)(BPAssetsImporter&, const std::string&), std::string path);

    ns::Weak<BPAssetsImporterDelegate> delegate_;
    std::vector<ns::Value> assets_;
    std::atomic<std::size_t> assetsCount_{0}, doneCount_{0};
    std::atomic<int> needStop_{0};
    std::atomic<bool> running_{false};
    ns::Ref<sys::PhotoAlbum> album_;
};
