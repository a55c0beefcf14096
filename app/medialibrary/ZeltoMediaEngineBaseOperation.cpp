#include "medialibrary/ZeltoMediaEngineBaseOperation.h"

#include "foundation/Assert.h"
#include "medialibrary/ZeltoMediaEngine.h"

ZeltoMediaEngineBaseOperation::ZeltoMediaEngineBaseOperation(const ns::Ref<ZeltoMediaEngine>& engine, bool tagWriting)
    : engine_(engine), tagWriting_(tagWriting) {
    if (!engine) return;
    updateID_ = engine->updateID();
    if (ns::isMainThread()) {
        counted_ = true;
        engine->increaseOpCounter(*this);
    }
}

ZeltoMediaEngineBaseOperation::~ZeltoMediaEngineBaseOperation() {
    if (!counted_ || !ns::isMainThread()) return;
    if (auto engine = engine_.lock()) engine->decreaseOpCounter(*this);
}

void ZeltoMediaEngineBaseOperation::main() {
    if (!isCancelled()) perform();
    postMain();
}

void ZeltoMediaEngineBaseOperation::postMain() {
    if (auto engine = engine_.lock()) engine->postMain(self<ZeltoMediaEngineBaseOperation>());
}
