// Several objects at once, the chooser for fields whose objects disagree, and
// the single album, album artist and performer.
#include <filesystem>

#include "EditorFixture.h"
#include "TagFixtures.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "tageditor/ZeltoMediaTagEditMultiValueViewController.h"
#include "uikit/NavigationItem.h"

using namespace editortest;
namespace t = ui::testing;

namespace {

// A key missing from the editor's dictionary reads as "<absent>", so a comparison fails with a
// readable value and end() is not dereferenced.
std::string tag(const ZeltoMediaTagEditViewController& e, const std::string& key) {
    auto it = e.tags()->find(key);
    return it == e.tags()->end() ? "<absent>" : it->second.asString();
}

std::string frameText(const ns::Value& dump, const std::string& id) {
    for (const auto& f : dump["frames"].asArray())
        if (f["id"].asString() == id) return f["text"].at(0).asString();
    return "<none>";
}

} // namespace

class TagEditorMulti : public EditorTest {
protected:
    void threeSongs() {
        // Songs a and b agree on artist, album and year. Song c differs in artist and album and
        // carries no year, which reads as 0, so each of these fields has exactly two values.
        index({{"a.mp3", tags("A", "Duo", "First", "2001")},
               {"b.mp3", tags("B", "Duo", "First", "2001")},
               {"c.mp3", tags("C", "Solo", "Second")}});
        a = item("a.mp3");
        b = item("b.mp3");
        c = item("c.mp3");
        ASSERT_TRUE(a && b && c);
    }
    ns::Ref<ZeltoMediaItem> a, b, c;
};

TEST_F(TagEditorMulti, DisagreeingFieldsHoldTheMarkerAndShowTheSeveralPlaceholders) {
    TROVANE_REQUIRE_FFMPEG();
    threeSongs();
    open({a, b, c});
    // The marker is stored in the dictionary in place of a value, while the field itself stays
    // empty and shows its placeholder.
    EXPECT_EQ(tag(*editor, "singer"), ZeltoMediaMultipleValuesMarker);
    EXPECT_EQ(tag(*editor, "album"), ZeltoMediaMultipleValuesMarker);
    EXPECT_EQ(tag(*editor, "year"), ZeltoMediaMultipleValuesMarker); // 2001 and 0
    EXPECT_EQ(editor->navigationItem()->title(), "Multi Edit");
    EXPECT_EQ(editor->tableView()->numberOfSections(), 1);
    EXPECT_EQ(editor->tableView()->numberOfRowsInSection(0), 4);
    auto artist = field("Artist");
    ASSERT_TRUE(artist);
    EXPECT_EQ(artist->text(), "");
    EXPECT_EQ(artist->placeholder(), "Several artists");
    EXPECT_FALSE(artist->isUserInteractionEnabled());
    EXPECT_EQ(field("Album")->placeholder(), "Several albums");
    // No Previous and Next while several objects are edited.
    EXPECT_FALSE(t::isVisibleOnScreen(*editor->nextButton()));
}

TEST_F(TagEditorMulti, ChoosingAFoundValueAndSavingKeepsEachItemsOtherFields) {
    TROVANE_REQUIRE_FFMPEG();
    threeSongs();
    open({a, b, c});
    ASSERT_TRUE(t::tapRow("Artist"));
    t::settle();
    auto chooser = std::dynamic_pointer_cast<ZeltoMediaTagEditMultiValueViewController>(t::visibleViewController());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->existingValues(), (std::vector<std::string>{"Duo", "Solo"}));
    ASSERT_TRUE(t::tapRow("Solo"));
    ASSERT_TRUE(t::back());
    t::settle();
    // The choice reaches the editor's dictionary when the chooser is left, so it is read after the
    // way back has settled.
    EXPECT_EQ(tag(*editor, "singer"), "Solo");
    EXPECT_TRUE(editor->someThingWasModified());
    ASSERT_TRUE(t::tap("Done"));
    // Saving may outlast the tap, so the run loop turns until the editor has closed; the library
    // is looked at after that.
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 10));
    EXPECT_TRUE(owner->lastModified);
    for (auto& i : {a, b, c}) EXPECT_EQ(i->singer()->title(), "Solo");
    // Albums and years stayed each item's own.
    EXPECT_EQ(a->album()->title(), "First");
    EXPECT_EQ(a->album()->year(), 2001u);
    EXPECT_EQ(c->album()->title(), "Second");
    // Several objects never write their files.
    EXPECT_EQ(frameText(tagfixtures::mutagenDump(a->path()), "TPE1"), "Duo");
}

TEST_F(TagEditorMulti, TheChooserAppliesItsChoiceWhenLeft) {
    // The cases share this dictionary. Each writes its start value, lets the chooser work on the
    // same object, and reads the result back from it.
    auto values = std::make_shared<ns::Value::Dictionary>();
    struct Case {
        const char* name;
        ns::Value start;
        std::function<void(ZeltoMediaTagEditMultiValueViewController&)> act;
        ns::Value expected;
        bool modified;
    };
    // Builds a tap for a case. The inner lambda copies section and row, since it runs after this
    // call has returned. Section 1 lists the found values in the order given below, so (1, 1) is
    // "Solo"; section 2 holds the blank choice.
    auto tapRow = [](int section, int row) {
        return [=](ZeltoMediaTagEditMultiValueViewController& c) {
            c.didSelectRowAtIndexPath(*c.tableView(), ns::IndexPath::indexPathForRow(row, section));
        };
    };
    std::vector<Case> cases = {
        {"straight back", ZeltoMediaMultipleValuesMarker, [](auto&) {}, ZeltoMediaMultipleValuesMarker, false},
        {"found value", ZeltoMediaMultipleValuesMarker, tapRow(1, 1), "Solo", true},
        {"the value it holds", "Solo", tapRow(1, 1), "Solo", false},
        {"found value tapped twice", ZeltoMediaMultipleValuesMarker,
         [&](auto& c) {
             // The first tap picks "Duo" and the second takes it back, so the marker stays and
             // nothing counts as modified.
             tapRow(1, 0)(c);
             tapRow(1, 0)(c);
         },
         ZeltoMediaMultipleValuesMarker, false},
        {"set blank", "Duo", tapRow(2, 0), "", true},
        {"set blank twice", "Duo",
         [&](auto& c) {
             // Taking the blank back restores the start value "Duo", not the marker.
             tapRow(2, 0)(c);
             tapRow(2, 0)(c);
         },
         "Duo", false},
    };
    struct Closer : ns::Object, ZeltoMediaTagEditMultiValueViewControllerDelegate {
        int closed = 0;
        void multipleValueControllerDidClose(ZeltoMediaTagEditMultiValueViewController&) override { ++closed; }
    };
    for (auto& c : cases) {
        auto closer = ns::make<Closer>();
        (*values)["singer"] = c.start;
        // Declared outside the block because the test lets go of the chooser at its end; the
        // dictionary and the closing count are checked after that.
        bool modified;
        {
            auto chooser = ns::make<ZeltoMediaTagEditMultiValueViewController>();
            chooser->setKey("singer");
            chooser->setValues(values);
            chooser->setExistingValues({"Duo", "Solo"});
            chooser->setDelegate(closer);
            chooser->view();
            chooser->viewDidLoad();
            c.act(*chooser);
            chooser->actionDone();
            modified = chooser->somethingWasModified();
        }
        EXPECT_EQ((*values)["singer"], c.expected) << c.name;
        EXPECT_EQ(modified, c.modified) << c.name;
        EXPECT_EQ(closer->closed, 1) << c.name;
    }
}

TEST_F(TagEditorMulti, ACustomValueTypedInTheChooserIsTrimmedAndWins) {
    TROVANE_REQUIRE_FFMPEG();
    threeSongs();
    open({a, b, c});
    ASSERT_TRUE(t::tapRow("Album"));
    t::settle();
    auto chooser = std::dynamic_pointer_cast<ZeltoMediaTagEditMultiValueViewController>(t::visibleViewController());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->existingValues(), (std::vector<std::string>{"First", "Second"}));
    auto cell = chooser->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(cell);
    // The text field is reached through its view tag, 111, in the first cell; changing the tag or
    // the cell's place breaks this lookup.
    auto custom = std::dynamic_pointer_cast<ui::TextField>(cell->contentView()->viewWithTag(111));
    ASSERT_TRUE(custom);
    ASSERT_TRUE(t::type(custom, "  Best Of  "));
    // The library's album titles come as suggestions.
    ASSERT_TRUE(chooser->autocompletionTableView());
    ASSERT_TRUE(t::tapRow("First")); // a found value, while the custom field is edited
    ASSERT_TRUE(t::back());
    t::settle();
    // The typed text wins over the row tapped after it. It loses the outer spaces and keeps the
    // one between the words.
    EXPECT_EQ(tag(*editor, "album"), "Best Of");
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 10));
    for (auto& i : {a, b, c}) EXPECT_EQ(i->album()->title(), "Best Of");
    // The shared title does not merge the years: a keeps 2001 and c keeps 0, so "Best Of" exists
    // here as two album objects.
    EXPECT_EQ(a->album()->year(), 2001u);
    EXPECT_EQ(c->album()->year(), 0u);
}

TEST_F(TagEditorMulti, ASingleAlbumWithTwoPerformersOffersTheChooserForItsArtistRow) {
    TROVANE_REQUIRE_FFMPEG();
    support::media::Tags t1 = tags("A", "One", "Shared"), t2 = tags("B", "Two", "Shared");
    t1.albumArtist = t2.albumArtist = "Various";
    index({{"a.mp3", t1}, {"b.mp3", t2}});
    auto album = item("a.mp3")->album();
    // The performers differ but album title and album artist agree, so both songs must land in one
    // album object, the one edited below.
    ASSERT_EQ(album, item("b.mp3")->album());
    open({album});
    // Two keys are at work: "singer" is the performer of the songs, which disagrees, and "artist"
    // is the album artist, which does not.
    EXPECT_EQ(tag(*editor, "singer"), ZeltoMediaMultipleValuesMarker);
    EXPECT_EQ(tag(*editor, "artist"), "Various");
    EXPECT_EQ(editor->tableView()->numberOfSections(), 2);
    auto artist = field("Artist");
    ASSERT_TRUE(artist);
    EXPECT_EQ(artist->placeholder(), "Several artists");
    EXPECT_FALSE(artist->isUserInteractionEnabled());
    retype("Year", "1987");
    retype("Album", "Renamed");
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 10));
    auto a = item("a.mp3"), b = item("b.mp3");
    EXPECT_EQ(a->album()->title(), "Renamed");
    EXPECT_EQ(a->album()->year(), 1987u);
    // The artist row was left alone, so its marker must not be saved as a name; each song keeps
    // its own performer.
    EXPECT_EQ(a->singer()->title(), "One");
    EXPECT_EQ(b->singer()->title(), "Two");
}

TEST_F(TagEditorMulti, ReloadAfterTheEditedItemWasDeletedLoadsTheNextOrCloses) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("A", "X")}, {"b.mp3", tags("B", "X")}});
    auto a = item("a.mp3"), b = item("b.mp3");
    open({a}, {a, b});
    a->remove(true);
    // The owner's list is updated before the reload, so that b is what remains to load once a is
    // gone.
    owner->objects = {b};
    editor->reload();
    t::settle();
    EXPECT_EQ(editor->currentItem(), b);
    b->remove(true);
    owner->objects.clear();
    // With an empty list there is nothing left to load, and the editor closes by itself, telling
    // its owner once.
    editor->reload();
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    EXPECT_EQ(owner->closed, 1);
}
