/*
 * The delegate answers the editor's questions about position, count and neighbours from one
 * vector, so the order of that vector decides what Previous and Next reach. When the editor
 * closes, the delegate counts the close and copies the outcome flags, which tests read after
 * waiting for it. The fixture keeps the folder, window, delegate and editor that its helpers and
 * the tests share. A typical test indexes files, looks up their items by file name, and then opens
 * the editor on them.
 */
#pragma once
// Real MP3 files in the library, an owner list that follows the editor as the
// library screens do, and the editor opened through the tag-editor slot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LibraryFixtures.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "tageditor/ZeltoMediaTagEditViewController.h"
#include "tageditor/ZeltoMediaTagEditValueTableViewCell.h"
#include "uikit/TableViewCell.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace editortest {

class Owner : public ns::Object, public ZeltoMediaTagEditorDelegate {
public:
    std::vector<ns::Ref<ns::Object>> objects;
    int closed = 0;
    bool lastDone = false, lastModified = false;

    // Searches from the front, so an object listed twice is found at its first position and
    // stepping continues from there.
    unsigned indexOf(const ns::Ref<ns::Object>& o) const {
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == o) return unsigned(i);
        return kNotFound;
    }
    unsigned tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& o) override { return indexOf(o); }
    unsigned tagEditornNeedsNumberOfItems(ZeltoMediaTagEditor&) override { return unsigned(objects.size()); }
    // Wraps around: index 0 and an item missing from the list both give the last object. With
    // three objects, 0 leads to 2 and 2 leads to 1.
    ns::Ref<ns::Object> tagEditorQueryPrevious(ZeltoMediaTagEditor& e) override {
        if (objects.empty()) return nullptr;
        unsigned i = indexOf(e.currentItem());
        return objects[i == kNotFound || i == 0 ? objects.size() - 1 : i - 1];
    }
    // The mirror of the step back: the last index and a missing item both give the first object.
    // With three objects, 2 + 1 >= 3 gives 0.
    ns::Ref<ns::Object> tagEditorQueryNext(ZeltoMediaTagEditor& e) override {
        if (objects.empty()) return nullptr;
        unsigned i = indexOf(e.currentItem());
        return objects[i == kNotFound || i + 1 >= objects.size() ? 0 : i + 1];
    }
    // With a single object the wrap would lead back to the same item, so stepping is offered from
    // two objects up.
    std::optional<bool> tagEditorCanQueryPrevious(ZeltoMediaTagEditor&) override { return objects.size() > 1; }
    std::optional<bool> tagEditorCanQueryNext(ZeltoMediaTagEditor&) override { return objects.size() > 1; }
    void tagEditorDidClose(ZeltoMediaTagEditor& e) override {
        ++closed;
        lastDone = e.doneClicked();
        lastModified = e.modified();
    }
    // Both branches yield a reference, so an index past the end returns an optional that holds
    // null, not an empty optional.
    std::optional<ns::Ref<ns::Object>> tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned i) override {
        return i < objects.size() ? objects[i] : nullptr;
    }
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }
    // ffmpeg-made MP3s copied under Documents/Music and indexed.
    void index(const std::vector<std::pair<std::string, support::media::Tags>>& files);
    ns::Ref<ZeltoMediaItem> item(const std::string& name);
    static support::media::Tags tags(const std::string& title, const std::string& artist = "",
                                     const std::string& album = "", const std::string& year = "");
    // Opens the editor on the objects (the owner's list is `list`, or the objects).
    ns::Ref<ZeltoMediaTagEditViewController> open(const std::vector<ns::Ref<ns::Object>>& objects,
                                                  std::vector<ns::Ref<ns::Object>> list = {});
    // The text field of the value row titled label.
    ns::Ref<UITextFieldTempPlaceholder> field(const std::string& label);
    // Replaces the field's text by typing, then ends editing.
    void retype(const std::string& label, const std::string& text);
    bool editorClosed();

    // Declared first and so destroyed last: the editor, owner, window and root references are
    // dropped before the folder goes.
    support::TempDir scratch;
    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::Window> window;
    // gtest builds a new fixture object for each test, so the close count starts at 0 every time.
    ns::Ref<Owner> owner = ns::make<Owner>();
    ns::Ref<ZeltoMediaTagEditViewController> editor;
};

} // namespace editortest
