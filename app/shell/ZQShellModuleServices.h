#pragma once
// The module services of the modules built so far: the real Downloads tab; the
// browser, files, playlists and settings tabs stay placeholders until their
// modules land.
#include "shell/ZQModuleServices.h"

class ZQShellModuleServices : public ZQModuleServices {
public:
    ns::Ref<ui::ViewController> downloadsRootViewController() override;

    // At launch, before any screen exists: the UI hooks, and these services and the
    // download queue's adapter unless a caller (a test) installed its own.
    static void install();
};
