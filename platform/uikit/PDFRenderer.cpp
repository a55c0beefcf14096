#include "uikit/PDFRenderer.h"

#include <cairo.h>
#include <dlfcn.h>
#include <poppler.h>

#include <cmath>
#include <fstream>

#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "foundation/URL.h"

namespace ui {

namespace {

// Pictures at twice the pages' size in points, so that text stays sharp when zoomed in a little.
constexpr double kScale = 2.0;
constexpr double kGap = 8; // between pages, in points

cairo_status_t appendPNG(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string escapeText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// poppler and the fifteen libraries it brings cost every launch some 10 ms of
// loading: it is opened on the first PDF, once for the process.
struct Poppler {
    decltype(&poppler_document_new_from_file) documentNewFromFile = nullptr;
    decltype(&poppler_document_get_n_pages) documentGetNPages = nullptr;
    decltype(&poppler_document_get_title) documentGetTitle = nullptr;
    decltype(&poppler_document_get_page) documentGetPage = nullptr;
    decltype(&poppler_page_get_size) pageGetSize = nullptr;
    decltype(&poppler_page_render) pageRender = nullptr;
    decltype(&poppler_error_quark) errorQuark = nullptr;
    std::string error; // empty when every function was found
};

const Poppler& poppler() {
    static const Poppler p = [] {
        Poppler o;
        constexpr const char* kSoname = "libpoppler-glib.so.8";
        void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            o.error = why ? why : std::string(kSoname) + " cannot be opened";
            ns::log("PDFRenderer: poppler cannot be opened ({}): PDFs cannot be shown", o.error);
            return o;
        }
        auto find = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
            if (!fn && o.error.empty()) o.error = std::string(kSoname) + " has no function " + name;
        };
        find(o.documentNewFromFile, "poppler_document_new_from_file");
        find(o.documentGetNPages, "poppler_document_get_n_pages");
        find(o.documentGetTitle, "poppler_document_get_title");
        find(o.documentGetPage, "poppler_document_get_page");
        find(o.pageGetSize, "poppler_page_get_size");
        find(o.pageRender, "poppler_page_render");
        find(o.errorQuark, "poppler_error_quark");
        if (!o.error.empty()) ns::log("PDFRenderer: {}: PDFs cannot be shown", o.error);
        return o;
    }();
    return p;
}

} // namespace

bool PDFRenderer::isPDFFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[1024] = {};
    in.read(head, sizeof head);
    // The header may follow a few bytes of something else, as readers allow.
    return std::string(head, static_cast<std::size_t>(in.gcount())).find("%PDF-") != std::string::npos;
}

bool PDFRenderer::isPDFRequest(const ns::Ref<ns::URLRequest>& request) {
    auto url = request ? request->URL() : nullptr;
    return url && url->isFileURL() && isPDFFile(url->path());
}

std::optional<std::string> PDFRenderer::htmlForFile(const std::string& path, ns::Error* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        ns::log("PDFRenderer: {}: {}", path, why);
        if (error) *error = ns::Error(ns::URLErrorDomain, ns::URLErrorCannotDecodeContentData, why);
        return std::nullopt;
    };
    const Poppler& pdf = poppler();
    if (!pdf.error.empty()) return fail("The PDF library cannot be opened (" + pdf.error + ").");
    GError* gerror = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &gerror);
    if (!uri) {
        std::string why = gerror ? gerror->message : "not a file name";
        if (gerror) g_error_free(gerror);
        return fail(why);
    }
    PopplerDocument* document = pdf.documentNewFromFile(uri, nullptr, &gerror);
    g_free(uri);
    if (!document) {
        bool locked = gerror && gerror->domain == pdf.errorQuark() && gerror->code == POPPLER_ERROR_ENCRYPTED;
        std::string why = locked ? "The document is locked with a password." : "The document is damaged.";
        if (gerror) g_error_free(gerror);
        return fail(why);
    }
    int pages = pdf.documentGetNPages(document);
    std::string title;
    if (gchar* t = pdf.documentGetTitle(document)) {
        title = t;
        g_free(t);
    }
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escapeText(title) +
                       "</title><style>html,body{margin:0;padding:0;background:#808080}"
                       "img{display:block;margin:0 auto " + std::to_string(int(kGap)) + "px auto;background:#fff}"
                       "</style></head><body>";
    bool drawn = pages > 0;
    for (int i = 0; i < pages && drawn; ++i) {
        PopplerPage* page = pdf.documentGetPage(document, i);
        if (!page) {
            drawn = false;
            break;
        }
        double width = 0, height = 0;
        pdf.pageGetSize(page, &width, &height);
        int pixelsWide = std::max(1, int(std::ceil(width * kScale)));
        int pixelsHigh = std::max(1, int(std::ceil(height * kScale)));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixelsWide, pixelsHigh);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, kScale, kScale);
        pdf.pageRender(page, cr);
        std::string png;
        drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                cairo_surface_write_to_png_stream(surface, appendPNG, &png) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(page);
        html += "<img alt=\"" + std::to_string(i + 1) + "\" width=\"" + std::to_string(int(std::round(width))) +
                "\" height=\"" + std::to_string(int(std::round(height))) + "\" src=\"data:image/png;base64," +
                ns::Base64::encode(png) + "\">";
    }
    g_object_unref(document);
    if (!drawn) return fail("The document is damaged.");
    return html + "</body></html>";
}

} // namespace ui
