#pragma once
// The product's folder screen: the same as MDFolderViewController with the
// product's file menu.
#include "files/MDFolderViewController.h"

class ZQFileManagerViewControllerNuvalk : public MDFolderViewController {
public:
    using MDFolderViewController::MDFolderViewController;
    ns::Ref<MDFolderViewController> makeSameKind() const override;
    ns::Ref<FileMenu> createFileMenu(const std::string& path) override;
};
