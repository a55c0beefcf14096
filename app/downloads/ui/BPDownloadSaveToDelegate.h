#pragma once
// What the opener of the "Save to..." dialog hears when it closes.
class BPDownloadSaveToDelegate {
public:
    virtual ~BPDownloadSaveToDelegate() = default;
    virtual void saveToControllerWillDismiss() {}
    virtual void saveToControllerDidDismiss() {}
    virtual void saveToControllerWillCancel() {}
    virtual void saveToControllerDidCancel() {}
};
