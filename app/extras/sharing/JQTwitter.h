#pragma once
// Hands a text to the platform's tweet composer, shortened from the end until
// the composer takes it, and presents the composer. Main thread.
#include <string>

#include "uikit/ViewController.h"

// Posted (object nil) when the composer ends with Done.
inline constexpr const char* TWITTERPOSTDONE = "TWITTERPOSTDONE";

class JQTwitter {
public:
    static void postTweet(const std::string& text, const ns::Ref<ui::ViewController>& fromViewController);
};
