// The move-to chooser driven as a person uses it: the folder tree of Documents
// level by level, a folder made on the way, "Move here" handing back the open
// folder, "Cancel" handing back nothing, and names that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "files/MDSelectFolderController.h"
#include "files/MDSelectFolderNavigationController.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "uikit/AlertView.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/TableViewCell.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

class Chosen : public ns::Object, public MDSelectFolderDelegate {
public:
    std::vector<ns::Ref<ZeltoMediaFolder>> folders;
    void folderSelected(const ns::Ref<ZeltoMediaFolder>& folder) override { folders.push_back(folder); }
};

std::string doc(const std::string& relative) {
    return ns::strings::appendingPathComponent(BPUtils::documentsFolder(), relative);
}

bool isDirectory(const std::string& path) {
    bool dir = false;
    return ns::FileManager::defaultManager().fileExistsAtPath(path, &dir) && dir;
}

class MoveToChooserTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ui::Device::currentDevice()->setSystemVersion(GetParam());
        ZeltoMediaEngine::sharedEngine();
        root = ZeltoMediaFolder::rootFolder();
        music = root->createWithName("Music");
        photos = root->createWithName("Photos");
        year = photos->createWithName("2024");
        zeta = root->createWithName("zeta");
        ASSERT_TRUE(music && photos && year && zeta);
        window = t::showWindow(ns::make<ui::ViewController>());
    }

    void present(std::vector<ns::Ref<ZeltoMediaFolder>> skip = {}) {
        chooser = ns::make<MDSelectFolderNavigationController>();
        chooser->setFolderDelegate(chosen);
        chooser->setFoldersToSkip(std::move(skip));
        window->rootViewController()->presentViewController(chooser, true);
        t::settle();
    }
    ns::Ref<MDSelectFolderController> level() { return ns::cast<MDSelectFolderController>(t::visibleViewController()); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto l = level();
        if (!l) return out;
        for (auto& f : l->items()) out.push_back(f->name());
        return out;
    }
    bool chooserShown() { return window->rootViewController()->presentedViewController() != nullptr; }
    // Opens the name alert, puts text in its field as a paste would, taps OK.
    void submitName(const std::string& name) {
        ASSERT_TRUE(t::tap("New folder"));
        auto alert = ui::AlertView::topAlert();
        ASSERT_TRUE(alert);
        auto field = alert->textFieldAtIndex(0);
        field->setText(name);
        ASSERT_TRUE(t::tap("OK"));
        t::settle();
    }

    ns::Ref<ZeltoMediaFolder> root, music, photos, year, zeta;
    ns::Ref<ui::Window> window;
    ns::Ref<MDSelectFolderNavigationController> chooser;
    ns::Ref<Chosen> chosen = ns::make<Chosen>();
};

INSTANTIATE_TEST_SUITE_P(Systems, MoveToChooserTest, ::testing::Values("6.1", "7.0"),
                         [](const auto& info) { return std::string(info.param[0] == '6' ? "System6" : "System7"); });

TEST_P(MoveToChooserTest, ListsNavigatesDownAndUpAndMovesIntoTheOpenFolder) {
    present({music});
    auto first = level();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "Home folder");
    EXPECT_EQ(first->currentFolder(), root);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Photos", "zeta"})) << "the folder being moved is left out";
    auto cell = first->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "Cell");
    EXPECT_EQ(cell->textLabel()->font()->pointSize(), 18);
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);

    ASSERT_TRUE(t::tapRow("Photos"));
    auto second = level();
    ASSERT_TRUE(second && second != first);
    EXPECT_EQ(second->title(), "Photos");
    EXPECT_EQ(rows(), (std::vector<std::string>{"2024"}));
    EXPECT_TRUE(second->folderDelegate() == chooser.get());

    ASSERT_TRUE(t::back());
    EXPECT_EQ(level(), first);
    // The row that was opened lights up briefly.
    EXPECT_EQ(first->tableView()->indexPathForSelectedRow(), ns::IndexPath::indexPathForRow(0, 0));
    EXPECT_FALSE(first->lastSelectedIndexPath());
    t::wait(0.3);
    EXPECT_FALSE(first->tableView()->indexPathForSelectedRow());

    ASSERT_TRUE(t::tapRow("Photos"));
    ASSERT_TRUE(t::tapRow("2024"));
    EXPECT_EQ(level()->title(), "2024");
    EXPECT_TRUE(rows().empty());
    ASSERT_TRUE(t::tap("Move here"));
    t::settle();
    ASSERT_EQ(chosen->folders.size(), 1u);
    EXPECT_EQ(chosen->folders[0], year);
    EXPECT_FALSE(chooserShown());
}

TEST_P(MoveToChooserTest, MoveHereOnTheFirstLevelChoosesDocuments) {
    present();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Music", "Photos", "zeta"}));
    ASSERT_TRUE(t::tap("Move here"));
    t::settle();
    ASSERT_EQ(chosen->folders.size(), 1u);
    EXPECT_EQ(chosen->folders[0], root);
    EXPECT_EQ(chosen->folders[0]->fullPath(), BPUtils::documentsFolder());
}

TEST_P(MoveToChooserTest, CancelClosesAndTellsNobody) {
    present();
    ASSERT_TRUE(t::tapRow("Photos"));
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_FALSE(chooserShown());
    EXPECT_TRUE(chosen->folders.empty());
    ns::Weak<MDSelectFolderNavigationController> gone = chooser;
    chooser.reset();
    t::settle();
    EXPECT_TRUE(gone.expired()) << "the chooser and its levels go once dismissed";
}

TEST_P(MoveToChooserTest, ToolbarAndRotationFollowTheSystem) {
    present();
    auto l = level();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->supportedInterfaceOrientations(), unsigned(ui::InterfaceOrientationMaskAll));
    EXPECT_EQ(chooser->supportedInterfaceOrientations(), unsigned(ui::InterfaceOrientationMaskAll));
    auto& items = l->toolbar()->items();
    if (BPUtils::isIOS7AndLater()) {
        EXPECT_EQ(MDSelectFolderController::nibName(), "ZQSelectFolderViewController_IOS7");
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items.front()->width(), -8);
        EXPECT_EQ(items.back()->width(), -8);
        EXPECT_EQ(l->buttonMove()->titleForState(ui::ControlStateNormal), "Move here");
        EXPECT_FALSE(l->btnMove());
        EXPECT_EQ(l->tableView()->separatorInset(), (ui::EdgeInsets{0, 76, 0, 0}));
    } else {
        EXPECT_EQ(MDSelectFolderController::nibName(), "MDSelectFolderController");
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items.front()->title(), "New folder");
        EXPECT_EQ(items.back()->title(), "Move here");
        EXPECT_FALSE(l->buttonMove());
    }
}

TEST_P(MoveToChooserTest, NewFolderIsMadeHereListedAndAnnounced) {
    MDSettings::instance()->setCapitalizationType(2);
    std::vector<ns::Notification> heard;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        FILEMANAGER_FOLDER_ADDED_OUTSIDE, ns::Value(), [&](const ns::Notification& n) { heard.push_back(n); });
    present();
    ASSERT_TRUE(t::tapRow("Photos"));
    auto here = level();

    ASSERT_TRUE(t::tap("New folder"));
    auto alert = ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Folder name");
    EXPECT_EQ(alert->tag(), MDSelectFolderController::kNameAlertTag);
    auto field = alert->textFieldAtIndex(0);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->tag(), MDSelectFolderController::kNameFieldTag);
    EXPECT_EQ(field->placeholder(), "Folder name");
    EXPECT_EQ(field->autocorrectionType(), ui::TextAutocorrectionType::No);
    EXPECT_EQ(field->autocapitalizationType(), ui::TextAutocapitalizationType::Sentences);
    EXPECT_EQ(field->keyboardAppearance(), ui::KeyboardAppearance::Alert);

    // Slashes and the like never get into the field; a paste holding one is refused whole.
    ASSERT_TRUE(t::type(field, "  Trips/Summer\\?  "));
    EXPECT_EQ(field->text(), "  TripsSummer  ");
    EXPECT_FALSE(field->replaceCharactersInRange(ns::Range{0, 0}, "a:b"));
    EXPECT_FALSE(field->replaceCharactersInRange(ns::Range{0, 0}, "x;"));
    EXPECT_EQ(field->text(), "  TripsSummer  ");
    ASSERT_TRUE(t::tap("OK"));
    t::settle();

    EXPECT_TRUE(isDirectory(doc("Photos/TripsSummer"))) << "white space trimmed";
    EXPECT_EQ(level(), here) << "the chooser stays on its level";
    EXPECT_EQ(rows(), (std::vector<std::string>{"2024", "TripsSummer"}));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].object.asObject(), here);
    auto made = heard[0].userInfo["ZeltoMediaFolder"].as<ZeltoMediaFolder>();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fullPath(), doc("Photos/TripsSummer"));
    EXPECT_FALSE(ui::AlertView::topAlert());

    // "Cancel" makes nothing.
    ASSERT_TRUE(t::tap("New folder"));
    ASSERT_TRUE(t::type(ui::AlertView::topAlert()->textFieldAtIndex(0), "Never"));
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_FALSE(isDirectory(doc("Photos/Never")));
    EXPECT_EQ(heard.size(), 1u);

    // Into the new folder and "Move here" there.
    ASSERT_TRUE(t::tapRow("TripsSummer"));
    ASSERT_TRUE(t::tap("Move here"));
    t::settle();
    ASSERT_EQ(chosen->folders.size(), 1u);
    EXPECT_EQ(chosen->folders[0], made);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_P(MoveToChooserTest, RefusedNamesGetAClearAlertAndMakeNothing) {
    ns::FileManager::defaultManager().createFileAtPath(doc("notes"), ns::Bytes{'x'});
    int announced = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        FILEMANAGER_FOLDER_ADDED_OUTSIDE, ns::Value(), [&](const ns::Notification&) { ++announced; });
    present();
    struct Case {
        std::string name, title, message;
    } cases[] = {
        {"", "", "Invalid name"},
        {"   \t ", "", "Invalid name"},
        {".", "", "Invalid name"},
        {"..", "", "Invalid name"},
        {"../Escaped", "", "Invalid name"},
        {"a/b", "", "Invalid name"},
        {"Photos", "Error", "A folder with this name already exists"},
        {"notes", "", "Invalid name"}, // a file holds the name
    };
    auto before = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(BPUtils::documentsFolder());
    for (auto& c : cases) {
        submitName(c.name);
        auto message = ui::AlertView::topAlert();
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(message->title(), c.title) << c.name;
        EXPECT_EQ(message->message(), c.message) << c.name;
        ASSERT_TRUE(t::tap("OK")) << c.name;
        t::settle();
        EXPECT_FALSE(ui::AlertView::topAlert()) << c.name;
    }
    EXPECT_EQ(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(BPUtils::documentsFolder()), before);
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(
        ns::strings::appendingPathComponent(ns::strings::deletingLastPathComponent(BPUtils::documentsFolder()),
                                            "Escaped")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Music", "Photos", "zeta"}));
    EXPECT_EQ(announced, 0);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(MDSelectFolderController, FolderNamesThatAreOneComponent) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {{"Trips", true},  {"Été 2024", true}, {"a.b", true},  {"...", true}, {"", false},
                 {".", false},     {"..", false},      {"a/b", false}, {"a\\b", false}, {"a:b", false}};
    for (auto& c : cases) EXPECT_EQ(MDSelectFolderController::isValidFolderName(c.name), c.ok) << c.name;
}

} // namespace
