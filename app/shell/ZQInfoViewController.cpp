#include "shell/ZQInfoViewController.h"

#include "foundation/Localized.h"
#include "uikit/TabBarItem.h"

void ZQInfoViewController::awakeFromNib() { tabBarItem()->setTitle(ns::localized("Info", "Trovane")); }
