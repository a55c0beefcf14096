#include "files/BPPhotorollExporter.h"

#include <set>

#include "foundation/ASCII.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "system/PhotoAlbum.h"
#include "uikit/Image.h"

namespace {

std::string lowerExtension(const std::string& path) { return ns::ascii::lowercased(ns::strings::pathExtension(path)); }

// Extensions whose type identifiers conform to the image and movie types.
const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> s = {"jpg", "jpeg", "jpe", "jfif", "png", "gif", "bmp", "tif", "tiff",
                                            "ico", "cur", "xbm", "heic", "heif", "jp2", "pct", "pict", "psd",
                                            "tga", "sgi", "exr", "dng", "cr2", "nef", "arw", "orf", "raf"};
    return s;
}
const std::set<std::string>& movieExtensions() {
    static const std::set<std::string> s = {"mov", "qt", "mp4", "m4v", "3gp", "3gpp", "3g2", "3gp2",
                                            "avi", "vfw", "mpg", "mpeg", "mpe", "m1v", "m2v", "dv", "mqv"};
    return s;
}

} // namespace

bool BPPhotorollExporter::fileIsImage(const std::string& path) { return imageExtensions().count(lowerExtension(path)); }

bool BPPhotorollExporter::fileIsVideo(const std::string& path) { return movieExtensions().count(lowerExtension(path)); }

void BPPhotorollExporter::exportFiles(const std::vector<std::string>& paths) {
    ns::assertMainThread();
    if (paths.empty()) {
        if (auto d = delegate()) d->photorollExporterDone(*this);
        return;
    }
    filePaths_ = paths;
    needStop_ = 0;
    doneCount_ = 0;
    keepAlive_ = self<BPPhotorollExporter>();
    exportSingleFile();
}

void BPPhotorollExporter::stop() {
    ns::log("BPPhotorollExporter stop");
    needStop_ = 1;
}

void BPPhotorollExporter::exportSingleFile() {
    std::string path = filePaths_[doneCount_];
    auto weak = weakSelf<BPPhotorollExporter>();
    auto completion = [weak, path](const ns::Error* error) {
        if (auto self = weak.lock()) self->fileExportedError(path, error);
    };
    if (fileIsImage(path)) {
        // A file that does not decode reaches the album as no image and is refused there.
        sys::ImageWriteToSavedPhotosAlbum(ui::Image::imageWithContentsOfFile(path), completion);
    } else if (fileIsVideo(path)) {
        sys::SaveVideoAtPathToSavedPhotosAlbum(path, completion);
    } else {
        // Neither kind: reported as the album would refuse it, on a later turn as its answers come.
        ns::dispatch::async(ns::dispatch::mainQueue(), [completion] {
            ns::Error error(sys::AssetsLibraryErrorDomain, sys::AssetsLibraryWriteIncompatibleDataError,
                            "The file is neither a picture nor a movie");
            completion(&error);
        });
    }
}

void BPPhotorollExporter::fileExportedError(const std::string& path, const ns::Error* error) {
    ++doneCount_;
    auto d = delegate_.lock();
    if (needStop_) {
        if (d) d->photorollExporterStopped(*this);
        finish();
        return;
    }
    if (d) {
        if (error) d->filePath(*this, path, *error);
        else d->fileExported(*this, path);
        d->didExportItemsCount(*this, doneCount_, filePaths_.size());
    }
    if (doneCount_ < filePaths_.size()) {
        exportSingleFile();
        return;
    }
    if (d) d->photorollExporterDone(*this);
    finish();
}

void BPPhotorollExporter::finish() {
    // Let go on the next turn: the delegate's call may still be on the stack.
    auto self = std::move(keepAlive_);
    ns::dispatch::async(ns::dispatch::mainQueue(), [self] {});
}
