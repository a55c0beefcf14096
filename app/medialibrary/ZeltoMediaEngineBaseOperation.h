#pragma once
// One small step of the media library's long work, run on the main run loop by
// the engine's queue (never by an operation queue). It counts itself in the
// engine from creation to destruction; the first live operation starts a run
// (progress display, touches off, device kept awake) and the last one ends it.
//
// A subclass does its work in perform(), which is skipped once the operation is
// cancelled; main() then hands the run on to the next operation.
#include <string>

#include "foundation/Operation.h"

class ZeltoMediaEngine;

class ZeltoMediaEngineBaseOperation : public ns::Operation {
public:
    // tagWriting: the operation writes an item's tags into its file.
    explicit ZeltoMediaEngineBaseOperation(const ns::Ref<ZeltoMediaEngine>& engine, bool tagWriting = false);
    ~ZeltoMediaEngineBaseOperation() override;

    void main() override;
    // Hands the run on to the next queued operation (the end of every main).
    void postMain();
    // Forgets the engine, so that the destruction no longer counts.
    void doNotNotify() { engine_.reset(); }

    ns::Ref<ZeltoMediaEngine> engine() const { return engine_.lock(); }
    const std::string& updateID() const { return updateID_; }
    // Seconds of run loop after this operation; 0 is one pass.
    double runloopCycle() const { return runloopCycle_; }
    void setRunloopCycle(double s) { runloopCycle_ = s; }
    bool isTagWriting() const { return tagWriting_; }

protected:
    virtual void perform() {}

private:
    ns::Weak<ZeltoMediaEngine> engine_;
    std::string updateID_;
    double runloopCycle_ = 0;
    bool tagWriting_;
    bool counted_ = false;
};
