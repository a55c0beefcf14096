#pragma once
// Queued by the first library update of a process, ahead of its item operations.
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"

class ZeltoMediaEngineUpdateSmartPlaylistsOperation : public ZeltoMediaEngineBaseOperation {
public:
    using ZeltoMediaEngineBaseOperation::ZeltoMediaEngineBaseOperation;

protected:
    void perform() override;
};
