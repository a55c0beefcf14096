#pragma once
// What the folder chooser and the title editor hand back to the bookmark
// editors, on the next run-loop turn after they started to pop.
#include <string>

#include "foundation/Object.h"

class Folder;

class ParentFolderDelegate {
public:
    virtual ~ParentFolderDelegate() = default;
    virtual void newParentFolder(const ns::Ref<Folder>&) {}
};

class ChangeTitleViewControllerDelegate {
public:
    virtual ~ChangeTitleViewControllerDelegate() = default;
    virtual void newName(const std::string&) {}
    virtual void newUrl(const std::string&) {}
};
