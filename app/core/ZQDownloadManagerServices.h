#pragma once
// What the shell and its widgets need of the download manager, which lives in a
// subsystem above this one: the number of active downloads and the restore and
// freeze of the download list. The download manager installs its adapter at
// start-up; until then there are no downloads and the calls do nothing.
#include "foundation/Object.h"

class ZQDownloadManagerServices : public ns::Object {
public:
    // The installed services, or the empty ones.
    static ns::Ref<ZQDownloadManagerServices> shared();
    static void setShared(ns::Ref<ZQDownloadManagerServices> services);

    // Downloads whose status is active.
    virtual int activeCount() { return 0; }
    // Rebuilds an empty list from the saved state files and runs the queue.
    virtual void restore() {}
    // Stops every download and empties the list; the state files stay.
    virtual void freeze() {}
};
