#include "downloads/ui/BPDownloadHelper.h"

#include <algorithm>

#include "core/BPRegexSearch.h"
#include "core/BPUtils.h"
#include "downloads/logic/BPDownloadFileTypes.h"
#include "downloads/logic/ZQDownloadSites.h"
#include "foundation/ASCII.h"
#include "foundation/Bundle.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/FileNames.h"
#include "foundation/PathUtilities.h"
#include "foundation/PercentEscapes.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "uikit/Application.h"
#include "uikit/Window.h"

namespace {

namespace s = ns::strings;

// The element at a point and its ancestors; the first of the tag's href/src.
constexpr const char* kLinkAtPointScript =
    "function ZQ_GetLinkAtPoint(x,y){var e=document.elementFromPoint(x,y);"
    "while(e){if(e.tagName=='a'||e.tagName=='A')return e.href;e=e.parentNode;}return '';}";
constexpr const char* kImageAtPointScript =
    "function Qarn_GetImgAtPoint(x,y){var e=document.elementFromPoint(x,y);"
    "while(e){if(e.tagName=='IMG'||e.tagName=='img')return e.src;e=e.parentNode;}return '';}";
constexpr const char* kTagsAtPointScript =
    "function Qarn_GetTagsAtPoint(x,y){var t='';var e=document.elementFromPoint(x,y);"
    "while(e){if(e.tagName){if(e.tagName=='div'||e.tagName=='DIV')"
    "t+='('+e.tagName+': '+e.getAttribute('id')+', '+e.getAttribute('class')+')';"
    "else t+=e.tagName+', ';}e=e.parentNode;}return t;}";

std::string call(const char* function, ui::Point p) {
    return std::string(function) + "(" + std::to_string(static_cast<int>(p.x)) + "," +
           std::to_string(static_cast<int>(p.y)) + ");";
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

std::string cutBeforeQuery(std::string text) {
    auto q = text.find('?');
    if (q != std::string::npos) text.erase(q);
    return text;
}

bool isDownloadableExtension(const std::string& extension) {
    return BPDownloadFileTypes::fileTypesForDownloading().count(ns::ascii::lowercased(extension)) != 0;
}

std::string resourceScript(const std::string& name) {
    std::string path = ns::Bundle::mainBundle()->pathForResource(name, "txt");
    if (path.empty()) return "";
    auto bytes = ns::DataIO::readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

} // namespace

BPDownloadHelper::~BPDownloadHelper() {
    if (connection_) connection_->cancel();
    webView_.reset();
    delegate_.reset();
}

// --- class methods ---

bool BPDownloadHelper::isDirectLink(const std::string& url) {
    std::string text = cutBeforeQuery(s::lowercase(s::trimmingWhitespaceAndNewlines(url)));
    for (const auto& [extension, type] : BPDownloadFileTypes::fileTypesForDownloading())
        if (s::hasSuffix(text, "." + extension)) return true;
    return false;
}

std::optional<std::string> BPDownloadHelper::fileNameFromDirectLink(const std::string& url) {
    std::string text = cutBeforeQuery(s::trimmingWhitespaceAndNewlines(url));
    auto parsed = ns::URL::URLWithString(text);
    if (!parsed) return std::nullopt;
    std::string name = parsed->lastPathComponent();
    if (name.empty() || name == "/") return std::nullopt;
    std::string extension = s::pathExtension(name);
    if (extension.empty() || !isDownloadableExtension(extension)) return std::nullopt;
    // A decoded component may hold anything: it becomes one safe path component.
    return ns::safeFileName(name);
}

std::optional<std::string> BPDownloadHelper::getLinkAtPoint(ui::Point p, ui::WebView& webView) {
    webView.stringByEvaluatingJavaScriptFromString(kLinkAtPointScript);
    const ui::Float d = kPointSpread;
    const ui::Point points[] = {{p.x, p.y},     {p.x - d, p.y - d}, {p.x + d, p.y + d}, {p.x - d, p.y + d},
                                {p.x + d, p.y - d}, {p.x, p.y + d}, {p.x, p.y - d},     {p.x - d, p.y},
                                {p.x + d, p.y}};
    for (auto& at : points) {
        std::string link = webView.stringByEvaluatingJavaScriptFromString(call("ZQ_GetLinkAtPoint", at));
        if (!link.empty()) return link;
    }
    return std::nullopt;
}

std::optional<std::string> BPDownloadHelper::getImageByWebViewCoordinates(ui::Point p, ui::WebView& webView) {
    webView.stringByEvaluatingJavaScriptFromString(kImageAtPointScript);
    return nonEmpty(webView.stringByEvaluatingJavaScriptFromString(call("Qarn_GetImgAtPoint", p)));
}

std::optional<std::string> BPDownloadHelper::getImageByWindowCoordinates(ui::Point p, ui::WebView& webView) {
    ui::Float statusBar = ui::Application::sharedApplication()->statusBarFrame().height();
    ui::Rect frame = webView.frame();
    if (p.y < statusBar + frame.y() || p.y > statusBar + frame.y() + frame.height() - 1) return std::nullopt;
    ui::Point inView = webView.convertPointFromView(p, nullptr);
    return getImageByWebViewCoordinates(inView, webView);
}

std::optional<std::string> BPDownloadHelper::getVideoLinkAtPoint(ui::Point p, ui::WebView& webView) {
    webView.stringByEvaluatingJavaScriptFromString(resourceScript("GetVideoLink"));
    std::string script = "Qarn_GetVideoLink_New(" + std::to_string(static_cast<int>(p.x)) + "," +
                         std::to_string(static_cast<int>(p.y)) + ",\"" +
                         BPDownloadFileTypes::videoExtensionsString(",") + "\");";
    return nonEmpty(webView.stringByEvaluatingJavaScriptFromString(script));
}

std::string BPDownloadHelper::tagsAtPoint(ui::Point p, ui::WebView& webView) {
    webView.stringByEvaluatingJavaScriptFromString(kTagsAtPointScript);
    return s::lowercase(webView.stringByEvaluatingJavaScriptFromString(call("Qarn_GetTagsAtPoint", p)));
}

std::vector<std::string> BPDownloadHelper::findLinksInHTML(const std::string& formats, std::string html) {
    static const std::pair<const char*, const char*> kDecoded[] = {
        {"%22", "\""}, {"%25", "%"}, {"%26", "&"}, {"%2C", ","}, {"%2F", "/"}, {"%3A", ":"}, {"%3B", ";"},
        {"%3D", "="},  {"%3F", "?"}, {"%5C", "\\"}, {"%7B", "{"}, {"%7C", "|"}, {"%7D", "}"}};
    for (auto& [from, to] : kDecoded) html = s::replacingOccurrences(html, from, to);

    const std::string patterns[] = {
        "\"(http://[^\"]+?\\.(?:" + formats + "))\"",
        "\"(http://[^\"]+?\\.(?:" + formats + ")\\?[^\"]+?)\"",
        "(http://[^, ;&\"]+?\\.(?:" + formats + "))\\W+",
    };
    std::vector<BPRegexSearch::Match> matches;
    for (auto& pattern : patterns) {
        matches = BPRegexSearch::search(pattern, html, false);
        if (!matches.empty()) break;
    }
    auto allowed = s::componentsSeparatedByString(s::lowercase(formats), "|");
    std::vector<std::string> found;
    for (auto& m : matches) {
        if (m.size() < 2) continue;
        const std::string& link = m[1];
        if (std::find(found.begin(), found.end(), link) != found.end()) continue;
        auto url = ns::URL::URLWithString(link);
        if (!url) continue;
        std::string extension = s::lowercase(url->pathExtension());
        if (extension.empty() || std::find(allowed.begin(), allowed.end(), extension) == allowed.end()) continue;
        found.push_back(s::replacingOccurrences(link, "&amp;", "&"));
    }
    return found;
}

std::vector<std::string> BPDownloadHelper::findLinksByFormatList(const std::string& formats, ui::WebView& webView) {
    return findLinksInHTML(formats, webView.stringByEvaluatingJavaScriptFromString("document.all[0].innerHTML"));
}

std::vector<std::string> BPDownloadHelper::findAllVideoLinks(ui::WebView& webView) {
    return findLinksByFormatList(BPDownloadFileTypes::videoExtensionsString("|"), webView);
}

std::vector<std::string> BPDownloadHelper::findAllAudioLinks(ui::WebView& webView) {
    return findLinksByFormatList(BPDownloadFileTypes::audioExtensionsString("|"), webView);
}

std::vector<std::string> BPDownloadHelper::findAllMediaLinks(ui::WebView& webView) {
    return findLinksByFormatList(BPDownloadFileTypes::videoAudioExtensionsString("|"), webView);
}

int BPDownloadHelper::getMediaFilesCount() {
    std::string documents = BPUtils::documentsFolder();
    int count = 0;
    for (auto& relative : ns::FileManager::defaultManager().subpathsOfDirectoryAtPath(documents)) {
        if (s::contains(relative, "/thumbs/") || s::contains(relative, "thumbs/")) continue;
        if (BPDownloadFileTypes::typeOfFile(s::lowercase(relative)) != BPDownloadFileTypeNone) ++count;
    }
    return count;
}

std::string BPDownloadHelper::removeForbiddenSymbolsFromFileName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':' || c == '?') c = '_';
    return out;
}

// --- the probe ---

void BPDownloadHelper::findDownload(const ns::Ref<ui::WebView>& webView, ui::Point point) {
    webView_ = webView;
    point_ = point;
    if (!webView) return reportNotFound();
    auto link = getLinkAtPoint(point, *webView);
    if (!link) return findVideo(webView, point);
    std::string L = *link;
    static const std::string kWindowOpen = "javascriptcall:WINDOWOPEN%20";
    if (s::hasPrefix(L, kWindowOpen)) L = L.substr(kWindowOpen.size());
    if (s::hasPrefix(L, "javascript")) {
        if (s::contains(L, "playVideo")) {
            auto colon = L.find(':');
            webView->stringByEvaluatingJavaScriptFromString(colon == std::string::npos ? "" : L.substr(colon + 1));
            return findVideo(webView, point);
        }
        return reportNotFound();
    }
    loadLinkToViewResponse(L, point);
}

void BPDownloadHelper::findVideo(const ns::Ref<ui::WebView>& webView, ui::Point point) {
    auto video = webView ? getVideoLinkAtPoint(point, *webView) : std::nullopt;
    if (!video) return reportNotFound();
    std::string V = *video;
    if (s::contains(V, ZQDownloadSites::escapedVideoWord())) V = s::addingPercentEscapes(V);
    if (!s::contains(V, "vimeo")) return loadLinkToViewResponse(V, point);
    auto m = BPRegexSearch::searchFirst(R"(\('([^']+)'\))", V);
    if (m.size() == 2 && !m[1].empty()) V = m[1];
    reported_ = true;
    auto keep = self<BPDownloadHelper>();
    if (auto d = delegate()) d->needToLoadInWebView(*this, V, point_);
}

void BPDownloadHelper::loadLinkToViewResponse(const std::string& link, ui::Point point) {
    point_ = point;
    std::string L = link;
    std::string domain = ZQDownloadSites::relativeLinkDomain();
    if (webView_ && s::contains(webView_->stringByEvaluatingJavaScriptFromString("self.location.href"), domain))
        L = "http://" + domain + L;
    auto url = ns::URL::URLWithString(L);
    // Only web addresses are asked: a page must not make the app fetch its local files.
    if (!BPUtils::isWebURL(url)) return reportNotFound();
    auto request = ns::URLRequest::requestWithURL(url, ns::URLRequestReloadIgnoringLocalCacheData, kProbeTimeout);
    keepAlive_ = self<BPDownloadHelper>();
    connection_ = ns::URLConnection::connectionWithRequest(request, self<BPDownloadHelper>());
    if (!connection_) return reportNotFound();
}

ns::Ref<ns::URLRequest> BPDownloadHelper::willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                                          const ns::Ref<ns::URLRequest>& request,
                                                          const ns::Ref<ns::URLResponse>& redirectResponse) {
    if (redirectResponse && request && !BPUtils::isWebURL(request->URL())) {
        connection->cancel();
        connection_.reset();
        // Reported on the next turn: the connection is still inside its call.
        auto keep = self<BPDownloadHelper>();
        ns::RunLoop::main().performBlock([keep] { keep->reportNotFound(); });
        return nullptr;
    }
    return request;
}

void BPDownloadHelper::didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                                          const ns::Ref<ns::URLResponse>& response) {
    connection->cancel();
    connection_.reset();
    if (reported_) return;
    reported_ = true;
    auto keep = self<BPDownloadHelper>();
    keepAlive_.reset();
    std::string url = response->URL() ? s::trimmingWhitespaceAndNewlines(response->URL()->absoluteString()) : "";
    std::string name = ns::safeFileName(response->suggestedFilename());
    if (auto d = delegate())
        d->directLinkReady(*this, url, name, response->expectedContentLength(), response->MIMEType(), point_);
}

void BPDownloadHelper::didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error&) {
    connection_.reset();
    reportNotFound();
}

void BPDownloadHelper::reportNotFound() {
    if (reported_) return;
    reported_ = true;
    auto keep = self<BPDownloadHelper>();
    keepAlive_.reset();
    if (auto d = delegate()) d->linkNotFound(*this, point_);
}
