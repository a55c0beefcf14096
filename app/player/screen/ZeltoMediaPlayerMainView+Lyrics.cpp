// The lyrics page over the cover of an audio item: the item's own lyrics, or the
// lyrics service's excerpt with a button to the full page, whose lyrics are cut
// out into a clean view laid over it.
#include "playerscreen/ZeltoMediaPlayerMainView.h"

#include "core/BPUtils.h"
#include "foundation/ASCII.h"
#include "foundation/PathUtilities.h"
#include "foundation/RegularExpression.h"
#include "foundation/Strings.h"
#include "foundation/UUID.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "uikit/Application.h"
#include "uikit/Color.h"

namespace {
namespace str = ns::strings;

constexpr const char* kBlackStyle = "<html><body style=\"background-color: transparent;\" text=\"#000000\"></body></html>";
constexpr const char* kWhiteStyle = "<html><body style=\"background-color: transparent;\" text=\"#FFFFFF\"></body></html>";

std::string albumArtistTitle(const ZeltoMediaItem& item) {
    auto album = item.album();
    auto artist = album ? album->artist() : nullptr;
    return artist ? artist->normalizedTitle() : std::string();
}

// Every occurrence of target, in any letter case, replaced.
std::string replacingIgnoringCase(const std::string& s, const std::string& target, const std::string& replacement) {
    return str::replacingOccurrences(s, target, replacement, ns::CaseInsensitiveSearch);
}
} // namespace

std::string ZeltoMediaPlayerMainView::styleString() const {
    if (BPUtils::isIOS7AndLater()) return kBlackStyle;
    return keyImageView_ && keyImageView_->image() ? kWhiteStyle : kBlackStyle;
}

void ZeltoMediaPlayerMainView::setupLyricsWebView() {
    ns::Ref<ui::WebViewDelegate> asDelegate(self<ZeltoMediaPlayerMainView>(), this);
    lyricsWebView_ = ns::make<ui::WebView>();
    lyricsWebView_->setDelegate(asDelegate);
    lyricsWebView_->setBackgroundColor(ui::Color::clearColor());
    lyricsWebView_->setOpaque(false);
    lyricsWebView_->setAccessibilityLabel("Lyrics");
    lyricsWebView_->loadHTMLString(styleString(), nullptr);
    insertSubviewAboveSubview(lyricsWebView_, keyImageView_);
    rippedLyricsWebView_ = ns::make<ui::WebView>(lyricsWebView_->frame());
    rippedLyricsWebView_->setAutoresizingMask(lyricsWebView_->autoresizingMask());
    rippedLyricsWebView_->setBackgroundColor(ui::Color::clearColor());
    rippedLyricsWebView_->setOpaque(false);
    rippedLyricsWebView_->setHidden(true);
    rippedLyricsWebView_->loadHTMLString(styleString(), nullptr);
    insertSubviewAboveSubview(rippedLyricsWebView_, lyricsWebView_);
    auto c = viewController();
    if (c->showLyrics())
        if (auto item = c->currentItem()) item->queryLyricsIfNeeded();
    lyricsWebView_->setHidden(!c->showLyrics());
    grabLyrics(styleString());
}

void ZeltoMediaPlayerMainView::updateLyricsUI_ZeltoMediaPlayerMainView() {
    if (!lyricsWebView_) return;
    auto c = viewController();
    auto item = c->currentItem();
    if (c->enableLyrics() && item && item->isAudio()) {
        currentForLyrics_ = item;
        if (!item->legalLyrics().empty() && !item->legalLyricsURL().empty() && str::trimmingWhitespace(item->lyrics()).empty())
            setLegalLyrics(str::escapingHTML(item->legalLyrics()), item->legalLyricsURL());
        else
            // Tag text and the service's excerpt are text, never markup of the page.
            setLyrics(prefilterLyrics(str::escapingHTML(item->lyrics())));
        lyricsWebView_->setHidden(false);
        auto app = ui::Application::sharedApplication();
        app->beginIgnoringInteractionEvents();
        bool show = c->showLyrics();
        auto lyrics = lyricsWebView_;
        auto cover = keyImageView_;
        ui::View::animateWithDuration(0.5, [lyrics, cover, show] {
            lyrics->setAlpha(show ? 1 : 0);
            cover->setAlpha(show ? 0.3f : 1);
            ui::Application::sharedApplication()->endIgnoringInteractionEvents();
        });
    } else {
        currentForLyrics_ = nullptr;
        setLyrics(std::nullopt);
        lyricsWebView_->setHidden(true);
        rippedLyricsWebView_->setHidden(true);
        keyImageView_->setAlpha(1);
    }
}

void ZeltoMediaPlayerMainView::updateLyricsIfNeeded(const ns::Notification& n) {
    auto item = n.userInfo[ZeltoMediaEngineItemNotificationKey].as<ZeltoMediaItem>();
    if (item && item == viewController()->currentItem()) updateLyricsUI_ZeltoMediaPlayerMainView();
}

void ZeltoMediaPlayerMainView::lyricsFetchStatusChanged(const ns::Notification& n) {
    auto item = viewController()->currentItem();
    if (!item) return;
    // The full page the person went to stays: a query that ends later changed
    // nothing of the item (a change of its lyrics comes as its own notification).
    if (webLyricsIsLoaded_ && currentForLyrics_ == item) return;
    std::string title = n.userInfo["title"].asString(), artist = n.userInfo["artist"].asString();
    if (title != item->normalizedTitle()) return;
    auto singer = item->singer();
    bool bySinger = singer && artist == singer->normalizedTitle();
    auto album = item->album();
    bool byAlbumArtist = album && album->artist() && artist == album->artist()->normalizedTitle();
    if (bySinger || byAlbumArtist) updateLyricsUI_ZeltoMediaPlayerMainView();
}

std::string ZeltoMediaPlayerMainView::prefilterLyrics(const std::string& text) {
    if (text.empty()) return text;
    std::string s = "<center>" + text;
    s = str::replacingOccurrences(s, "[...]", "...");
    s = str::replacingOccurrences(s, "\n", "</center><center>");
    s = str::replacingOccurrences(s, "<center></center>", "<center><br/></center>");
    return s + "</center>";
}

void ZeltoMediaPlayerMainView::setLegalLyrics(const std::string& excerpt, const std::string& url) {
    // The button is a link whose address is written for an attribute: nothing of
    // the address (an entity or a quote in it) can reach a script. An address
    // that is no web page's gets no button.
    std::string page = prefilterLyrics(excerpt);
    std::string lower = ns::ascii::lowercased(url);
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0)
        page += "<br/><center><a href=\"" + str::escapingHTML(url) +
                "\" style=\"font-size:100%; display:inline-block; padding:2px 8px; border:1px solid #888; "
                "border-radius:4px; background-color:#eee; color:#000; text-decoration:none\">" +
                str::escapingHTML(ZeltoMediaLocalized("View full lyrics")) + "</a></center>";
    setLyrics(page);
}

void ZeltoMediaPlayerMainView::setLyrics(const std::optional<std::string>& given) {
    webLyricsIsLoaded_ = false;
    std::string text = str::trimmingWhitespaceAndNewlines(given.value_or(""));
    if (text.empty() && ZeltoMediaPlayerController::wasSharedControllerInitialized()) {
        auto item = ZeltoMediaPlayerController::sharedController()->currentItem();
        auto engine = ZeltoMediaEngine::existingEngine();
        if (item && engine && engine->isLoadingLyricsForTitle(item->normalizedTitle(), albumArtistTitle(*item)))
            text = ZeltoMediaLocalized("Searching for lyrics...");
    }
    if (text.empty()) text = ZeltoMediaLocalized("No lyrics");
    lastHTML_ = text;
    if (text.size() <= 12 && text.find("<html>") != std::string::npos) {
        lyricsWebView_->loadHTMLString(styleString(), nullptr);
        grabLyrics(styleString());
        return;
    }
    text = str::replacingOccurrences(str::replacingOccurrences(text, "<html>", ""), "</html>", "");
    if (!str::contains(text, "<html>", ns::CaseInsensitiveSearch)) text = "<html>" + text;
    text = replacingIgnoringCase(text, "<html>", styleString());
    // The count goes first: the stop reports the cancelled load, which must not
    // count as the end of the page's last load (it would cut lyrics out of the old page).
    webCounter_ = 0;
    webFailed_ = false;
    lyricsWebView_->stopLoading();
    removeActivityIndicator();
    std::string page = "<center>" + text + "</center>";
    lyricsWebView_->loadHTMLString(page, nullptr);
    grabLyrics(page);
}

void ZeltoMediaPlayerMainView::updateLyrics() {
    if (!lyricsWebView_) return;
    bool kept = webLyricsIsLoaded_;
    webLyricsIsLoaded_ = false;
    setLyrics(lastHTML_);
    webLyricsIsLoaded_ = kept;
}

void ZeltoMediaPlayerMainView::setBackgroundHidden(bool) {
    backImageView_->setImage(nullptr);
    noteView_->setImage(nullptr);
    updateLyrics();
}

void ZeltoMediaPlayerMainView::hideRippedLyrics() {
    rippedLyricsWebView_->setHidden(true);
    lyricsWebView_->setScalesPageToFit(false);
}

void ZeltoMediaPlayerMainView::showRippedLyrics(const std::string& ripped) {
    std::string text = "<center>" + ripped;
    text = str::replacingOccurrences(text, "<br />", "</center><center>");
    text = str::replacingOccurrences(text, "<center></center>", "<center><br/></center>");
    text += "</center>";
    std::string page = std::string(kWhiteStyle) + "<html>" + text + "</html>";
    rippedLyricsWebView_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.5f));
    rippedLyricsWebView_->loadHTMLString(page, nullptr);
    rippedLyricsWebView_->setHidden(false);
    if (auto sup = rippedLyricsWebView_->superview()) sup->bringSubviewToFront(rippedLyricsWebView_);
    lyricsWebView_->setScalesPageToFit(true);
}

void ZeltoMediaPlayerMainView::grabLyrics(const std::optional<std::string>& given) {
    auto c = viewController();
    if (lyricsWebView_->isHidden() || currentForLyrics_ != c->currentItem()) {
        hideRippedLyrics();
        return;
    }
    if (!c->showLyrics()) {
        rippedLyrics_.reset();
        hideRippedLyrics();
        return;
    }
    if (rippedLyrics_) {
        showRippedLyrics(*rippedLyrics_);
        return;
    }
    std::string page = given ? *given : lyricsWebView_->stringByEvaluatingJavaScriptFromString("document.body.innerHTML");
    if (page.empty()) {
        hideRippedLyrics();
        return;
    }
    auto re = ns::RegularExpression::regularExpressionWithPattern(
        "<div\\s+class=.rtMatcher.>.+</div>(.+)<div\\s+class=.rtMatcher.>",
        ns::RegularExpressionCaseInsensitive | ns::RegularExpressionDotMatchesLineSeparators);
    auto matches = re ? re->matchesInString(page) : std::vector<ns::TextCheckingResult>{};
    if (matches.empty()) {
        hideRippedLyrics();
        return;
    }
    rippedLyrics_ = matches.front().stringAtIndex(1);
    showRippedLyrics(*rippedLyrics_);
}

void ZeltoMediaPlayerMainView::removeActivityIndicator() {
    if (!lyricsActivityIndicator_) return;
    lyricsActivityIndicator_->stopAnimating();
    lyricsActivityIndicator_->removeFromSuperview();
    lyricsActivityIndicator_ = nullptr;
}

bool ZeltoMediaPlayerMainView::shouldStartLoadWithRequest(ui::WebView&, const ns::Ref<ns::URLRequest>& request,
                                                          ui::WebViewNavigationType) {
    // A touch on the page's button or links is not a tap on the cover. The view's
    // own local pages (about:blank) start whenever the engine gets to them and say
    // nothing of a touch: they leave a tap that waits alone.
    std::string address = request && request->URL() ? request->URL()->absoluteString() : std::string();
    if (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0) ++tapGeneration_;
    if (webLyricsIsLoaded_) return false;
    if (address.rfind("http://", 0) != 0) return true;
    if (auto item = viewController()->currentItem()) {
        auto parts = str::componentsSeparatedByString(item->legalLyricsWebArchive(), "<>");
        if (parts.size() == 2 && parts[0] == address) {
            auto engine = ZeltoMediaEngine::existingEngine();
            std::string folder = engine ? engine->lyricsWebArchiveStoreURL() : std::string();
            if (!folder.empty() && unarchiveToWebView(*lyricsWebView_, str::appendingPathComponent(folder, parts[1]))) {
                webLyricsIsLoaded_ = true;
                return false;
            }
        }
    }
    webLyricsIsLoaded_ = true;
    return true;
}

void ZeltoMediaPlayerMainView::webViewDidStartLoad(ui::WebView& webView) {
    if (&webView != lyricsWebView_.get()) return;
    if (webCounter_++ == 0) {
        removeActivityIndicator();
        lyricsActivityIndicator_ = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
        lyricsWebView_->addSubview(lyricsActivityIndicator_);
        lyricsActivityIndicator_->startAnimating();
        lyricsActivityIndicator_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleBottomMargin);
        ui::Size s = lyricsActivityIndicator_->bounds().size;
        lyricsActivityIndicator_->setCenter(ui::Point(lyricsWebView_->bounds().width() - s.width / 2 - 5, 5 + s.height / 2));
    }
}

void ZeltoMediaPlayerMainView::webViewDidFinishLoad(ui::WebView& webView) {
    if (&webView != lyricsWebView_.get() || webCounter_ == 0) return;
    if (--webCounter_ == 0) loadCompleted();
}

void ZeltoMediaPlayerMainView::didFailLoadWithError(ui::WebView& webView, const ns::Error&) {
    if (&webView != lyricsWebView_.get() || webCounter_ == 0) return;
    if (--webCounter_ == 0) {
        webFailed_ = true;
        loadCompleted();
    }
}

void ZeltoMediaPlayerMainView::loadCompleted() {
    removeActivityIndicator();
    grabLyrics(std::nullopt);
    std::string location = lyricsWebView_->stringByEvaluatingJavaScriptFromString("window.location");
    auto item = viewController()->currentItem();
    if (webFailed_ || !item || !item->legalLyricsWebArchive().empty() || location != item->legalLyricsURL()) return;
    auto engine = ZeltoMediaEngine::existingEngine();
    if (!engine) return;
    std::string name = ns::UUID().UUIDString();
    if (archiveWebView(*lyricsWebView_, str::appendingPathComponent(engine->lyricsWebArchiveStoreURL(), name)))
        item->setLegalLyricsWebArchive(location + "<>" + name);
}
