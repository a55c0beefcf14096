// The editor's small views and formatters.
#include <gtest/gtest.h>

#include "tageditor/NSNumber+ZeltoMediaUtils.h"
#include "tageditor/ZeltoMediaTagEditValueTableViewCell.h"
#include "foundation/Notification.h"

TEST(TagEditorFormatters, DurationAndSizeTexts) {
    // Fractions are cut off, not rounded, so 59.99 stays at 00:59. Minutes do not roll over into
    // hours: 6000 seconds is 100:00. A negative duration shows as zero.
    struct {
        double seconds;
        const char* text;
    } durations[] = {{0, "00:00"}, {59.99, "00:59"}, {61, "01:01"}, {3600, "60:00"}, {6000, "100:00"}, {-5, "00:00"}};
    for (auto& c : durations) EXPECT_EQ(ZeltoMediaNumberUtils::trackDurationString(c.seconds), c.text) << c.seconds;
    // Units change at exact powers of 1024, before rounding: 1048575 bytes is 1023.999 KB, which
    // prints as 1024.00 KB and not as 1.00 MB. MB is the largest unit here, so 5368709120 bytes
    // gives 5120.00 MB.
    struct {
        std::uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0"},
                 {1023, "1023"},
                 {1024, "1.00 KB"},
                 {1048575, "1024.00 KB"},
                 {1048576, "1.00 MB"},
                 {1073741824, "1024.00 MB"},
                 {5368709120ull, "5120.00 MB"}};
    for (auto& c : sizes) EXPECT_EQ(ZeltoMediaNumberUtils::trackFileSizeString(c.bytes), c.text) << c.bytes;
}

TEST(TagEditorValueCell, TheLimitRefusesAWholeChangeThatWouldExceedIt) {
    auto cell = ZeltoMediaTagEditValueTableViewCell::create(ui::TableViewCellStyle::Value2, "c");
    auto& f = *cell->textField();
    f.setText("199");
    EXPECT_TRUE(cell->shouldChangeCharactersInRange(f, {3, 0}, "9")); // no limit yet
    cell->setCharactersLimit(4);
    // The check works on the length after the change: 3 - 0 + 1 = 4 just fits the limit.
    EXPECT_TRUE(cell->shouldChangeCharactersInRange(f, {3, 0}, "9"));
    f.setText("1999");
    EXPECT_FALSE(cell->shouldChangeCharactersInRange(f, {4, 0}, "9"));
    // Replacing counts the removed character, 4 - 1 + 1 = 4, so a full field can still be
    // corrected.
    EXPECT_TRUE(cell->shouldChangeCharactersInRange(f, {1, 1}, "8")); // replacing one character
    f.setText("");
    // Ten characters into an empty field are refused as a whole and not cut down to the first
    // four.
    EXPECT_FALSE(cell->shouldChangeCharactersInRange(f, {0, 0}, "0123456789"));
    // Number entry also turns off pasting, which could bring in text that the number pad cannot
    // type. Switching it off restores both.
    cell->setEnterNumbers(true);
    EXPECT_EQ(f.keyboardType(), ui::KeyboardType::NumberPad);
    EXPECT_FALSE(f.canPerformAction("paste:"));
    cell->setEnterNumbers(false);
    EXPECT_EQ(f.keyboardType(), ui::KeyboardType::Default);
    EXPECT_TRUE(f.canPerformAction("paste:"));
}

TEST(TagEditorValueCell, ATemporaryPlaceholderShowsOnlyWhileEditing) {
    auto f = ns::make<UITextFieldTempPlaceholder>();
    f->setTempPlaceHolderMode(true);
    f->setPlaceholder("Several artists");
    EXPECT_EQ(f->displayedPlaceholder(), "");
    // The stored placeholder stays readable while hidden, so a caller needs displayedPlaceholder()
    // to learn what the user sees.
    EXPECT_EQ(f->placeholder(), "Several artists");
    auto& center = ns::NotificationCenter::defaultCenter();
    // Posting the notification with the field as its object stands for real editing, so no window
    // or keyboard focus is needed.
    center.post(ui::TextFieldTextDidBeginEditingNotification, ns::Value(ns::Ref<ns::Object>(f)));
    EXPECT_EQ(f->displayedPlaceholder(), "Several artists");
    center.post(ui::TextFieldTextDidEndEditingNotification, ns::Value(ns::Ref<ns::Object>(f)));
    EXPECT_EQ(f->displayedPlaceholder(), "");
    // Outside temporary mode it shows at once, and is gone after an edit until set again.
    f->setTempPlaceHolderMode(false);
    EXPECT_EQ(f->displayedPlaceholder(), "Several artists");
    // One begin and end pair is enough to drop the placeholder in this mode, even though no text
    // was typed.
    center.post(ui::TextFieldTextDidBeginEditingNotification, ns::Value(ns::Ref<ns::Object>(f)));
    center.post(ui::TextFieldTextDidEndEditingNotification, ns::Value(ns::Ref<ns::Object>(f)));
    EXPECT_EQ(f->displayedPlaceholder(), "");
}
