#pragma once
// The editor of the custom user agent's text; ending the edit stores the text
// and announces it.
#include "browser/ZQCustomUserAgentCell.h"
#include "uikit/TableViewController.h"

class ZQCustomUserAgentViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    ZQCustomUserAgentViewController();

    // The end-of-editing action of the row's field: nothing unless the row is on screen.
    void editDidEnd();
    void donePressed();

    void viewDidLoad() override;

    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
};
