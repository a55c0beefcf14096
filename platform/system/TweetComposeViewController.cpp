#include "system/TweetComposeViewController.h"

#include <mutex>

#include "foundation/Singletons.h"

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

TweetComposeViewController::TweetComposeViewController() { setTitle("Tweet"); }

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
