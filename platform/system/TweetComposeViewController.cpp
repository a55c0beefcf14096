#include "system/TweetComposeViewController.h"

#include <mutex>

#include "foundation/Localized.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/ImageView.h"
#include "uikit/Layer.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"

namespace sys {

namespace {
struct TweetState {
    std::mutex mutex;
    bool canSend = true;
    std::vector<TweetComposeViewController::Tweet> sent;
};
ns::Ref<TweetState> tweetState() { return ns::Singleton<TweetState>::get([] { return ns::make<TweetState>(); }); }

// A link counts as the service's shortened form.
constexpr std::size_t kURLLength = 23;

std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xc0) != 0x80) ++n;
    return n;
}
} // namespace

TweetComposeViewController::TweetComposeViewController() { setTitle(ns::localized("Tweet", "Trovane")); }

std::string TweetComposeViewController::intentURL(const std::string& text, const std::vector<std::string>& urls) {
    std::string base = ns::UserDefaults::standardUserDefaults()->stringForKey(TweetIntentURLKey);
    if (base.empty()) base = "https://twitter.com/intent/tweet";
    std::string url = base + (base.find('?') == std::string::npos ? "?" : "&") + "text=" +
                      ns::strings::percentEncode(text);
    if (!urls.empty()) url += "&url=" + ns::strings::percentEncode(urls.front());
    return url;
}

long TweetComposeViewController::remainingCharacters() const {
    std::string text = textView_ ? textView_->text() : tweet_.text;
    return static_cast<long>(kMaximumLength) - static_cast<long>(lengthWith(text, 0));
}

void TweetComposeViewController::updateCount() {
    if (countLabel_) {
        long left = remainingCharacters();
        countLabel_->setText(std::to_string(left));
        countLabel_->setTextColor(left < 0 ? ui::Color::redColor() : ui::Color::grayColor());
    }
}

void TweetComposeViewController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    ui::Float w = frame.width(), h = frame.height();
    auto root = ns::make<ui::View>(ui::Rect(0, 0, w, h));
    root->setBackgroundColor(ui::Color::colorWithWhite(0, 0.4));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    ui::Float sw = std::min<ui::Float>(w - 16, 480);
    auto sheet = ns::make<ui::View>(ui::Rect(std::floor((w - sw) / 2), 30, sw, 210));
    sheet->setBackgroundColor(ui::Color::whiteColor());
    sheet->layer()->setCornerRadius(8);
    sheet->setClipsToBounds(true);
    sheet->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
    root->addSubview(sheet);

    auto bar = ns::make<ui::NavigationBar>(ui::Rect(0, 0, sw, 44));
    auto item = ns::make<ui::NavigationItem>(title());
    auto weak = weakSelf<TweetComposeViewController>();
    item->setLeftBarButtonItem(ui::BarButtonItem::withTitle(ns::localized("Cancel", "Trovane"),
                                                            ui::BarButtonItemStyle::Bordered, nullptr,
                                                            [weak](ns::Object*) {
                                                                if (auto c = weak.lock())
                                                                    c->finishWithResult(TweetComposeResult::Cancelled);
                                                            }));
    item->setRightBarButtonItem(ui::BarButtonItem::withTitle(ns::localized("Post", "Trovane"),
                                                             ui::BarButtonItemStyle::Done, nullptr,
                                                             [weak](ns::Object*) {
                                                                 if (auto c = weak.lock()) c->post();
                                                             }));
    bar->pushNavigationItem(item, false);
    sheet->addSubview(bar);

    bool picture = !tweet_.images.empty();
    ui::Float textWidth = sw - 16 - (picture ? 84 : 0);
    textView_ = ns::make<ui::TextView>(ui::Rect(8, 50, textWidth, 120));
    textView_->setText(tweet_.text);
    textView_->setFont(ui::Font::systemFontOfSize(16));
    textView_->setDelegate(weakSelf<TweetComposeViewController>());
    sheet->addSubview(textView_);
    if (picture) {
        auto image = ns::make<ui::ImageView>(ui::Rect(sw - 80, 54, 72, 72));
        image->setImage(tweet_.images.front());
        image->setContentMode(ui::ViewContentMode::ScaleAspectFit);
        sheet->addSubview(image);
    }
    if (!tweet_.URLs.empty()) {
        auto link = ns::make<ui::Label>(ui::Rect(8, 176, sw - 70, 24));
        link->setText(tweet_.URLs.front());
        link->setFont(ui::Font::systemFontOfSize(13));
        link->setTextColor(ui::Color::colorWithRed(0.1, 0.4, 0.8));
        sheet->addSubview(link);
    }
    countLabel_ = ns::make<ui::Label>(ui::Rect(sw - 58, 176, 50, 24));
    countLabel_->setTextAlignment(ui::TextAlignment::Right);
    countLabel_->setFont(ui::Font::systemFontOfSize(14));
    sheet->addSubview(countLabel_);
    updateCount();
    setView(root);
}

void TweetComposeViewController::post() {
    if (finished_) return;
    if (textView_) tweet_.text = textView_->text();
    if (remainingCharacters() < 0) {
        auto alert = ns::make<ui::AlertView>("", ns::localized("The tweet is too long.", "Trovane"),
                                             ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "Trovane"));
        alert->show();
        return;
    }
    std::string url = intentURL(tweet_.text, tweet_.URLs);
    if (!ui::Application::sharedApplication()->openURL(url)) {
        auto alert = ns::make<ui::AlertView>("", ns::localized("No web browser is set up to post the tweet.", "Trovane"),
                                             ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "Trovane"));
        alert->show();
        return;
    }
    finishWithResult(TweetComposeResult::Done);
}

bool TweetComposeViewController::canSendTweet() {
    auto s = tweetState();
    std::lock_guard l(s->mutex);
    return s->canSend;
}

void TweetComposeViewController::setCanSendTweet(bool on) {
    auto s = tweetState();
    std::lock_guard l(s->mutex);
    s->canSend = on;
}

std::vector<TweetComposeViewController::Tweet> TweetComposeViewController::sentTweets() {
    auto s = tweetState();
    std::lock_guard l(s->mutex);
    return s->sent;
}

std::size_t TweetComposeViewController::lengthWith(const std::string& text, std::size_t extraURLs) const {
    std::size_t urls = tweet_.URLs.size() + extraURLs;
    return characters(text) + urls * (kURLLength + 1);
}

bool TweetComposeViewController::setInitialText(const std::string& text) {
    if (shown_ || lengthWith(text, 0) > kMaximumLength) return false;
    tweet_.text = text;
    return true;
}

bool TweetComposeViewController::addImage(const ns::Ref<ui::Image>& image) {
    if (shown_ || !image) return false;
    tweet_.images.push_back(image);
    return true;
}

bool TweetComposeViewController::removeAllImages() {
    if (shown_) return false;
    tweet_.images.clear();
    return true;
}

bool TweetComposeViewController::addURL(const std::string& url) {
    if (shown_ || url.empty() || lengthWith(tweet_.text, 1) > kMaximumLength) return false;
    tweet_.URLs.push_back(url);
    return true;
}

bool TweetComposeViewController::removeAllURLs() {
    if (shown_) return false;
    tweet_.URLs.clear();
    return true;
}

void TweetComposeViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    shown_ = true;
}

void TweetComposeViewController::finishWithResult(TweetComposeResult result) {
    if (finished_) return;
    finished_ = true;
    auto keep = self<TweetComposeViewController>();
    if (result == TweetComposeResult::Done) {
        auto s = tweetState();
        std::lock_guard l(s->mutex);
        s->sent.push_back(tweet_);
    }
    if (completion_) completion_(result);
    else dismissViewControllerAnimated(true);
}

} // namespace sys
