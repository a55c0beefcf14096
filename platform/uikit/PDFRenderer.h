#pragma once
// PDF documents for the web view, whose headless browser has no viewer of its
// own: poppler draws each page with Cairo into a picture, and the document
// becomes one page of those pictures, one below the other at the size of the
// PDF's pages, which the web view lays out and scrolls (and so keeps a reading
// position in) as any other page.
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/URLRequest.h"

namespace ui {

class PDFRenderer {
public:
    // Whether the request is for a local file that begins as a PDF does.
    static bool isPDFRequest(const ns::Ref<ns::URLRequest>& request);
    static bool isPDFFile(const std::string& path);

    // The page of the document's pages; nullopt with the reason (damaged,
    // locked by a password) when poppler cannot open it.
    static std::optional<std::string> htmlForFile(const std::string& path, ns::Error* error = nullptr);
};

} // namespace ui
