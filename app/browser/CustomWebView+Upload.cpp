// Web-form uploads: a file input of the page opens the file picker over the
// screen on top, and the file chosen there goes into the input.
#include "browser/CustomWebView.h"
#include "core/BPUtils.h"

bool CustomWebView::runFileChooser(ui::WebView&, bool, ui::WebFileChooserAnswer answer) {
    auto presenter = BPUtils::presentedViewController();
    if (!presenter) return false;
    // A chooser that was left open gets nothing.
    fileChooserAnswer_ = std::move(answer);
    FAFilePickerViewController::showWithPath(BPUtils::documentsFolder(), presenter,
                                             ns::Weak<FAFilePickerViewControllerDelegate>(self<CustomWebView>()));
    return true;
}

void CustomWebView::FADidSelectFileAtPath(const std::string& path) {
    auto answer = std::move(fileChooserAnswer_);
    fileChooserAnswer_ = nullptr;
    if (answer) answer({path});
}
