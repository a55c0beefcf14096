#pragma once
// An HLS download: the playlist is resolved to a media playlist, rewritten with
// numbered local names, and its segments (with the keys, initialisation sections
// and alternate renditions they need) are fetched as the parts of a multi-part
// download.
//
// The parts of one download live in a folder of their own in the work folder,
// each file made when its turn comes. A parts list of more than a few parts is
// written once beside the state file ("<state file>.parts"), so that the state
// file itself stays small; it is rewritten every few segments.
#include <optional>
#include <string>

#include "downloads/logic/BPM3U8Processor.h"
#include "downloads/logic/BPMultipleDownload.h"

class BPM3U8Download : public BPMultipleDownload, public BPM3U8ProcessorDelegate {
public:
    ~BPM3U8Download() override;

    void initWithM3U8URL(const std::string& url, const std::string& fileName, const std::string& saveDirectory);
    bool restoreState(const std::string& path) override;

    void start() override;
    void stop() override;
    void freeze() override;
    void forceRestart() override;
    ns::Value currentState() const override;
    void saveState() override;
    void deleteStateFile() const override;
    void deleteTemporaryFiles() const override;
    const char* kind() const override { return "BPM3U8Download"; }

    const std::optional<std::string>& m3u8Content() const { return m3u8Content_; }
    const ns::Ref<BPM3U8Processor>& m3u8Processor() const { return m3u8Processor_; }
    // The folder of this download's parts; empty until the playlist is resolved
    // (and for copies begun by older versions, whose parts lie in the work folder).
    const std::string& segmentFolder() const { return segmentFolder_; }
    // Where the parts list goes when it is too long for the state file.
    std::string partsFilePath() const { return restoreFilePath_ + ".parts"; }

    void m3u8ProcessorReady(BPM3U8Processor& processor, const ns::Value& userInfo) override;
    void m3u8ProcessorError(BPM3U8Processor& processor, const std::optional<ns::Error>& error) override;

protected:
    bool resumesParts() const override { return false; }
    bool savesStateAtEachResponse() const override { return false; }
    // Beyond a few parts the list goes beside the state, and the state is written
    // every few parts: rewriting the whole list after each part costs more than
    // the part itself.
    bool partsInSideFile() const override { return downloads_.size() > std::size_t(kInlineParts); }
    std::int32_t partsPerStateWrite() const override {
        return !partsInSideFile() ? 1 : stateIsSmall() ? kShortListPartsPerStateWrite : kPartsPerStateWrite;
    }
    static constexpr std::int32_t kInlineParts = 16;
    static constexpr std::int32_t kShortListPartsPerStateWrite = 8;

private:
    void dropProcessor();
    // The folder for the parts, made when missing; empty with the error when it cannot be.
    std::string makeSegmentFolder(ns::Error* error);

    std::optional<std::string> m3u8Content_;
    ns::Ref<BPM3U8Processor> m3u8Processor_;
    std::string segmentFolder_;
    // The parts file holds the current parts list.
    bool partsFileWritten_ = false;
};
