#include "extras/sharing/JQTwitter.h"

#include "foundation/Notification.h"
#include "foundation/Strings.h"
#include "system/TweetComposeViewController.h"

void JQTwitter::postTweet(const std::string& text, const ns::Ref<ui::ViewController>& fromViewController) {
    auto composer = ns::make<sys::TweetComposeViewController>();
    if (!composer->setInitialText(text)) {
        // Shorter beginnings, one character at a time, whole characters only.
        std::string shorter = text;
        bool taken = false;
        while (!taken && ns::strings::length(shorter) >= 2) {
            std::size_t cut = shorter.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(shorter[cut]) & 0xc0) == 0x80) --cut;
            shorter.erase(cut);
            taken = composer->setInitialText(shorter);
        }
    }
    ns::Weak<sys::TweetComposeViewController> weak = composer;
    composer->setCompletionHandler([weak](sys::TweetComposeResult result) {
        if (result == sys::TweetComposeResult::Done) ns::NotificationCenter::defaultCenter().post(TWITTERPOSTDONE);
        if (auto c = weak.lock()) c->dismissViewControllerAnimated(true);
    });
    if (fromViewController) fromViewController->presentViewController(composer, true);
}
