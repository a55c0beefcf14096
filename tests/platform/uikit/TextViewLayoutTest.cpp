#include <gtest/gtest.h>

#include "uikit/TextView.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// A text view sets its content size in every layout; the same size must not ask
// for another layout, or a real run loop lays it out for ever.
TEST(TextViewLayout, EndsOnceTheContentSizeStaysTheSame) {
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto text = ns::make<ui::TextView>(ui::Rect(0, 0, 200, 100));
    text->setText("Some words that wrap over a line or two in the view.");
    root->view()->addSubview(text);
    t::settle();
    window->layoutIfNeeded();
    EXPECT_FALSE(text->needsLayout());
}

} // namespace
