#include "downloads/ui/ZQBrowserViewControllerNuvalk.h"

#include "downloads/logic/BPDownloadFileTypes.h"

bool ZQBrowserViewControllerNuvalk::canDownloadFile(const std::optional<std::string>& fileName) {
    auto t = BPDownloadFileTypes::typeOfFile(fileName);
    return t == BPDownloadFileTypeVideo || t == BPDownloadFileTypeImage || t == BPDownloadFileTypeArchive;
}

bool ZQBrowserViewControllerNuvalk::canInterceptDirectLinkFileName(const std::optional<std::string>& fileName) {
    if (!fileName) return false;
    auto t = BPDownloadFileTypes::typeOfFile(fileName);
    return t == BPDownloadFileTypeVideo || t == BPDownloadFileTypeArchive;
}
