#pragma once
// The overlay put over the screen while a long file operation runs: a label, a
// progress bar and a spinner. Its owner sets the texts, the progress, the tag
// (which operation it stands for) and the delegate; the interface-file form
// tells the delegate of taps and long presses so that the owner can stop the work.
#include "foundation/Object.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/Label.h"
#include "uikit/ProgressView.h"
#include "uikit/View.h"

class ZQProgressActivityView;

class ZQProgressActivityViewDelegate {
public:
    virtual ~ZQProgressActivityViewDelegate() = default;
    virtual void progressActivityViewDidTap(ZQProgressActivityView&) {}
    virtual void progressActivityViewDidLongTap(ZQProgressActivityView&) {}
};

class ZQProgressActivityView : public ui::View {
public:
    static constexpr const char* kNibName = "ZQProgressActivityView";

    // Built in code: the three views, no recognizers.
    explicit ZQProgressActivityView(const ui::Rect& frame = ui::Rect());

    // The interface-file form: the same views plus a tap and a long-press recognizer.
    static ns::Ref<ZQProgressActivityView> loadFromNib(const ui::Rect& frame = ui::Rect());

    const ns::Ref<ui::ActivityIndicatorView>& activityIndicatorView() const { return activityIndicatorView_; }
    const ns::Ref<ui::Label>& textLabel() const { return textLabel_; }
    const ns::Ref<ui::ProgressView>& progressView() const { return progressView_; }
    ZQProgressActivityViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ZQProgressActivityViewDelegate>& d) { delegate_ = d; }

    void layoutSubviews() override;

private:
    void attachRecognizers();
    ns::Ref<ui::ActivityIndicatorView> activityIndicatorView_;
    ns::Ref<ui::Label> textLabel_;
    ns::Ref<ui::ProgressView> progressView_;
    ns::Weak<ZQProgressActivityViewDelegate> delegate_;
};
