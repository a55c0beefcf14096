#include "files/ZQFileManagerViewControllerNuvalk.h"

#include "files/FileMenu.h"

ns::Ref<MDFolderViewController> ZQFileManagerViewControllerNuvalk::makeSameKind() const {
    return ns::make<ZQFileManagerViewControllerNuvalk>(nibName());
}

ns::Ref<FileMenu> ZQFileManagerViewControllerNuvalk::createFileMenu(const std::string& path) {
    auto menu = ns::make<ZQFileMenuNuvalk>(path);
    menu->start();
    return menu;
}
