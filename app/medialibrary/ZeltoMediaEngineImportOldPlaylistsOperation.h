#pragma once
// Queued by the first library update of a process, after its item operations.
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"

class ZeltoMediaEngineImportOldPlaylistsOperation : public ZeltoMediaEngineBaseOperation {
public:
    using ZeltoMediaEngineBaseOperation::ZeltoMediaEngineBaseOperation;

protected:
    void perform() override;
};
