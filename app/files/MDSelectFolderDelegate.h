#pragma once
// Told which folder the user chose in the move-to chooser.
#include "foundation/Object.h"

class ZeltoMediaFolder;

class MDSelectFolderDelegate {
public:
    virtual ~MDSelectFolderDelegate() = default;
    virtual void folderSelected(const ns::Ref<ZeltoMediaFolder>& folder) = 0;
};
