// The standard controls as they are drawn, in the flat and the older look, at
// scale 1 and 2: each picture is compared with its reference in
// tests/fixtures/gallery/ within a small tolerance, so that a change of drawing
// is seen. TROVANE_UPDATE_GALLERY=1 writes the references anew (on purpose);
// every run also leaves its pictures in gallery-snapshots/ beside the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/FileManager.h"
#include "uikit/ActionSheet.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/Application.h"
#include "uikit/AlertView.h"
#include "uikit/Bitmap.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/DatePicker.h"
#include "uikit/Device.h"
#include "uikit/Image.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/Label.h"
#include "uikit/PageControl.h"
#include "uikit/PickerView.h"
#include "uikit/PopoverController.h"
#include "uikit/ProgressView.h"
#include "uikit/Screen.h"
#include "uikit/SearchBar.h"
#include "uikit/SegmentedControl.h"
#include "uikit/Slider.h"
#include "uikit/Switch.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarItem.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/ScreenGallery.h"
#include "support/TempDir.h"

// GCC 12 sees an uninitialised std::optional<std::string> where the badge is moved in.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

namespace t = ui::testing;
using ui::Rect;

// Rows of every accessory and cell style, with a header and a footer.
class Rows : public ui::TableViewDataSource, public ns::Object {
public:
    int sections = 2;
    bool index = false;
    int numberOfSectionsInTableView(ui::TableView&) override { return sections; }
    int numberOfRowsInSection(ui::TableView&, int s) override { return s == 0 ? 3 : 2; }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int s) override {
        std::optional<std::string> t;
        if (s == 0) t = "Header";
        return t;
    }
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int s) override {
        std::optional<std::string> t;
        if (s == sections - 1) t = "A footer under the last section";
        return t;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override {
        return index ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{};
    }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override {
        static const ui::TableViewCellStyle styles[] = {ui::TableViewCellStyle::Default, ui::TableViewCellStyle::Value1,
                                                        ui::TableViewCellStyle::Subtitle, ui::TableViewCellStyle::Value2,
                                                        ui::TableViewCellStyle::Default};
        static const ui::TableViewCellAccessoryType marks[] = {
            ui::TableViewCellAccessoryType::DisclosureIndicator, ui::TableViewCellAccessoryType::Checkmark,
            ui::TableViewCellAccessoryType::None, ui::TableViewCellAccessoryType::DetailDisclosureButton,
            ui::TableViewCellAccessoryType::DisclosureIndicator};
        int k = ip.section() * 3 + ip.row();
        auto cell = ns::make<ui::TableViewCell>(styles[k % 5], "");
        cell->textLabel()->setText("Row " + std::to_string(k + 1));
        if (cell->detailTextLabel()) cell->detailTextLabel()->setText("Detail");
        cell->setAccessoryType(marks[k % 5]);
        return cell;
    }
};

// Two wheels: a quality and a count.
class Wheels : public ui::PickerViewDataSource, public ui::PickerViewDelegate, public ns::Object {
public:
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 2; }
    int numberOfRowsInComponent(ui::PickerView&, int c) override { return c == 0 ? 4 : 30; }
    std::string titleForRow(ui::PickerView&, int row, int c) override {
        static const char* const q[] = {"Low", "Medium", "High", "Best"};
        return c == 0 ? q[row] : std::to_string(row + 1);
    }
};

struct Shot {
    Shot(ns::Ref<ui::View> v = nullptr, Rect c = Rect()) : view(std::move(v)), crop(c) {}
    ns::Ref<ui::View> view; // drawn alone; null: the whole screen
    Rect crop;              // of the screen, in points; empty: all of it
};

struct Case {
    const char* name;
    std::function<Shot(ns::Ref<ns::Object>& keep)> make;
    bool tablet = false; // on a tablet's screen
};

ns::Ref<ui::View> host(ui::Size size, const ns::Ref<ui::View>& content, bool grouped = false) {
    auto h = ns::make<ui::View>(Rect(0, 0, size.width, size.height));
    h->setBackgroundColor(grouped ? ui::Color::groupTableViewBackgroundColor() : ui::Color::whiteColor());
    ui::Size s = content->frame().size;
    content->setFrame(Rect(std::floor((size.width - s.width) / 2), std::floor((size.height - s.height) / 2), s.width,
                           s.height));
    h->addSubview(content);
    return h;
}

template <class T> ns::Ref<T> fitted(ns::Ref<T> v) {
    v->sizeToFit();
    return v;
}

ns::Ref<ui::View> table(ui::TableViewStyle style, bool index, bool editing, ns::Ref<ns::Object>& keep) {
    auto rows = ns::make<Rows>();
    rows->index = index;
    keep = rows;
    auto tv = ns::make<ui::TableView>(Rect(0, 0, 320, 300), style);
    tv->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(rows));
    tv->setEditing(editing, false);
    tv->layoutIfNeeded();
    // The fifth row shows the selection highlight.
    if (!editing) tv->selectRowAtIndexPath(ns::IndexPath::indexPathForRow(1, 1), false, ui::TableViewScrollPosition::None);
    return tv;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"switch-off", [](auto&) { return Shot{host({80, 44}, fitted(ns::make<ui::Switch>()))}; }},
        {"switch-on",
         [](auto&) {
             auto s = fitted(ns::make<ui::Switch>());
             s->setOn(true);
             return Shot{host({100, 44}, s)};
         }},
        {"slider",
         [](auto&) {
             auto s = ns::make<ui::Slider>(Rect(0, 0, 200, 23));
             s->setValue(0.3f);
             return Shot{host({220, 40}, s)};
         }},
        {"segmented",
         [](auto&) {
             auto s = fitted(ns::make<ui::SegmentedControl>(std::vector<std::string>{"All", "Audio", "Video"}));
             s->setSelectedSegmentIndex(1);
             return Shot{host({240, 44}, s)};
         }},
        {"progress",
         [](auto&) {
             auto p = ns::make<ui::ProgressView>();
             p->setFrame(Rect(0, 0, 200, 9));
             p->setProgress(0.6f);
             return Shot{host({220, 30}, p)};
         }},
        {"activity",
         [](auto&) {
             auto a = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
             a->setFrame(Rect(0, 0, 20, 20));
             return Shot{host({40, 40}, a)};
         }},
        {"page-control",
         [](auto&) {
             auto p = ns::make<ui::PageControl>(Rect(0, 0, 120, 20));
             p->setNumberOfPages(4);
             p->setCurrentPage(1);
             p->setBackgroundColor(ui::Color::darkGrayColor());
             return Shot{host({140, 30}, p)};
         }},
        {"text-field-placeholder",
         [](auto&) {
             auto f = ns::make<ui::TextField>(Rect(0, 0, 200, 31));
             f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
             f->setPlaceholder("Address");
             return Shot{host({220, 44}, f)};
         }},
        {"text-field-text",
         [](auto&) {
             auto f = ns::make<ui::TextField>(Rect(0, 0, 200, 31));
             f->setBorderStyle(ui::TextBorderStyle::Bezel);
             f->setText("media.example");
             return Shot{host({220, 44}, f)};
         }},
        {"button-rounded",
         [](auto&) {
             auto b = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
             b->setTitle("Download");
             b->sizeToFit();
             return Shot{host({140, 50}, b)};
         }},
        {"picker",
         [](auto& keep) {
             auto wheels = ns::make<Wheels>();
             keep = wheels;
             auto p = ns::make<ui::PickerView>(Rect(0, 0, 320, 216));
             p->setDataSource(std::static_pointer_cast<ui::PickerViewDataSource>(wheels));
             p->setDelegate(std::static_pointer_cast<ui::PickerViewDelegate>(wheels));
             p->setShowsSelectionIndicator(true);
             p->selectRow(2, 0, false);
             p->selectRow(11, 1, false);
             return Shot{host({320, 216}, p)};
         }},
        {"date-picker",
         [](auto&) {
             auto p = ns::make<ui::DatePicker>(Rect(0, 0, 320, 216));
             p->setDatePickerMode(ui::DatePickerMode::Date);
             // Noon, so that the day is the same in every time zone a test may run in.
             p->setDate(ns::Date::fromUnix(1778760000));
             return Shot{host({320, 216}, p)};
         }},
        {"count-down-picker",
         [](auto&) {
             auto p = ns::make<ui::DatePicker>(Rect(0, 0, 320, 216));
             p->setDatePickerMode(ui::DatePickerMode::CountDownTimer);
             p->setCountDownDuration(2 * 3600 + 15 * 60);
             return Shot{host({320, 216}, p)};
         }},
        {"table-grouped", [](auto& keep) { return Shot{table(ui::TableViewStyle::Grouped, false, false, keep)}; }},
        {"table-plain-index", [](auto& keep) { return Shot{table(ui::TableViewStyle::Plain, true, false, keep)}; }},
        {"table-editing", [](auto& keep) { return Shot{table(ui::TableViewStyle::Plain, false, true, keep)}; }},
        {"table-swipe-delete",
         [](auto& keep) {
             auto tv = std::static_pointer_cast<ui::TableView>(table(ui::TableViewStyle::Plain, false, false, keep));
             tv->deselectRowAtIndexPath(ns::IndexPath::indexPathForRow(1, 1), false);
             // A swipe across the second row shows its Delete button.
             tv->userSwipedRow(ns::IndexPath::indexPathForRow(1, 0));
             tv->layoutIfNeeded();
             return Shot{tv};
         }},
        {"navigation-bar",
         [](auto&) {
             auto bar = ns::make<ui::NavigationBar>(Rect(0, 0, 320, 44));
             auto root = ns::make<ui::NavigationItem>("Settings");
             auto top = ns::make<ui::NavigationItem>("Downloads");
             top->setRightBarButtonItem(ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Edit));
             bar->setItems({root, top});
             return Shot{host({320, 60}, bar)};
         }},
        {"toolbar",
         [](auto&) {
             auto bar = ns::make<ui::Toolbar>(Rect(0, 0, 320, 44));
             auto flex = [] { return ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace); };
             bar->setItems({ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Action), flex(),
                            ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Refresh), flex(),
                            ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Add), flex(),
                            ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Trash)});
             return Shot{host({320, 60}, bar)};
         }},
        {"tab-bar",
         [](auto&) {
             auto bar = ns::make<ui::TabBar>(Rect(0, 0, 320, 49));
             auto a = ns::make<ui::TabBarItem>("Browser", ui::Image::imageNamed("tabbar/browser"), 0);
             auto b = ns::make<ui::TabBarItem>("Downloads", ui::Image::imageNamed("tabbar/downloads"), 1);
             std::optional<std::string> badge;
             badge.emplace("3");
             b->setBadgeValue(badge);
             auto c = ns::make<ui::TabBarItem>("Settings", ui::Image::imageNamed("tabbar/settings"), 2);
             bar->setItems({a, b, c});
             bar->setSelectedItem(a);
             return Shot{host({320, 60}, bar)};
         }},
        {"search-bar",
         [](auto&) {
             auto bar = ns::make<ui::SearchBar>(Rect(0, 0, 320, 44));
             bar->setPlaceholder("Search");
             return Shot{host({320, 60}, bar)};
         }},
        {"search-bar-scope",
         [](auto&) {
             auto bar = ns::make<ui::SearchBar>(Rect(0, 0, 320, 88));
             bar->setPlaceholder("Search");
             bar->setScopeButtonTitles({"All", "Title", "Artist"});
             bar->setShowsScopeBar(true);
             bar->sizeToFit();
             return Shot{host({320, 100}, bar)};
         }},
        {"alert-plain",
         [](auto& keep) {
             auto alert = ns::make<ui::AlertView>("Download finished", "The file is in Downloads.");
             alert->setCancelButtonIndex(alert->addButtonWithTitle("OK"));
             alert->show();
             keep = alert;
             return Shot{};
         }},
        {"alert-text-input",
         [](auto& keep) {
             auto alert = ns::make<ui::AlertView>("New Folder", "Enter the folder's name.");
             alert->setCancelButtonIndex(alert->addButtonWithTitle("Cancel"));
             alert->addButtonWithTitle("Create");
             alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
             alert->show();
             keep = alert;
             return Shot{};
         }},
        {"alert-login",
         [](auto& keep) {
             auto alert = ns::make<ui::AlertView>("Sign in", "The site asks for a login.");
             alert->setCancelButtonIndex(alert->addButtonWithTitle("Cancel"));
             alert->addButtonWithTitle("Log In");
             alert->setAlertViewStyle(ui::AlertViewStyle::LoginAndPasswordInput);
             alert->show();
             keep = alert;
             return Shot{};
         }},
        {"action-sheet",
         [](auto& keep) {
             auto sheet = ns::make<ui::ActionSheet>("Open with");
             sheet->addButtonWithTitle("Play");
             sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle("Delete"));
             sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel"));
             sheet->showInView(ui::Window::keyWindow());
             keep = sheet;
             return Shot{};
         }},
        {"action-sheet-tablet",
         [](auto& keep) {
             // A tablet shows the sheet in a popover under what it was shown from, without Cancel.
             auto sheet = ns::make<ui::ActionSheet>("Open with");
             sheet->addButtonWithTitle("Play");
             sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle("Delete"));
             sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel"));
             sheet->showFromRect(Rect(200, 60, 44, 44), ui::Window::keyWindow(), true);
             keep = sheet;
             return Shot{nullptr, Rect(40, 40, 400, 260)};
         },
         true},
        {"keyboard",
         [](auto& keep) {
             // A focused field brings the keyboard up, with shift and delete beside the last row.
             auto f = ns::make<ui::TextField>(Rect(20, 40, 280, 31));
             f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
             ui::Window::keyWindow()->addSubview(f);
             f->becomeFirstResponder();
             keep = f;
             return Shot{nullptr, Rect(0, 264, 320, 216)};
         }},
        {"toolbar-disabled",
         [](auto&) {
             // The browser's bar at its first page: back and forward cannot be used yet.
             auto bar = ns::make<ui::Toolbar>(Rect(0, 0, 320, 44));
             auto flex = [] { return ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace); };
             auto back = ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Rewind);
             auto forward = ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::FastForward);
             back->setEnabled(false);
             forward->setEnabled(false);
             auto done = ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Done);
             done->setEnabled(false);
             bar->setItems({back, flex(), forward, flex(), ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Action),
                            flex(), done});
             return Shot{host({320, 60}, bar)};
         }},
        {"popover",
         [](auto& keep) {
             auto content = ns::make<ui::ViewController>();
             content->view()->setBackgroundColor(ui::Color::whiteColor());
             auto label = ns::make<ui::Label>(Rect(20, 20, 200, 24));
             label->setText("Popover content");
             content->view()->addSubview(label);
             content->setContentSizeForViewInPopover({240, 140});
             auto popover = ns::make<ui::PopoverController>(content);
             // Above its anchor at the bottom, so that the arrow points down.
             popover->presentPopoverFromRect(Rect(60, 960, 44, 44), ui::Window::keyWindow(),
                                             ui::PopoverArrowDirectionAny, false);
             keep = popover;
             return Shot{nullptr, Rect(0, 764, 320, 260)};
         },
         true},
    };
    return all;
}

struct Look {
    const char* name;
    const char* system;
    ui::Float scale;
};

const Look kLooks[] = {{"flat", "7.1", 1}, {"flat", "7.1", 2}, {"older", "6.1", 1}, {"older", "6.1", 2}};

class Gallery : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(Gallery, MatchesItsReference) {
    const Case& c = cases()[std::get<0>(GetParam())];
    const Look& look = kLooks[std::get<1>(GetParam())];
    ui::Device::currentDevice()->setSystemVersion(look.system);
    if (c.tablet) ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    ui::Screen::mainScreen()->setScale(look.scale);
    // The status bar's clock would make every picture of the screen a new one.
    ui::Application::sharedApplication()->setStatusBarHidden(true);
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    root->view()->setBackgroundColor(ui::Color::whiteColor());
    ns::Ref<ns::Object> keep;
    Shot shot = c.make(keep);
    t::settle();
    ns::Ref<ui::Image> image = shot.view ? shot.view->snapshot(look.scale) : ui::Screen::mainScreen()->snapshot();
    ASSERT_TRUE(image);
    if (!shot.view && !shot.crop.isEmpty()) {
        Rect px(shot.crop.minX() * look.scale, shot.crop.minY() * look.scale, shot.crop.size.width * look.scale,
                shot.crop.size.height * look.scale);
        image = ui::Image::imageWithCGImage(image->CGImage()->croppedTo(px), look.scale);
        ASSERT_TRUE(image);
    }
    std::string file = std::string(c.name) + "-" + look.name + "@" + std::to_string(int(look.scale)) + "x.png";
    // Text may come out a shade different with other font versions; shapes may not
    // move, and a changed accessory or button title (a fraction of a percent) shows.
    EXPECT_TRUE(support::matchesGallery(image, file));
}

INSTANTIATE_TEST_SUITE_P(Controls, Gallery,
                         ::testing::Combine(::testing::Range<std::size_t>(0, cases().size()),
                                            ::testing::Range<std::size_t>(0, std::size(kLooks))),
                         [](const auto& info) {
                             const Look& l = kLooks[std::get<1>(info.param)];
                             std::string n = std::string(cases()[std::get<0>(info.param)].name) + "_" + l.name +
                                             std::to_string(int(l.scale)) + "x";
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

} // namespace
