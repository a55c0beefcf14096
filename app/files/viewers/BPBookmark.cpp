#include "files/viewers/BPBookmark.h"

void BPBookmark::registerClass() { cd::ManagedObject::registerSubclass<BPBookmark>("BPBookmark"); }
