// The navigation guard, the action-sheet record and the image lookup.
#include <gtest/gtest.h>

#include "core/categories/UIActionSheet+category.h"
#include "core/categories/UIImage+ThemeSupport.h"
#include "core/categories/UINavigationController+swizzling.h"
#include "foundation/Clock.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

struct Navigation {
    ns::Ref<ui::NavigationController> nav = ns::make<ui::NavigationController>(ns::make<ui::ViewController>());
    ns::Ref<ui::NavigationController> other = ns::make<ui::NavigationController>(ns::make<ui::ViewController>());
    ns::Ref<ui::Window> window;
    Navigation() {
        ns::Clock::setVirtual(true);
        UINavigationControllerSwizzling::load();
        window = t::showWindow(nav);
    }
    void later(double seconds) {
        ns::Clock::advance(seconds);
        t::settle();
    }
};

} // namespace

TEST(UINavigationControllerSwizzling, AnimatedPushesAreHeldOffForAQuarterSecond) {
    Navigation n;
    n.nav->pushViewController(ns::make<ui::ViewController>(), true);
    t::settle();
    ASSERT_EQ(n.nav->viewControllers().size(), 2u);
    n.later(0.1);
    // The stamp is shared by every navigation controller.
    n.other->pushViewController(ns::make<ui::ViewController>(), true);
    n.nav->pushViewController(ns::make<ui::ViewController>(), true);
    t::settle();
    EXPECT_EQ(n.other->viewControllers().size(), 1u);
    EXPECT_EQ(n.nav->viewControllers().size(), 2u);
    // Not animated: always through, and the stamp stays.
    double stamp = UINavigationControllerGuard::pushStamp();
    n.nav->pushViewController(ns::make<ui::ViewController>(), false);
    EXPECT_EQ(n.nav->viewControllers().size(), 3u);
    EXPECT_EQ(UINavigationControllerGuard::pushStamp(), stamp);
    n.later(0.2); // 0.3 s after the first
    n.nav->pushViewController(ns::make<ui::ViewController>(), true);
    t::settle();
    EXPECT_EQ(n.nav->viewControllers().size(), 4u);
    // Pop-to-root follows the same rule.
    n.later(0.1);
    n.nav->popToRootViewControllerAnimated(true);
    t::settle();
    EXPECT_EQ(n.nav->viewControllers().size(), 4u);
    n.later(0.25);
    n.nav->popToRootViewControllerAnimated(true);
    t::settle();
    EXPECT_EQ(n.nav->viewControllers().size(), 1u);
}

TEST(UINavigationControllerSwizzling, PresentsAndAppearances) {
    Navigation n;
    // The very first present is accepted.
    int completions = 0;
    auto first = ns::make<ui::ViewController>();
    n.nav->presentViewController(first, false, [&] { ++completions; });
    t::settle();
    EXPECT_EQ(n.nav->presentedViewController(), first);
    EXPECT_EQ(completions, 1);
    double firstStamp = UINavigationControllerGuard::presentStamp();
    first->dismissViewControllerAnimated(false);
    t::settle();

    // A second present within 0.25 s does nothing, even not animated.
    n.later(0.1);
    n.nav->presentViewController(ns::make<ui::ViewController>(), false, [&] { ++completions; });
    t::settle();
    EXPECT_FALSE(n.nav->presentedViewController());
    EXPECT_EQ(completions, 1);

    // An animated appearance 0.1 s after the present does not move the stamp...
    n.other->viewWillAppear(true);
    EXPECT_EQ(UINavigationControllerGuard::presentStamp(), firstStamp);
    // ... so a present 0.3 s after the first is accepted.
    n.later(0.2);
    auto second = ns::make<ui::ViewController>();
    n.nav->presentViewController(second, true, [&] { ++completions; });
    t::settle();
    EXPECT_EQ(n.nav->presentedViewController(), second);
    EXPECT_EQ(completions, 2);

    // An animated appearance 0.25 s later refreshes the stamp; a non-animated one never does.
    n.later(0.3);
    n.other->viewDidAppear(false);
    EXPECT_NE(UINavigationControllerGuard::presentStamp(), ns::Clock::now());
    n.other->viewDidAppear(true);
    EXPECT_EQ(UINavigationControllerGuard::presentStamp(), ns::Clock::now());
}

namespace {
struct SheetDelegate : ns::Object, ui::ActionSheetDelegate {
    int cancels = 0;
    std::vector<int> dismissed;
    void actionSheetCancel(ui::ActionSheet&) override { ++cancels; }
    void didDismissWithButtonIndex(ui::ActionSheet&, int i) override { dismissed.push_back(i); }
};
} // namespace

TEST(UIActionSheetCategory, RecordsTheSheetOnScreen) {
    UIActionSheetSwizzling::load();
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto delegate = ns::make<SheetDelegate>();
    {
        auto sheet = ns::make<ui::ActionSheet>("Share", delegate, "Cancel", std::nullopt,
                                               std::vector<std::string>{"Mail"});
        sheet->showInView(root->view());
        t::settle();
        EXPECT_EQ(UIActionSheetCategory::visibleActionSheet(), sheet);
        UIActionSheetCategory::dismissVisibleActionSheetAnimated(false);
        t::settle();
        EXPECT_FALSE(UIActionSheetCategory::visibleActionSheet());
        EXPECT_EQ(delegate->cancels, 1);
        EXPECT_EQ(delegate->dismissed, (std::vector<int>{sheet->cancelButtonIndex()}));
    }
    // A sheet dismissed by its own button is no longer recorded.
    auto sheet = ns::make<ui::ActionSheet>("Open", delegate, "Cancel", std::nullopt,
                                           std::vector<std::string>{"Safari"});
    sheet->showFromRect(ui::Rect(0, 0, 10, 10), root->view(), true);
    t::settle();
    ASSERT_TRUE(t::tap("Safari"));
    t::settle();
    EXPECT_FALSE(UIActionSheetCategory::visibleActionSheet());
    UIActionSheetCategory::dismissVisibleActionSheetAnimated(true);
    EXPECT_EQ(delegate->cancels, 1);

    // The record never keeps a sheet alive.
    ns::Weak<ui::ActionSheet> gone;
    {
        auto temp = ns::make<ui::ActionSheet>("Temp");
        UIActionSheetCategory::setVisibleActionSheet(temp);
        gone = temp;
    }
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(UIActionSheetCategory::visibleActionSheet());
    UIActionSheetCategory::dismissVisibleActionSheetAnimated(false);
}

TEST(UIImageThemeSupport, PrefersTheNewerLookVariants) {
    ui::Device::currentDevice()->setSystemVersion("7.0");
    EXPECT_EQ(UIImageThemeSupport::candidateNames("back@2x.png"),
              (std::vector<std::string>{"back-ios7.png", "back@2x.png"}));
    EXPECT_EQ(UIImageThemeSupport::candidateNames("icon"), (std::vector<std::string>{"icon-ios7", "icon"}));
    EXPECT_TRUE(UIImageThemeSupport::candidateNames("").empty());
    EXPECT_FALSE(UIImageThemeSupport::imageNamed(""));
    // "Passcode_button_empty" has a newer-look variant in the bundle.
    auto variant = UIImageThemeSupport::imageNamed("Passcode_button_empty");
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->size(), ui::Image::imageNamed("Passcode_button_empty-ios7")->size());
    EXPECT_TRUE(UIImageThemeSupport::imageNamed("Passcode_cell_dot"));
}

TEST(UIImageThemeSupport, OlderSystemsLookUpTheNameOnly) {
    ui::Device::currentDevice()->setSystemVersion("6.1");
    EXPECT_EQ(UIImageThemeSupport::candidateNames("back@2x.png"), (std::vector<std::string>{"back@2x.png"}));
}

// --- image redraw, memory manager, small views ---

#include "core/widgets/CaptionTextField.h"
#include "core/categories/NSObject+DeallocTracking.h"
#include "core/categories/TDMemoryManagerForIOS6.h"
#include "core/categories/UIImage+Decompression.h"
#include "core/categories/UIImage+Resize.h"
#include "core/categories/UITableViewCell+Nib.h"
#include "core/categories/UIViewController+swizzling.h"
#include "core/widgets/ZQAutoResizeButton.h"
#include "foundation/Notification.h"
#include "support/TempDir.h"
#include "uikit/Application.h"
#include "uikit/GraphicsContext.h"
#include "uikit/ImageCodec.h"
#include "uikit/TabBarController.h"

namespace {
// 200 x 100: the left half red, the right half blue.
ns::Ref<ui::Image> twoColourImage() {
    auto ctx = ui::GraphicsContext::imageContext({200, 100}, true, 1);
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(ui::Rect(0, 0, 100, 100));
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(ui::Rect(100, 0, 100, 100));
    return ctx->makeUIImage();
}
} // namespace

TEST(UIImageResize, SizesByMode) {
    auto image = twoColourImage();
    struct Case {
        int mode;
        ui::Size size;
    } cases[] = {{0, {100, 100}}, {1, {100, 50}}, {2, {100, 100}}, {3, {100, 100}}, {4, {200, 100}}};
    for (auto& c : cases) {
        auto out = UIImageResize::scaledImageToSize(*image, {100, 100}, c.mode, ui::InterpolationQuality::High, 1);
        ASSERT_TRUE(out) << c.mode;
        EXPECT_EQ(out->size(), c.size) << c.mode;
    }
    // Mode 3: the picture 50 high in the middle, clear margins above and below.
    auto padded = UIImageResize::scaledImageToSize(*image, {100, 100}, 3, ui::InterpolationQuality::Medium, 1);
    EXPECT_EQ(padded->pixelAt(50, 10).a, 0);
    EXPECT_EQ(padded->pixelAt(10, 50).r, 255);
    EXPECT_EQ(padded->pixelAt(90, 50).b, 255);
    // Mode 2: cut from the 200 x 100 drawing, so the seam is in the middle.
    auto cut = UIImageResize::scaledImageToSize(*image, {100, 100}, 2, ui::InterpolationQuality::High, 1);
    EXPECT_EQ(cut->pixelAt(40, 50).r, 255);
    EXPECT_EQ(cut->pixelAt(60, 50).b, 255);
    EXPECT_EQ(cut->pixelAt(60, 50).a, 255);
    EXPECT_FALSE(UIImageResize::scaledImageToSize(*image, {0, 10}, 1, ui::InterpolationQuality::High, 1));
    EXPECT_EQ(UIImageResize::transformForOrientation(ui::ImageOrientation::Up, {10, 20}), ui::AffineTransform());
    auto down = UIImageResize::transformForOrientation(ui::ImageOrientation::Down, {10, 20});
    EXPECT_NEAR(down.apply(ui::Point{0, 0}).x, 10, 1e-9);
    EXPECT_NEAR(down.apply(ui::Point{0, 0}).y, 20, 1e-9);
}

TEST(UIImageDecompression, LoadsFilesWhole) {
    support::TempDir dir;
    auto png = ui::ImageCodec::encodePNG(*twoColourImage()->CGImage());
    ASSERT_FALSE(png.empty());
    std::string path = dir.write("two.png", png);
    auto image = UIImageDecompression::imageWithContentsOfFileDecompressed(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size{200, 100}));
    EXPECT_FALSE(UIImageDecompression::imageWithContentsOfFileDecompressed(dir.path() + "/none.png"));
}

TEST(TDMemoryManagerForIOS6, UnloadsViewsThatAreNotOnScreen) {
    ui::Device::currentDevice()->setSystemVersion("6.1");
    UIViewControllerSwizzling::load();
    auto offscreen = ns::make<ui::ViewController>();
    auto selected = ns::make<ui::ViewController>();
    auto second = ns::make<ui::ViewController>();
    auto tabs = ns::make<ui::TabBarController>();
    tabs->setViewControllers({selected, second});
    auto nav = ns::make<ui::NavigationController>(ns::make<ui::ViewController>());
    auto window = t::showWindow(tabs);
    offscreen->view();
    second->view();
    nav->view();
    selected->view()->removeFromSuperview(); // loaded, out of a window, but the selected tab
    ASSERT_TRUE(offscreen->isViewLoaded());
    EXPECT_GE(TDMemoryManagerForIOS6::sharedManager()->count(), 5u);
    ns::NotificationCenter::defaultCenter().post(ui::ApplicationDidReceiveMemoryWarningNotification);
    EXPECT_FALSE(offscreen->isViewLoaded());
    EXPECT_FALSE(second->isViewLoaded());
    EXPECT_TRUE(selected->isViewLoaded());
    EXPECT_TRUE(nav->isViewLoaded());
    EXPECT_TRUE(tabs->isViewLoaded());
    // A dead controller leaves the list.
    auto before = TDMemoryManagerForIOS6::sharedManager()->count();
    offscreen.reset();
    EXPECT_EQ(TDMemoryManagerForIOS6::sharedManager()->count(), before - 1);
}

TEST(UIViewControllerSwizzling, FixesBarsOnNewerSystems) {
    UIViewControllerSwizzling::load();
    auto top = ns::make<ui::ViewController>();
    auto nav = ns::make<ui::NavigationController>(top);
    nav->navigationBar()->setTranslucent(true);
    nav->navigationBar()->setUserInteractionEnabled(false);
    auto window = t::showWindow(nav);
    t::settle();
    EXPECT_FALSE(nav->navigationBar()->isTranslucent());
    EXPECT_TRUE(nav->navigationBar()->isUserInteractionEnabled());
}

TEST(NSObjectDeallocTracking, RunsBlocksInOrderWhenTheOwnerGoes) {
    struct Tracked : ns::Object {
        NSObjectDeallocTracking tracking;
        Tracked() { tracking.setObject(this); }
    };
    std::vector<std::string> calls;
    ns::Object* seen = nullptr;
    {
        auto t1 = ns::make<Tracked>();
        t1->tracking.addDeallocTracker([&](ns::Object* o) { calls.push_back("a"); seen = o; });
        t1->tracking.addDeallocTracker([&](ns::Object*) { calls.push_back("b"); });
        auto t2 = ns::make<Tracked>();
        t2->tracking.addDeallocTracker([&](ns::Object*) { calls.push_back("never"); });
        t2->tracking.removeAllDeallocTrackers();
        seen = nullptr;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(seen, nullptr);
}

TEST(ZQAutoResizeButton, WidthOfItsTitlePlusTen) {
    auto b = ns::make<ZQAutoResizeButton>(ui::Rect(0, 0, 100, 30));
    EXPECT_EQ(b->sizeThatFits({50, 30}), (ui::Size{10, 30}));
    b->setTitle("Edit");
    auto fit = b->sizeThatFits({50, 30});
    EXPECT_EQ(fit.width, 10 + ui::sizeWithFont("Edit", b->titleLabel()->font()).width);
    auto ctx = ui::GraphicsContext::imageContext({100, 30}, false, 1);
    ui::pushContext(ctx);
    b->drawRect(b->bounds());
    ui::popContext();
    EXPECT_EQ(b->frame().size, fit);
}

TEST(CaptionTextField, CaptionAtTheLeft) {
    auto f = ns::make<CaptionTextField>(ui::Rect(0, 0, 300, 44));
    EXPECT_EQ(f->leftViewRectForBounds(f->bounds()), ui::Rect(10, 0, 5, 42));
    f->setCaption("Login");
    EXPECT_EQ(f->caption(), "Login");
    EXPECT_EQ(f->leftView(), f->captionLabel());
    EXPECT_EQ(f->leftViewMode(), ui::TextFieldViewMode::Always);
    auto r = f->leftViewRectForBounds(f->bounds());
    EXPECT_EQ(r.size.width, 5 + f->captionLabel()->sizeThatFits(f->bounds().size).width);
    EXPECT_GT(r.size.width, 5);
}

TEST(UITableViewCellNib, FirstCellOfTheClassWithTheIdentifier) {
    struct SwitchCell : ui::TableViewCell {
        using ui::TableViewCell::TableViewCell;
    };
    UITableViewCellNib::registerNib("SettingsCells", [] {
        return std::vector<ns::Ref<ns::Object>>{
            ns::make<ui::View>(), ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "switch"),
            ns::make<SwitchCell>(ui::TableViewCellStyle::Default, "switch"),
            ns::make<SwitchCell>(ui::TableViewCellStyle::Default, "text")};
    });
    auto plain = UITableViewCellNib::cellWithNibName("SettingsCells", nullptr, "switch");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(dynamic_cast<SwitchCell*>(plain.get()));
    auto sw = UITableViewCellNib::cellWithNibName<SwitchCell>("SettingsCells", nullptr, "text");
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->reuseIdentifier(), "text");
    EXPECT_FALSE(UITableViewCellNib::cellWithNibName("SettingsCells", nullptr, "none"));
    EXPECT_FALSE(UITableViewCellNib::cellWithNibName("Missing", nullptr, "switch"));
}
