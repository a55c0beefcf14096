#pragma once
// The tweet composer: a screen with an initial text, images and links that ends
// with Done or Cancelled through its completion handler (without one it dismisses
// itself). Nothing is posted: finished tweets are recorded for tests.
#include <functional>
#include <string>
#include <vector>

#include "uikit/Image.h"
#include "uikit/ViewController.h"

namespace sys {

enum class TweetComposeResult { Cancelled = 0, Done = 1 };

class TweetComposeViewController : public ui::ViewController {
public:
    using CompletionHandler = std::function<void(TweetComposeResult result)>;
    struct Tweet {
        std::string text;
        std::vector<ns::Ref<ui::Image>> images;
        std::vector<std::string> URLs;
    };
    static constexpr std::size_t kMaximumLength = 140;

    TweetComposeViewController();

    // Whether an account is set up (true until a test says otherwise).
    static bool canSendTweet();
    static void setCanSendTweet(bool on);
    // Tweets finished with Done, oldest first, until the next test.
    static std::vector<Tweet> sentTweets();

    // False (nothing changes) once shown, or when the text with the links would be too long.
    bool setInitialText(const std::string& text);
    bool addImage(const ns::Ref<ui::Image>& image);
    bool removeAllImages();
    bool addURL(const std::string& url);
    bool removeAllURLs();
    const Tweet& tweet() const { return tweet_; }

    void setCompletionHandler(CompletionHandler h) { completion_ = std::move(h); }

    void viewDidAppear(bool animated) override;

    // --- what the person does ---
    void finishWithResult(TweetComposeResult result);

private:
    std::size_t lengthWith(const std::string& text, std::size_t extraURLs) const;
    Tweet tweet_;
    CompletionHandler completion_;
    bool shown_ = false, finished_ = false;
};

} // namespace sys
