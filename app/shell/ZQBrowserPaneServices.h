#pragma once
// Fills the browser panes' slots with the browser, its history store and the
// tab switcher.
void ZQInstallBrowserPaneServices();
