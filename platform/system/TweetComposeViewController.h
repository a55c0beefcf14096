#pragma once
// The tweet composer: a sheet with the text (and the characters left), the
// attached picture and link, Cancel and Post. It ends with Done or Cancelled
// through its completion handler (without one it dismisses itself). Post opens
// the service's web intent address (the user default "TrovaneTweetIntentURL")
// with the text and the link through the application's openURL; when no
// handler takes it an alert says so and the sheet stays. Posted tweets are
// recorded.
#include <functional>
#include <string>
#include <vector>

#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/TextView.h"
#include "uikit/ViewController.h"

namespace sys {

inline constexpr const char* TweetIntentURLKey = "TrovaneTweetIntentURL";

enum class TweetComposeResult { Cancelled = 0, Done = 1 };

class TweetComposeViewController : public ui::ViewController, public ui::TextViewDelegate {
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

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void textViewDidChange(ui::TextView&) override { updateCount(); }

    // The intent address for the text and the links.
    static std::string intentURL(const std::string& text, const std::vector<std::string>& urls);
    // Characters left of kMaximumLength (negative when over).
    long remainingCharacters() const;

    // --- what the person does ---
    // Opens the intent address; Done when a handler took it.
    void post();
    void finishWithResult(TweetComposeResult result);

private:
    void updateCount();
    ns::Ref<ui::TextView> textView_;
    ns::Ref<ui::Label> countLabel_;
    std::size_t lengthWith(const std::string& text, std::size_t extraURLs) const;
    Tweet tweet_;
    CompletionHandler completion_;
    bool shown_ = false, finished_ = false;
};

} // namespace sys
