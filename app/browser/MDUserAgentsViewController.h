#pragma once
// The user-agent chooser of the browser settings: one row per agent, the chosen
// one checked. "Custom" opens the editor of its text; any other choice is
// announced at once.
#include "uikit/TableViewController.h"

class MDUserAgentsViewController : public ui::TableViewController {
public:
    MDUserAgentsViewController();
    // Lets the browser settings pane open the chooser by its class name.
    static void registerScreen();

    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
};
