#pragma once
// Saves picture and movie files into the saved-photos album one after another,
// telling the delegate about each file. Main thread. The exporter keeps itself
// alive from exportFiles until it reports done or stopped.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"

class BPPhotorollExporter;

// Named after the selector segment that follows the exporter argument.
class BPPhotorollExporterDelegate {
public:
    virtual ~BPPhotorollExporterDelegate() = default;
    virtual void fileExported(BPPhotorollExporter& exporter, const std::string& path) = 0;
    virtual void filePath(BPPhotorollExporter& exporter, const std::string& path, const ns::Error& error) = 0;
    virtual void photorollExporterDone(BPPhotorollExporter& exporter) = 0;
    virtual void photorollExporterStopped(BPPhotorollExporter&) {}
    virtual void didExportItemsCount(BPPhotorollExporter&, std::size_t done, std::size_t total) {
        (void)done;
        (void)total;
    }
};

class BPPhotorollExporter : public ns::Object {
public:
    BPPhotorollExporterDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<BPPhotorollExporterDelegate>& d) { delegate_ = d; }
    const std::vector<std::string>& filePaths() const { return filePaths_; }
    std::size_t doneCount() const { return doneCount_; }

    void exportFile(const std::string& path) { exportFiles({path}); }
    void exportFiles(const std::vector<std::string>& paths);
    // Takes effect when the file being saved has finished.
    void stop();

    // By the extension's type: a picture type or a movie type.
    static bool fileIsImage(const std::string& path);
    static bool fileIsVideo(const std::string& path);

private:
    void exportSingleFile();
    void fileExportedError(const std::string& path, const ns::Error* error);
    void finish();

    ns::Weak<BPPhotorollExporterDelegate> delegate_;
    std::vector<std::string> filePaths_;
    std::size_t doneCount_ = 0;
    std::atomic<int> needStop_{0};
    ns::Ref<BPPhotorollExporter> keepAlive_;
};
