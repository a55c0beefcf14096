// The suggestion list under a field, on its own and in the editor.
#include "EditorFixture.h"
#include "foundation/Notification.h"
#include "tageditor/ZeltoMediaAutocompletionTableView.h"

using namespace editortest;
namespace t = ui::testing;

namespace {

// Members initialise in declaration order, so vc exists before window shows it; the constructor
// body then adds the field to a view already on screen.
struct Holder {
    ns::Ref<ui::ViewController> vc = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> window = t::showWindow(vc);
    ns::Ref<ui::TextField> field;
    explicit Holder(ui::Float y) {
        field = ns::make<ui::TextField>(ui::Rect(20, y, 200, 30));
        vc->view()->addSubview(field);
        t::settle();
    }
    ns::Ref<ZeltoMediaAutocompletionTableView> attach(const std::vector<std::string>& s, bool caseSensitive = false) {
        auto a = ZeltoMediaAutocompletionTableView::initWithTextField(
            field, vc->view(), ns::Value::dict({{ACOCaseSensitive, caseSensitive}}));
        a->setSuggestionsDictionary(s);
        return a;
    }
};

} // namespace

TEST(Autocompletion, MatchesAnywhereIgnoringCaseAndSpacesInTheirOrder) {
    Holder h(100);
    auto list = h.attach({"Rainy Days", "Days Gone", "Sunrise"});
    auto table = list->internal();
    // An empty search matches every suggestion, so all three are offered.
    EXPECT_TRUE(table->substringIsInDictionary(""));
    EXPECT_EQ(table->suggestionOptions().size(), 3u);
    // The blanks around "days" are ignored and case does not count. "Rainy Days" comes first
    // because it was given first, although "Days Gone" begins with the word.
    EXPECT_TRUE(table->substringIsInDictionary("  days "));
    EXPECT_EQ(table->suggestionOptions(), (std::vector<std::string>{"Rainy Days", "Days Gone"}));
    EXPECT_FALSE(table->substringIsInDictionary("xyz"));
    EXPECT_EQ(table->suggestionOptions().size(), 2u); // kept from the last match
    auto sensitive = h.attach({"Rainy Days", "Days Gone", "Sunrise"}, true);
    EXPECT_FALSE(sensitive->internal()->substringIsInDictionary("days"));
}

TEST(Autocompletion, ShowsAtMostThreeRowsAndTheFieldDrivesOnlyTheNewestList) {
    Holder h(100);
    auto list = h.attach({"a1", "a2", "b1", "a3", "a4", "b2"});
    auto table = list->internal();
    ASSERT_TRUE(t::tap(h.field));
    t::settle();
    EXPECT_FALSE(table->isHidden());
    EXPECT_FALSE(table->isUp()); // a field near the top gets its list below
    // Six suggestions match the empty text but only three rows show, which makes 40 points a row;
    // "b" then matches b1 and b2, hence 80.
    EXPECT_EQ(table->frame().height(), 120);
    ASSERT_TRUE(t::type("b"));
    EXPECT_EQ(table->frame().height(), 80);
    // The field now reads "bzz", which nothing contains, so the table and its wrapper both hide.
    // Deleting two characters leaves "b" and the matches return.
    ASSERT_TRUE(t::type("zz"));
    EXPECT_TRUE(table->isHidden());
    EXPECT_TRUE(list->isHidden());
    ASSERT_TRUE(t::deleteBackward(2));
    EXPECT_FALSE(table->isHidden());
    auto second = h.attach({"only"});
    // The text becomes "bx", which neither list contains. Had the first list still followed the
    // field it would have hidden, so its staying visible shows that only the second one reacts.
    ASSERT_TRUE(t::type("x"));
    EXPECT_FALSE(table->isHidden()); // the first list no longer follows the field
    EXPECT_TRUE(second->internal()->isHidden());
}

TEST(Autocompletion, ATappedSuggestionReplacesTheTextAndTellsObservers) {
    Holder h(400);
    auto list = h.attach({"Rainy Days", "Days Gone"});
    ASSERT_TRUE(t::tap(h.field));
    ASSERT_TRUE(t::type("gone"));
    t::settle();
    auto table = list->internal();
    EXPECT_TRUE(table->isUp()); // room above the field
    int changes = 0;
    // Registered after the typing, so only changes made by the tap are counted. The block holds a
    // reference to the local counter, which is why the token is removed before the test ends.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(ui::TextFieldTextDidChangeNotification,
                                                                     ns::Value(h.field),
                                                                     [&](const ns::Notification&) { ++changes; });
    // "gone" leaves a single match, so row 0 is "Days Gone" even though it was given second.
    ASSERT_TRUE(t::tapRow(table, ns::IndexPath::indexPathForRow(0, 0)));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(h.field->text(), "Days Gone");
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(table->isHidden());
}

class EditorSuggestions : public EditorTest {};

TEST_F(EditorSuggestions, TheArtistFieldSuggestsTheLibrarysNamesAndATapStoresOne) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("A", "Zed", "One")}, {"b.mp3", tags("B", "alpha", "Two")}});
    auto a = item("a.mp3");
    open({a});
    auto f = field("Artist");
    ASSERT_TRUE(f);
    ASSERT_TRUE(t::tap(f));
    t::settle();
    auto list = editor->autocompletionTableView();
    ASSERT_TRUE(list);
    // The names are sorted without regard to case: a plain byte order would put "Zed" before
    // "alpha".
    EXPECT_EQ(list->suggestionsDictionary(), (std::vector<std::string>{"alpha", "Zed"}));
    // Three deletions clear "Zed", the artist that a.mp3 was indexed with, so that "alp" alone is
    // matched.
    t::deleteBackward(3);
    ASSERT_TRUE(t::type("alp"));
    ASSERT_TRUE(t::tapRow(list->internal(), ns::IndexPath::indexPathForRow(0, 0)));
    // The artist is kept under the key "singer", and the tap stores it there before the field
    // gives up focus.
    EXPECT_EQ(editor->tags()->at("singer").asString(), "alpha");
    f->resignFirstResponder();
    t::settle();
    EXPECT_FALSE(editor->autocompletionTableView());
}
