#pragma once
// The download queue as the shell's lower layers see it (active count for the
// keep-awake request, restore at launch and on return, freeze on background
// expiry and during a library scan).
#include "core/ZQDownloadManagerServices.h"

class ZQDownloadManagerAdapter : public ZQDownloadManagerServices {
public:
    int activeCount() override;
    void restore() override;
    void freeze() override;
};
