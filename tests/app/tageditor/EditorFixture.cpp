/*
 * Gives the tag editor tests a window, a library of small tagged MP3 files and helpers that work
 * the editor as a user would. A test usually calls index to fill the Music folder, item to fetch
 * an entry and open to present the editor. The editor stays in a shared member that field and
 * retype read, so open must come before them. SetUp turns on process-wide settings, which TearDown
 * puts back.
 */
#include "EditorFixture.h"

#include "foundation/Strings.h"
#include "support/RunLoopHelpers.h"

namespace fs = std::filesystem;
namespace t = ui::testing;

namespace editortest {

void EditorTest::SetUp() {
    root = ns::make<ui::ViewController>();
    window = t::showWindow(root);
    engine();
    t::settle();
    ZeltoMediaItem::setEnableTagsSynchronizationWithFiles(true);
    ZeltoMediaTagEditViewController::installAsTagEditor();
}

void EditorTest::TearDown() {
    ZeltoMediaItem::setEnableTagsSynchronizationWithFiles(false);
    ZeltoMediaTagEditorServices::install(nullptr);
}

// Names must be new within the Music folder, since copy_file fails on an existing target. A failed
// ASSERT here leaves only this helper; the calling test runs on.
void EditorTest::index(const std::vector<std::pair<std::string, support::media::Tags>>& files) {
    fs::create_directories(fixtures::doc("Music"));
    for (auto& [name, tags] : files) {
        std::string made = support::media::makeMP3(scratch.path(), name, 0.3, tags);
        ASSERT_FALSE(made.empty());
        fs::copy_file(made, fixtures::doc("Music/" + name));
    }
    engine()->updateLibrary();
    // An ended scan is not enough: work may still wait in the main thread queue, so both
    // conditions must hold before items are looked up.
    ASSERT_TRUE(support::runUntil([&] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60));
}

ns::Ref<ZeltoMediaItem> EditorTest::item(const std::string& name) {
    return engine()->itemForPath(fixtures::doc("Music/" + name));
}

// The artist also serves as album artist, so the two never differ in files made from these tags.
support::media::Tags EditorTest::tags(const std::string& title, const std::string& artist, const std::string& album,
                                      const std::string& year) {
    support::media::Tags t;
    t.title = title;
    t.artist = t.albumArtist = artist;
    t.album = album;
    t.year = year;
    return t;
}

ns::Ref<ZeltoMediaTagEditViewController> EditorTest::open(const std::vector<ns::Ref<ns::Object>>& objects,
                                                          std::vector<ns::Ref<ns::Object>> list) {
    // Without a separate list, the owner holds just the edited objects.
    owner->objects = list.empty() ? objects : list;
    auto e = ZeltoMediaTagEditorServices::present(root, owner, objects);
    // The cast gives null if another kind of editor was presented, so callers can test the result.
    editor = std::dynamic_pointer_cast<ZeltoMediaTagEditViewController>(e);
    t::settle();
    return editor;
}

ns::Ref<UITextFieldTempPlaceholder> EditorTest::field(const std::string& label) {
    auto row = std::dynamic_pointer_cast<ZeltoMediaTagEditValueTableViewCell>(t::findRow(label));
    if (!row) {
        // Below the screen: scroll the editor's table to it first.
        auto table = editor->tableView();
        // Both loops also test row, so the scrolling stops at the first match.
        for (int s = 0; s < table->numberOfSections() && !row; ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s) && !row; ++r) {
                auto ip = ns::IndexPath::indexPathForRow(r, s);
                table->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
                t::settle();
                row = std::dynamic_pointer_cast<ZeltoMediaTagEditValueTableViewCell>(t::findRow(label));
            }
    }
    // A row that was found is still brought to the middle, then looked up again, because scrolling
    // may put a different cell on that row.
    if (row)
        if (auto ip = editor->tableView()->indexPathForCell(row.get())) {
            editor->tableView()->scrollToRowAtIndexPath(*ip, ui::TableViewScrollPosition::Middle, false);
            t::settle();
            row = std::dynamic_pointer_cast<ZeltoMediaTagEditValueTableViewCell>(t::findRow(label));
        }
    return row ? row->textField() : nullptr;
}

void EditorTest::retype(const std::string& label, const std::string& text) {
    auto f = field(label);
    ASSERT_TRUE(f) << label;
    ASSERT_TRUE(t::tap(f)) << label;
    // Deletions are counted with the strings helper rather than by the byte size of the text,
    // which differs for non-ASCII text.
    if (!f->text().empty()) t::deleteBackward(int(ns::strings::length(f->text())));
    ASSERT_TRUE(t::type(text));
    // Giving up focus ends the editing, so callers see the state after the field has been left.
    f->resignFirstResponder();
    t::settle();
}

bool EditorTest::editorClosed() { return !root->presentedViewController(); }

} // namespace editortest
