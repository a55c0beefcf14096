// The file manager's rows: views made at creation, layout per system version,
// width, mode and playing state, the action button's report to the owner, and
// rows filled from library items and folders over real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "core/categories/UITableViewCell+Nib.h"
#include "files/ZQFileManagerFileCell.h"
#include "files/ZQFileManagerFolderCell.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Properties.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "support/TempDir.h"
#include "uikit/Device.h"
#include "uikit/Font.h"

namespace {

using ui::Rect;

// Changes the shared device, so the setting outlasts the call. It has to come before
// cellFromNib(), because the cell chooses its version-dependent views when it is made.
void useSystem(const std::string& version, ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(idiom);
    ui::Device::currentDevice()->setSystemVersion(version);
}

// Lays the cell out at the given width and a height of 44. The explicit setNeedsLayout() asks for
// a pass even if the frame did not change. The same cell is returned, so calls can be chained.
template <class Cell> ns::Ref<Cell> laidOut(const ns::Ref<Cell>& cell, ui::Float width) {
    cell->setFrame(Rect(0, 0, width, 44));
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    return cell;
}

// Builds the dictionary a row is filled from: the object under the item or folder key, and the
// selection as 0 or 1.
ns::Value record(const ns::Ref<ns::Object>& object, const char* key, int selected = 0) {
    return ns::Value::dict({{key, ns::Value(object)}, {ZQFileManagerCell::kSelectedKey, ns::Value(selected)}});
}

// Named images written as real PNGs into a folder the lookup is pointed at, each
// of its own size so a test can tell which one a view shows.
class Pictures {
public:
    Pictures() {
        add("files/selected.png", 20, 20);
        add("files/unselected.png", 22, 22);
        add("files/action.png", 29, 31);
        add("files/nowplaying.png", 12, 9);
        add("files/folder.png", 30, 26);
        add("filetype_video.png", 33, 33);
        add("filetype_audio.png", 34, 34);
        add("filetype_img.png", 35, 35);
        add("filetype_pdf.png", 36, 36);
        add("filetype_unknown.png", 37, 37);
        // Redirects a lookup shared by all images, so a test must create its Pictures before it
        // makes cells and keep it in scope while images are looked up.
        ui::Image::setAssetDirectory(dir_.path());
    }
    // A missing image gives {-1, -1}, which no picture here has, so the comparison fails with a
    // readable size and no null is dereferenced.
    static ui::Size sizeOf(const ns::Ref<ui::Image>& image) { return image ? image->size() : ui::Size{-1, -1}; }

private:
    void add(const std::string& name, ui::Float w, ui::Float h) {
        // The colour image has scale 1, so the PNG has as many pixels as the size has points and
        // reads back at the same size.
        auto image = ZQFileManagerCell::imageWithColor(ui::Color::redColor(), ui::Size{w, h});
        dir_.write(name, ui::PNGRepresentation(image));
    }
    support::TempDir dir_{"filecells-images"};
};

// An empty picture folder: the bundle ships these pictures, the cases below
// lay cells out without them.
class NoPictures {
public:
    // The lookup finds nothing in the empty folder, so widths in the layout tests come from the
    // cell's own fallbacks and not from picture sizes.
    NoPictures() { ui::Image::setAssetDirectory(dir_.path()); }

private:
    support::TempDir dir_{"filecells-no-images"};
};

// The player as the library sees it.
class FakePlayer : public ZeltoMediaPlayerServices {
public:
    // Setting these fields tells nobody. A test that wants views to react must also call
    // announcePlayerState().
    ns::Ref<ZeltoMediaItem> current;
    bool playing = false, paused = false;
    ns::Ref<ZeltoMediaItem> currentItem() override { return current; }
    bool isPlaying() override { return playing; }
    bool isPaused() override { return paused; }
};

// Carries no state itself: listeners ask the installed player services what is playing now.
void announcePlayerState() {
    ns::NotificationCenter::defaultCenter().post(
        ZeltoMediaPlayerControllerDidChangeStateNotification);
}

std::string docPath(const std::string& relative) {
    return ns::strings::appendingPathComponent(BPUtils::documentsFolder(), relative);
}

// Filled by position in the tests, so the order of the fields matters. A duration of 0 or an empty
// thumb means that the item is not given one.
struct ItemFile {
    std::string path; // below Documents
    std::string type;
    std::size_t size = 16;
    double duration = 0;
    ns::Bytes thumb = {};
    ns::Date modified = ns::Date::fromUnix(1700000000);
};

// Writes a real file, then makes its library item. The item is not told the size, so a size in its
// detail line has to come from the file on disk. The result can be null, which is why the
// thumbnail is guarded and callers assert on it.
ns::Ref<ZeltoMediaItem> makeItem(const ItemFile& file) {
    std::string path = docPath(file.path);
    auto& fm = ns::FileManager::defaultManager();
    fm.createDirectoryAtPath(ns::strings::deletingLastPathComponent(path), true);
    fm.createFileAtPath(path, ns::Bytes(file.size, 0x41));
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto item = ZeltoMediaItem::createForPath(engine->managedObjectContext(), path, file.type, [&](ZeltoMediaItem& i) {
        if (file.duration > 0) i.setDuration(file.duration);
        i.setModificationDate(file.modified);
    });
    if (item && !file.thumb.empty()) item->setArtworkThumb(file.thumb);
    return item;
}

// The tests ask for 8 by 6, a size none of the named pictures has, so a thumbnail cannot be
// mistaken for an icon.
ns::Bytes pngOfSize(ui::Float w, ui::Float h) {
    return ui::PNGRepresentation(ZQFileManagerCell::imageWithColor(ui::Color::blueColor(), ui::Size{w, h}));
}

// Receives the action button's report.
class Owner : public ns::Object {
public:
    std::vector<ns::Ref<ui::Button>> buttons;
};
// Has no handler registered for the accessory selector, so it stands for an owner that does not
// answer.
class SilentOwner : public ns::Object {};

// Registers the handler for Owner alone. A call without arguments is recorded as a null button, so
// the count still shows that a report arrived.
void registerOwnerSelector() {
    ns::Selectors::add<Owner>(ZQFileManagerFileCell::kAccessorySelector,
                              std::function<ns::Value(Owner&, const std::vector<ns::Value>&)>(
                                  [](Owner& o, const std::vector<ns::Value>& args) {
                                      o.buttons.push_back(args.empty() ? nullptr : args[0].as<ui::Button>());
                                      return ns::Value();
                                  }));
}

// A null view or one that is not a button fails the assertion and ends the helper. The event is
// sent straight to the button, so its position and size play no part.
void tap(const ns::Ref<ui::View>& view) {
    auto button = std::dynamic_pointer_cast<ui::Button>(view);
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
}

} // namespace

// --- creation ---

TEST(ZQFileManagerCell, ColourImagesAndPlaceholder) {
    auto image = ZQFileManagerCell::imageWithColor(ui::Color::redColor(), ui::Size{5, 3});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size{5, 3}));
    EXPECT_EQ(image->scale(), 1);
    // (4, 2) is the last pixel of a 5 by 3 image, so the colour must reach the far corner.
    auto p = image->pixelAt(4, 2);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.a, 255);
    auto placeholder = ZQFileManagerCell::placeholderImage();
    EXPECT_EQ(placeholder->size(), (ui::Size{61, 44}));
    // The placeholder is transparent: it gives the image view its 61 by 44 size while the
    // thumbnail view on top shows the real picture.
    EXPECT_EQ(placeholder->pixelAt(30, 20).a, 0);
}

TEST(ZQFileManagerCell, ViewsMadeAtCreationOnSystem7) {
    useSystem("7.1");
    auto file = ZQFileManagerFileCell::cellFromNib();
    auto folder = ZQFileManagerFolderCell::cellFromNib();
    // Both kinds of cell go through one loop as their base type, since these views are set up
    // alike for files and folders.
    for (ns::Ref<ZQFileManagerCell> cell : {ns::Ref<ZQFileManagerCell>(file), ns::Ref<ZQFileManagerCell>(folder)}) {
        SCOPED_TRACE(cell->reuseIdentifier());
        EXPECT_EQ(cell->indentationWidth(), 44);
        EXPECT_EQ(cell->indentationLevel(), 0);
        EXPECT_EQ(Pictures::sizeOf(cell->imageView()->image()), (ui::Size{61, 44}));
        EXPECT_EQ(cell->thumbnailView()->superview(), cell->imageView());
        EXPECT_EQ(cell->thumbnailView()->frame(), Rect(0, 0, 60, 44));
        EXPECT_TRUE(cell->thumbnailView()->clipsToBounds());
        EXPECT_EQ(cell->selectIndicator()->superview(), cell->contentView());
        EXPECT_EQ(cell->selectIndicator()->frame(), Rect(0, 0, 44, 44));
        EXPECT_EQ(cell->selectIndicator()->contentMode(), ui::ViewContentMode::Center);
        auto mark = cell->isPlayingIndicator();
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->superview(), cell->contentView());
        EXPECT_EQ(mark->frame().size, (ui::Size{32, 15}));
        // Centring 15 points in 44 would give 14.5, but this mark sits at 15. The older mark in
        // the next test does sit at its exact centre.
        EXPECT_EQ(mark->frame().y(), 15);
        EXPECT_EQ(mark->frame().maxX(), cell->contentView()->bounds().width() - 5);
        // The flexible left margin keeps the mark 5 points from the right edge when the content
        // view changes width.
        EXPECT_TRUE(mark->autoresizingMask() & ui::ViewAutoresizingFlexibleLeftMargin);
        EXPECT_TRUE(mark->isHidden());
        auto bars = cell->isZeltoMediaPlayingIndicator();
        ASSERT_TRUE(bars);
        EXPECT_EQ(bars->superview(), mark);
        EXPECT_EQ(bars->frame(), Rect(0, 0, 32, 15));
        EXPECT_EQ(bars->barsEdgeInset(), (ui::EdgeInsets{0, 6, 0, 6}));
        EXPECT_TRUE(bars->autoDetectPlaying());
    }
    EXPECT_TRUE(file->isFileCell());
    EXPECT_FALSE(folder->isFileCell());
    EXPECT_EQ(file->textLabel()->font()->pointSize(), 17);
    EXPECT_EQ(file->detailTextLabel()->font()->pointSize(), 12);
    EXPECT_EQ(folder->textLabel()->font()->pointSize(), 20);
    EXPECT_EQ(file->reuseIdentifier(), "filemanagerfilecell");
    EXPECT_EQ(folder->reuseIdentifier(), "filemanagerfoldercell");
    ASSERT_TRUE(file->accessoryView());
    // Tag 1 tells the cell's own button from an accessory view set from outside, and edit mode
    // changes rely on it.
    EXPECT_EQ(file->accessoryView()->tag(), 1);
}

TEST(ZQFileManagerCell, ViewsFromNamedPictures) {
    // Created before the cells, because the mark, the folder icon and the action button take their
    // pictures at creation.
    Pictures pictures;
    useSystem("6.1");
    auto file = ZQFileManagerFileCell::cellFromNib();
    auto folder = ZQFileManagerFolderCell::cellFromNib();
    // Before 7.0 the mark is the still picture at its own size.
    EXPECT_FALSE(file->isZeltoMediaPlayingIndicator());
    EXPECT_EQ(Pictures::sizeOf(file->isPlayingIndicator()->image()), (ui::Size{12, 9}));
    EXPECT_EQ(file->isPlayingIndicator()->frame().size, (ui::Size{12, 9}));
    // The mark is centred by its picture's height: (44 - 9) / 2 = 17.5.
    EXPECT_EQ(file->isPlayingIndicator()->frame().y(), (44 - 9) / 2.0);
    EXPECT_EQ(Pictures::sizeOf(folder->thumbnailView()->image()), (ui::Size{30, 26}));
    EXPECT_EQ(folder->thumbnailView()->contentMode(), ui::ViewContentMode::Center);
    // The action button takes its picture's size.
    auto button = std::dynamic_pointer_cast<ui::Button>(file->accessoryView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->buttonType(), ui::ButtonType::Custom);
    EXPECT_EQ(Pictures::sizeOf(button->backgroundImageForState(ui::ControlStateNormal)), (ui::Size{29, 31}));
    EXPECT_EQ(button->frame().size, (ui::Size{29, 31}));

    // The indicator's picture follows setSel() at once, with no layout pass and no edit mode
    // needed.
    file->setSel(true);
    EXPECT_EQ(Pictures::sizeOf(file->selectIndicator()->image()), (ui::Size{20, 20}));
    file->setSel(false);
    EXPECT_EQ(Pictures::sizeOf(file->selectIndicator()->image()), (ui::Size{22, 22}));
}

TEST(ZQFileManagerCell, MissingPicturesLeaveEmptyButUsableViews) {
    NoPictures none;
    useSystem("6.1");
    auto file = laidOut(ZQFileManagerFileCell::cellFromNib(), 320);
    EXPECT_FALSE(file->isPlayingIndicator()->image());
    // Before system 7 the mark is as big as its picture, so without one it shrinks to nothing and
    // takes no room from the labels.
    EXPECT_EQ(file->isPlayingIndicator()->frame().size, (ui::Size{0, 0}));
    file->setSel(true);
    EXPECT_FALSE(file->selectIndicator()->image());
    // Without its picture the action button still has room to be tapped.
    EXPECT_EQ(file->accessoryView()->frame().size, (ui::Size{44, 44}));
}

TEST(ZQFileManagerCell, NibsGiveCellsWithTheirReuseIdentifiers) {
    // Registration comes first, so that the loads by name below have something to find.
    ZQFileManagerFileCell::registerNib();
    ZQFileManagerFolderCell::registerNib();
    auto file = UITableViewCellNib::cellWithNibName<ZQFileManagerFileCell>("ZQFileManagerFileCell", nullptr,
                                                                           "filemanagerfilecell");
    auto folder = UITableViewCellNib::cellWithNibName<ZQFileManagerFolderCell>("ZQFileManagerFolderCell", nullptr,
                                                                               "filemanagerfoldercell");
    ASSERT_TRUE(file);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(file->thumbnailView());
    EXPECT_TRUE(folder->isPlayingIndicator());
}

// --- layout ---

namespace {
// One row of the table: the system, the row's state, and the positions that must result. The label
// columns hold for both the title and the detail line.
struct LayoutCase {
    const char* system;
    ui::UserInterfaceIdiom idiom;
    ui::Float width;
    bool editing, playing;
    ui::Float imageX, labelX, labelWidth;
    ui::Float separatorLeft; // -1: not changed by the cell
};
} // namespace

TEST(ZQFileManagerCell, FileRowLayout) {
    NoPictures none;
    using I = ui::UserInterfaceIdiom;
    // Without pictures the action button is 44 wide; the system-7 mark is 32 wide,
    // the older one has no picture and takes no room.
    const LayoutCase cases[] = {
        {"7.1", I::Phone, 320, false, false, 0, 71, 195, 71},
        {"7.1", I::Phone, 320, false, true, 0, 71, 163, 71},
        {"7.1", I::Phone, 320, true, false, 44, 115, 195, 115},
        {"7.1", I::Phone, 320, true, true, 44, 115, 195, 115},
        {"8.0", I::Pad, 768, false, true, 0, 71, 611, 71},
        {"8.0", I::Pad, 768, true, false, 44, 115, 643, 115},
        {"6.1", I::Phone, 320, false, false, 10, 81, 180, -1},
        {"6.1", I::Phone, 320, false, true, 10, 81, 180, -1},
        {"6.1", I::Phone, 320, true, false, 54, 125, 195, -1},
        {"6.1", I::Pad, 768, false, false, 10, 81, 628, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " width " + std::to_string(int(c.width)) +
                     (c.editing ? " editing" : "") + (c.playing ? " playing" : ""));
        useSystem(c.system, c.idiom);
        auto cell = ZQFileManagerFileCell::cellFromNib();
        // Edit mode is set before the playing state, because setIsPlaying(true) in edit mode
        // leaves the mark hidden.
        cell->setEditMode(c.editing);
        cell->setIsPlaying(c.playing);
        laidOut(cell, c.width);
        EXPECT_EQ(cell->imageView()->frame(), Rect(c.imageX, 0, 61, 44));
        EXPECT_EQ(cell->textLabel()->frame().x(), c.labelX);
        EXPECT_EQ(cell->textLabel()->frame().width(), c.labelWidth);
        EXPECT_EQ(cell->detailTextLabel()->frame().x(), c.labelX);
        EXPECT_EQ(cell->detailTextLabel()->frame().width(), c.labelWidth);
        EXPECT_EQ(cell->selectIndicator()->isHidden(), !c.editing);
        EXPECT_EQ(cell->selectIndicator()->frame(), Rect(0, 0, 44, 44));
        EXPECT_EQ(cell->contentView()->frame().x(), 0);
        // The mark needs a playing row outside edit mode. Even when hidden it keeps its place 5
        // points from the content's right edge.
        EXPECT_EQ(cell->isPlayingIndicator()->isHidden(), !c.playing || c.editing);
        EXPECT_EQ(cell->isPlayingIndicator()->frame().maxX(), cell->contentView()->bounds().width() - 5);
        if (c.separatorLeft >= 0) {
            EXPECT_EQ(cell->separatorInset(), (ui::EdgeInsets{0, c.separatorLeft, 0, 0}));
        }
        // Compared as text, which fits the versions in the table: "6.1" sorts before "7", while
        // "7.1" and "8.0" sort after it.
        if (std::string(c.system) >= "7") {
            if (c.editing) {
                // Without the button the content takes the full row. Outside edit mode the button
                // fills the right 44 points and the content ends where it begins.
                EXPECT_FALSE(cell->accessoryView());
                EXPECT_EQ(cell->contentView()->frame().width(), c.width);
            } else {
                ASSERT_TRUE(cell->accessoryView());
                EXPECT_EQ(cell->accessoryView()->frame(), Rect(c.width - 44, 0, 44, 44));
                EXPECT_EQ(cell->contentView()->frame().width(), c.width - 44);
            }
        }
    }
}

TEST(ZQFileManagerCell, FolderRowLayout) {
    NoPictures none;
    for (const char* system : {"6.1", "7.1"}) {
        for (bool editing : {false, true}) {
            for (bool playing : {false, true}) {
                SCOPED_TRACE(std::string(system) + (editing ? " editing" : "") + (playing ? " playing" : ""));
                useSystem(system);
                bool seven = std::string(system) == "7.1";
                auto cell = ZQFileManagerFolderCell::cellFromNib();
                cell->setEditMode(editing);
                cell->setIsPlaying(playing);
                laidOut(cell, 320);
                EXPECT_EQ(cell->accessoryType(), editing ? ui::TableViewCellAccessoryType::None
                                                         : ui::TableViewCellAccessoryType::DisclosureIndicator);
                // The picture starts at 0 on system 7 and at 10 before it, and edit mode adds 44
                // for the select indicator, so 6.1 in edit mode gives 54.
                ui::Float imageX = (seven ? 0 : 10) + (editing ? 44 : 0);
                EXPECT_EQ(cell->imageView()->frame(), Rect(imageX, 0, 61, 44));
                EXPECT_EQ(cell->textLabel()->frame().x(), imageX + 71);
                // Only the system-7 mark takes room: the older one has no picture here and is
                // therefore empty.
                ui::Float mark = playing && !editing && seven ? 32 : 0;
                // The title ends 10 before the mark's room.
                ui::Float contentWidth = cell->contentView()->bounds().width();
                // Based on the width the cell reports, as the room for the disclosure arrow is not
                // fixed by this test. With 320 points of content in edit mode this is 320 - 61 -
                // 44 - 20 = 195.
                ui::Float expectedWidth = contentWidth - 61 - (editing ? 44 : 0) - 20 - mark;
                EXPECT_EQ(cell->textLabel()->frame().width(), expectedWidth);
                EXPECT_EQ(cell->isPlayingIndicator()->isHidden(), !playing || editing);
                if (seven) {
                    EXPECT_EQ(cell->separatorInset().left, imageX + 71);
                }
            }
        }
    }
}

TEST(ZQFileManagerCell, BackgroundViewGoesToTheBackOnSystem7) {
    useSystem("7.1");
    auto cell = ZQFileManagerFileCell::cellFromNib();
    auto background = ns::make<ui::View>();
    cell->setBackgroundView(background);
    // Brought to the front on purpose, so the check can pass only if layout moves it to the back.
    cell->bringSubviewToFront(background);
    laidOut(cell, 320);
    ASSERT_FALSE(cell->subviews().empty());
    EXPECT_EQ(cell->subviews().front(), background);
}

// --- modes and the playing mark ---

TEST(ZQFileManagerCell, EditModeHidesThePlayingMarkAndReuseClearsIt) {
    useSystem("7.1");
    auto cell = ZQFileManagerFileCell::cellFromNib();
    cell->setEditMode(false);
    cell->setIsPlaying(true);
    EXPECT_FALSE(cell->isPlayingIndicator()->isHidden());
    cell->setEditMode(true);
    // The row is marked as playing again after the mode change, and the mark must stay hidden all
    // the same.
    cell->setIsPlaying(true);
    EXPECT_TRUE(cell->isPlayingIndicator()->isHidden());
    // One indentation level is 44 points wide, the same as the select indicator that appears in
    // its place.
    EXPECT_EQ(cell->indentationLevel(), 1);
    EXPECT_FALSE(cell->selectIndicator()->isHidden());

    // Shows the mark again first, so prepareForReuse() has something to clear.
    cell->setEditMode(false);
    cell->setIsPlaying(true);
    cell->prepareForReuse();
    EXPECT_TRUE(cell->isPlayingIndicator()->isHidden());
}

TEST(ZQFileManagerCell, FileCellAccessoryFollowsEditMode) {
    useSystem("7.1");
    auto cell = ZQFileManagerFileCell::cellFromNib();
    // Kept for the comparison below: setting the mode to what it already is must leave the same
    // button in place and not build another.
    auto own = cell->accessoryView();
    cell->setEditMode(false);
    // Its own button (tag 1) stays.
    EXPECT_EQ(cell->accessoryView(), own);
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DetailDisclosureButton);

    // Edit mode drops the button altogether, and leaving it brings one with tag 1 back.
    cell->setEditMode(true);
    EXPECT_FALSE(cell->accessoryView());
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::None);
    cell->setEditMode(false);
    ASSERT_TRUE(cell->accessoryView());
    EXPECT_EQ(cell->accessoryView()->tag(), 1);

    // A view set from outside is replaced by the cell's own button.
    auto other = ns::make<ui::View>(Rect(0, 0, 20, 20));
    // This view has tag 0, so leaving or staying out of edit mode must swap it for the cell's own
    // button.
    cell->setAccessoryView(other);
    cell->setEditMode(false);
    ASSERT_TRUE(cell->accessoryView());
    EXPECT_NE(cell->accessoryView(), other);
    EXPECT_EQ(cell->accessoryView()->tag(), 1);
}

TEST(ZQFileManagerCell, ActionButtonReportsToTheOwner) {
    useSystem("7.1");
    registerOwnerSelector();
    auto cell = ZQFileManagerFileCell::cellFromNib();
    auto owner = ns::make<Owner>();
    // The owner is set after creation, so the button must look it up when it is tapped and not
    // when it is built.
    cell->setOwner(owner);
    laidOut(cell, 320);
    auto first = cell->accessoryView();
    tap(first);
    ASSERT_EQ(owner->buttons.size(), 1u);
    EXPECT_EQ(owner->buttons[0], first);
    // The owner finds the row from the button.
    auto up = owner->buttons[0]->superview();
    while (up && up != cell) up = up->superview();
    EXPECT_EQ(up, cell);

    // After edit mode the new button reports the same way.
    cell->setEditMode(true);
    cell->setEditMode(false);
    auto second = cell->accessoryView();
    ASSERT_NE(second, first);
    tap(second);
    ASSERT_EQ(owner->buttons.size(), 2u);
    EXPECT_EQ(owner->buttons[1], second);
    EXPECT_EQ(owner->buttons[1]->tag(), 1);
}

// Three ways to have nobody to report to: no owner, an owner without the selector, and one that
// has been released. Each tap must simply return.
TEST(ZQFileManagerCell, ActionButtonWithoutAnsweringOwnerDoesNothing) {
    useSystem("7.1");
    registerOwnerSelector();
    auto cell = ZQFileManagerFileCell::cellFromNib();
    tap(cell->accessoryView()); // no owner
    auto silent = ns::make<SilentOwner>();
    cell->setOwner(silent);
    tap(cell->accessoryView());
    {
        // An owner that has gone is no owner.
        auto owner = ns::make<Owner>();
        // The cell does not keep its owner alive: once the block ends and the last strong
        // reference goes, owner() is empty.
        cell->setOwner(owner);
    }
    EXPECT_FALSE(cell->owner());
    tap(cell->accessoryView());
}

TEST(ZQFileManagerCell, BarsFollowThePlayerState) {
    useSystem("7.1");
    auto cell = ZQFileManagerFileCell::cellFromNib();
    auto bars = cell->isZeltoMediaPlayingIndicator();
    ASSERT_TRUE(bars);
    EXPECT_FALSE(bars->isAnimating());
    // (32 - 6 - 6) / 2 thin bars.
    EXPECT_EQ(bars->barCount(), 10);

    // The bars react only to the announcement, so each change to the player is followed by one.
    // They animate only while it is playing and not paused.
    auto player = ns::make<FakePlayer>();
    ZeltoMediaPlayerServices::install(player);
    player->playing = true;
    EXPECT_FALSE(bars->isAnimating()); // not until the player says so
    announcePlayerState();
    EXPECT_TRUE(bars->isAnimating());
    player->paused = true;
    announcePlayerState();
    EXPECT_FALSE(bars->isAnimating());
    player->paused = false;
    announcePlayerState();
    EXPECT_TRUE(bars->isAnimating());
    // With no player installed, the next announcement must stop the bars.
    ZeltoMediaPlayerServices::install(nullptr);
    announcePlayerState();
    EXPECT_FALSE(bars->isAnimating());

    // Turned off, the bars keep their state whatever the player says.
    player->playing = true;
    ZeltoMediaPlayerServices::install(player);
    // The bars have to be animating before detection is turned off; otherwise the last check could
    // not tell a kept state from one that never started.
    announcePlayerState();
    bars->setAutoDetectPlaying(false);
    player->playing = false;
    announcePlayerState();
    EXPECT_TRUE(bars->isAnimating());
}

TEST(ZeltoMediaPlayingView, BarsAndInsets) {
    auto view = ns::make<ZeltoMediaPlayingView>(Rect(0, 0, 20, 10));
    view->layoutIfNeeded();
    view->setNeedsLayout();
    view->layoutIfNeeded();
    // Thin bars take 2 points each, so 20 points hold 10 and 3 points hold only 1 whole bar. With
    // thin bars off there are 3 even at that width.
    EXPECT_EQ(view->barCount(), 10);
    view->setFrame(Rect(0, 0, 3, 10));
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->barCount(), 1);
    view->setThinBars(false);
    EXPECT_EQ(view->barCount(), 3);

    // Insets set on one size follow the view to another.
    auto sized = ns::make<ZeltoMediaPlayingView>(Rect(0, 0, 54, 32));
    sized->setBarsEdgeInset({6, 25, 6, 5});
    // The insets leave 54 - 25 - 5 = 24 points, which is 12 thin bars.
    EXPECT_EQ(sized->barCount(), 12);
    sized->setFrame(Rect(0, 0, 54, 44));
    // Insets scale with the view along each axis: the height grows from 32 to 44, so 6 becomes 6 *
    // 44 / 32 = 8.25. The width is unchanged, and so are 25 and 5.
    EXPECT_EQ(sized->barsEdgeInset(), (ui::EdgeInsets{8.25, 25, 8.25, 5}));
}

TEST(ZeltoMediaPlayingView, StillShapeIsAStaircaseWithoutThinBars) {
    auto view = ns::make<ZeltoMediaPlayingView>(Rect(0, 0, 30, 30));
    view->setThinBars(false);
    ASSERT_EQ(view->barCount(), 3);
    // At scale 1 a pixel is a point. Rows count downwards, so the 10-high bar covers rows 20 to
    // 29: row 21 is painted and row 18 is not. Column 7 falls in the gap of the first slot.
    auto image = view->snapshot(1);
    ASSERT_TRUE(image);
    auto painted = [&](int x, int y) { return image->pixelAt(x, y).a > 0; };
    // Bars take the left half of their 10-point slots, 10, 20 and 30 high.
    EXPECT_TRUE(painted(2, 29));
    EXPECT_TRUE(painted(2, 21));
    EXPECT_FALSE(painted(2, 18));
    EXPECT_FALSE(painted(7, 29));
    EXPECT_TRUE(painted(12, 11));
    EXPECT_FALSE(painted(12, 8));
    EXPECT_TRUE(painted(22, 1));
    // An exact channel value, so a change in the bars' colour fails here even though the shape is
    // still right.
    EXPECT_EQ(image->pixelAt(22, 1).b, 254);
}

// --- rows filled from the library ---

namespace {
class FilledRows : public ::testing::Test {
protected:
    void SetUp() override { useSystem("7.1"); }
    // A member, so it is constructed before SetUp() runs and the lookup already points at the
    // pictures when a test makes its first cell.
    Pictures pictures;
};
} // namespace

TEST_F(FilledRows, PicturePerKindAndSetting) {
    // Only videos and images show their thumbnail, and only with the setting on and data that
    // decodes. Audio keeps its icon even with artwork, and an upper-case extension such as PDF
    // still finds its picture.
    struct Case {
        const char* name;
        ItemFile file;
        bool thumbnails;
        bool showsThumb;
        ui::Size icon; // the file-type icon's picture when no thumbnail shows
    };
    // Each file has a folder of its own, because clip.mp4 occurs more than once and must not be
    // taken for the same item.
    const Case cases[] = {
        {"video with thumbnail", {"a/clip.mp4", ZeltoMediaItem::kVideo, 16, 0, pngOfSize(8, 6)}, true, true, {}},
        {"image with thumbnail", {"a/photo.JPG", ZeltoMediaItem::kImage, 16, 0, pngOfSize(8, 6)}, true, true, {}},
        {"video, thumbnails off", {"b/clip.mp4", ZeltoMediaItem::kVideo, 16, 0, pngOfSize(8, 6)}, false, false,
         {33, 33}},
        {"video without thumbnail", {"c/clip.mkv", ZeltoMediaItem::kVideo}, true, false, {33, 33}},
        {"video with broken thumbnail", {"d/clip.mp4", ZeltoMediaItem::kVideo, 16, 0, ns::Bytes{1, 2, 3}}, true,
         false, {33, 33}},
        {"audio with artwork", {"e/song.mp3", ZeltoMediaItem::kAudio, 16, 0, pngOfSize(8, 6)}, true, false, {34, 34}},
        {"document", {"f/manual.PDF", ZeltoMediaItem::kOther}, true, false, {36, 36}},
        {"unknown kind", {"g/notes", ZeltoMediaItem::kOther}, true, false, {37, 37}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting lives in a shared object, so each case sets it either way before the row is
        // filled.
        MDSettings::instance()->setGenerateThumbnails(c.thumbnails ? 1 : 0);
        auto item = makeItem(c.file);
        ASSERT_TRUE(item);
        auto cell = ZQFileManagerFileCell::cellFromNib();
        cell->fillWithRecord(record(item, ZQFileManagerCell::kItemKey), false);
        auto shown = cell->thumbnailView()->image();
        ASSERT_TRUE(shown);
        if (c.showsThumb) {
            EXPECT_EQ(shown->size(), (ui::Size{8, 6}));
            // A thumbnail fills the view and is clipped, while an icon stays at its own size in
            // the middle.
            EXPECT_EQ(cell->thumbnailView()->contentMode(), ui::ViewContentMode::ScaleAspectFill);
        } else {
            EXPECT_EQ(shown->size(), c.icon);
            EXPECT_EQ(cell->thumbnailView()->contentMode(), ui::ViewContentMode::Center);
        }
        EXPECT_EQ(cell->textLabel()->text(), ns::strings::lastPathComponent(c.file.path));
    }
}

// The row first shows a thumbnail scaled to fill, so both the picture and the content mode have to
// change when the cell is used for a document.
TEST_F(FilledRows, ReusedCellTakesTheNewRowsPicture) {
    auto video = makeItem({"clip.mp4", ZeltoMediaItem::kVideo, 16, 0, pngOfSize(8, 6)});
    auto doc = makeItem({"manual.pdf", ZeltoMediaItem::kOther});
    auto cell = ZQFileManagerFileCell::cellFromNib();
    cell->fillWithRecord(record(video, ZQFileManagerCell::kItemKey), false);
    cell->prepareForReuse();
    cell->fillWithRecord(record(doc, ZQFileManagerCell::kItemKey), false);
    EXPECT_EQ(Pictures::sizeOf(cell->thumbnailView()->image()), (ui::Size{36, 36}));
    EXPECT_EQ(cell->thumbnailView()->contentMode(), ui::ViewContentMode::Center);
}

TEST_F(FilledRows, DetailLines) {
    auto song = makeItem({"Music/song.mp3", ZeltoMediaItem::kAudio, 0, 185});
    auto film = makeItem({"Films/long.mkv", ZeltoMediaItem::kVideo, 3 * 1048576 + 524288, 3725});
    auto doc = makeItem({"Docs/manual.pdf", ZeltoMediaItem::kOther, 1536});
    ASSERT_TRUE(song && film && doc);
    // Formats the date with the same short styles as the cell, so the expected text holds in any
    // locale and time zone.
    auto when = [](const ns::Ref<ZeltoMediaItem>& item) {
        auto date = item->modificationDate();
        EXPECT_TRUE(date);
        return ns::DateFormatter::localizedStringFromDate(date.value_or(ns::Date()), ns::DateFormatterStyle::Short,
                                                         ns::DateFormatterStyle::Short);
    };
    // Minutes are not carried into hours: 185 seconds is 3:05 and 3725 seconds is 62:05. Sizes are
    // in units of 1048576 bytes with two decimals, so 3670016 bytes is 3.50 and 1536 bytes rounds
    // to 0.00. An item without a duration starts with its size.
    EXPECT_EQ(ZQFileManagerFileCell::detailTextForItem(*song), "3:05 / 0.00 MB / " + when(song));
    EXPECT_EQ(ZQFileManagerFileCell::detailTextForItem(*film), "62:05 / 3.50 MB / " + when(film));
    EXPECT_EQ(ZQFileManagerFileCell::detailTextForItem(*doc), "0.00 MB / " + when(doc));

    auto cell = ZQFileManagerFileCell::cellFromNib();
    cell->fillWithRecord(record(film, ZQFileManagerCell::kItemKey), false);
    EXPECT_EQ(cell->textLabel()->text(), "long.mkv");
    EXPECT_EQ(cell->detailTextLabel()->text(), "62:05 / 3.50 MB / " + when(film));
}

TEST_F(FilledRows, SelectionAndModeFromTheRecord) {
    auto item = makeItem({"a.mp3", ZeltoMediaItem::kAudio});
    auto cell = ZQFileManagerFileCell::cellFromNib();
    cell->fillWithRecord(record(item, ZQFileManagerCell::kItemKey, 1), true);
    EXPECT_FALSE(cell->selectIndicator()->isHidden());
    EXPECT_EQ(Pictures::sizeOf(cell->selectIndicator()->image()), (ui::Size{20, 20}));
    EXPECT_EQ(cell->indentationLevel(), 1);
    EXPECT_FALSE(cell->accessoryView());

    // The same cell is filled again without prepareForReuse(), so each fill must set every state
    // itself and not lean on the one before.
    cell->fillWithRecord(record(item, ZQFileManagerCell::kItemKey, 0), true);
    EXPECT_EQ(Pictures::sizeOf(cell->selectIndicator()->image()), (ui::Size{22, 22}));

    // The record still says selected, but outside edit mode the indicator stays hidden and the
    // action button is back.
    cell->fillWithRecord(record(item, ZQFileManagerCell::kItemKey, 1), false);
    EXPECT_TRUE(cell->selectIndicator()->isHidden());
    EXPECT_EQ(cell->indentationLevel(), 0);
    ASSERT_TRUE(cell->accessoryView());
    EXPECT_EQ(cell->accessoryView()->tag(), 1);
}

TEST_F(FilledRows, RecordsWithoutTheirObjectLeaveAnEmptyRow) {
    auto file = ZQFileManagerFileCell::cellFromNib();
    auto folder = ZQFileManagerFolderCell::cellFromNib();
    // The bad records are a null value, an empty dictionary, a plain string, and a dictionary
    // whose item key holds a number. Each must give empty text and no mark, not an error.
    for (const ns::Value& bad : {ns::Value(), ns::Value::dict({}), ns::Value("text"),
                                 ns::Value::dict({{ZQFileManagerCell::kItemKey, ns::Value(7)}})}) {
        file->fillWithRecord(bad, false);
        folder->fillWithRecord(bad, false);
        EXPECT_EQ(file->textLabel()->text(), "");
        EXPECT_EQ(folder->textLabel()->text(), "");
        EXPECT_TRUE(file->isPlayingIndicator()->isHidden());
    }
}

TEST_F(FilledRows, NowPlayingMarkOnThePlayingFileAndTheFoldersAboveIt) {
    auto playing = makeItem({"Music/Live/track.mp3", ZeltoMediaItem::kAudio});
    auto other = makeItem({"Music/other.mp3", ZeltoMediaItem::kAudio});
    auto elsewhere = makeItem({"Films/clip.mp4", ZeltoMediaItem::kVideo});
    ASSERT_TRUE(playing && other && elsewhere);
    // The track lies two folders down, so live is its direct folder and music the one above. The
    // folder films holds nothing that plays.
    auto live = playing->folder();
    auto music = ZeltoMediaFolder::folderForPath(docPath("Music"));
    auto films = elsewhere->folder();
    ASSERT_TRUE(live && music && films);
    EXPECT_EQ(music->name(), "Music");

    auto player = ns::make<FakePlayer>();
    player->current = playing;
    player->playing = true;
    ZeltoMediaPlayerServices::install(player);

    auto fileCell = ZQFileManagerFileCell::cellFromNib();
    auto folderCell = ZQFileManagerFolderCell::cellFromNib();
    // Fills the row and reports whether the mark shows. The one cell serves all calls, so a mark
    // left over from an earlier fill would be caught.
    auto fileMark = [&](const ns::Ref<ZeltoMediaItem>& item, bool editing) {
        fileCell->fillWithRecord(record(item, ZQFileManagerCell::kItemKey), editing);
        return !fileCell->isPlayingIndicator()->isHidden();
    };
    auto folderMark = [&](const ns::Ref<ZeltoMediaFolder>& folder, bool editing) {
        folderCell->fillWithRecord(record(folder, ZQFileManagerCell::kFolderKey), editing);
        return !folderCell->isPlayingIndicator()->isHidden();
    };
    EXPECT_TRUE(fileMark(playing, false));
    EXPECT_FALSE(fileMark(other, false));
    EXPECT_FALSE(fileMark(playing, true));
    EXPECT_TRUE(folderMark(live, false));
    EXPECT_EQ(folderCell->textLabel()->text(), "Live");
    // The track is not directly in Music, so the mark must reach up through Live to the folders
    // above.
    EXPECT_TRUE(folderMark(music, false));
    EXPECT_FALSE(folderMark(films, false));
    EXPECT_FALSE(folderMark(music, true));
    EXPECT_EQ(Pictures::sizeOf(folderCell->thumbnailView()->image()), (ui::Size{30, 26}));

    // A reused cell shows no mark until it is filled again; a stopped player none at all.
    fileMark(playing, false);
    fileCell->prepareForReuse();
    EXPECT_TRUE(fileCell->isPlayingIndicator()->isHidden());
    // The current item is still set, so this shows that having one is not enough: the player must
    // also be playing.
    player->playing = false;
    EXPECT_FALSE(fileMark(playing, false));
    EXPECT_FALSE(folderMark(music, false));
}

TEST_F(FilledRows, APlayingRowKeepsItsWholeDetailLineAndAnUndatedOneEndsWithItsSize) {
    // The longest short date and time of the year, on a song over an hour long.
    auto song = makeItem({"Music/song.mp3", ZeltoMediaItem::kAudio, 3 * 1048576 + 524288, 3725, {},
                          ns::Date::fromUnix(1798477980)});
    auto undated = makeItem({"Docs/notes.txt", ZeltoMediaItem::kOther, 1536});
    ASSERT_TRUE(song && undated);
    auto player = ns::make<FakePlayer>();
    player->current = song;
    player->playing = true;
    ZeltoMediaPlayerServices::install(player);

    auto cell = ZQFileManagerFileCell::cellFromNib();
    cell->fillWithRecord(record(song, ZQFileManagerCell::kItemKey), false);
    laidOut(cell, 320);
    // If the mark were hidden the labels would be wider, and the fit checked below would prove
    // less.
    ASSERT_FALSE(cell->isPlayingIndicator()->isHidden());
    auto detail = cell->detailTextLabel();
    const std::string& line = detail->text();
    ASSERT_NE(line.find(" / 3.50 MB / "), std::string::npos) << line;
    // What is drawn is the whole line, in a font no smaller than a readable one.
    ui::Size drawn = ui::sizeWithFont(line, detail->font()->fontWithSize(detail->actualFontSize()));
    EXPECT_LE(drawn.width, detail->frame().width()) << line << " in " << detail->frame().width() << " points";
    // 8.4 is 70 percent of the 12 points the detail label starts with, so the line may shrink only
    // that far. Its frame must also end before the mark begins.
    EXPECT_GE(detail->actualFontSize(), 8.4);
    EXPECT_LE(detail->frame().maxX(), cell->isPlayingIndicator()->frame().minX());

    // Without a date the separator goes as well, so the line ends with the size and not with a
    // dangling " / ".
    undated->setModificationDate(std::nullopt);
    EXPECT_EQ(ZQFileManagerFileCell::detailTextForItem(*undated), "0.00 MB");
    cell->fillWithRecord(record(undated, ZQFileManagerCell::kItemKey), false);
    EXPECT_EQ(cell->detailTextLabel()->text(), "0.00 MB");
}

