#pragma once
// A full-screen field for a bookmark's or folder's name or a bookmark's
// address, opened where the editor's own row cannot be edited (landscape). The
// text goes back to the delegate whenever the screen goes.
#include <optional>
#include <string>

#include "bookmarks/BookmarkEditorDelegates.h"
#include "bookmarks/TextCell.h"
#include "uikit/TableViewController.h"

class ChangeTitleViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    static ns::Ref<ChangeTitleViewController> initWithName(const std::optional<std::string>& name);
    static ns::Ref<ChangeTitleViewController> initWithUrl(const std::optional<std::string>& url);
    ChangeTitleViewController();

    void setDelegate(const ns::Weak<ChangeTitleViewControllerDelegate>& d) { delegate_ = d; }
    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& url() const { return url_; }
    const ns::Ref<TextCell>& cell();

    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    ns::Ref<TextCell> cell_;
    std::optional<std::string> name_, url_;
    ns::Weak<ChangeTitleViewControllerDelegate> delegate_;
};
