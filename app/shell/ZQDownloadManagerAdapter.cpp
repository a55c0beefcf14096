#include "shell/ZQDownloadManagerAdapter.h"

#include "downloads/logic/BPDownloadManager.h"

int ZQDownloadManagerAdapter::activeCount() { return BPDownloadManager::instance()->activeCount(); }

void ZQDownloadManagerAdapter::restore() { BPDownloadManager::instance()->restore(); }

void ZQDownloadManagerAdapter::freeze() { BPDownloadManager::instance()->freeze(); }
