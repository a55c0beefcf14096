#pragma once
// Office documents (word processor, spreadsheet and presentation files) for the
// document viewer, which shows PDFs: LibreOffice's headless converter turns the
// file into a PDF in the caches, once per version of the file (its size and
// modification time), on a worker thread, with its own profile folder and a
// time limit. Where the converter is not installed the viewer says so at once.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Error.h"

class MDDocumentConverter {
public:
    // Whether the file's type is one the converter reads (by its extension).
    static bool converts(const std::string& path);
    // Whether the converter is installed with the part that reads the file's type.
    static bool available(const std::string& path);
    // The PDF of the file; done runs on the main queue with its path, or nullopt and why.
    static void convert(const std::string& path,
                        std::function<void(std::optional<std::string> pdf, const ns::Error& error)> done);
    // Seconds a conversion may take before it is given up.
    static constexpr double kTimeLimit = 120;
};
