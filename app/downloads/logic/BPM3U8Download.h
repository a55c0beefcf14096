#pragma once
// An HLS download: the playlist is resolved to a media playlist, rewritten with
// numbered local names, and its segments (with the keys and initialisation
// sections they need) are fetched as the parts of a multi-part download.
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
    ns::Value currentState() const override;
    const char* kind() const override { return "BPM3U8Download"; }

    const std::optional<std::string>& m3u8Content() const { return m3u8Content_; }
    const ns::Ref<BPM3U8Processor>& m3u8Processor() const { return m3u8Processor_; }

    void m3u8ProcessorReady(BPM3U8Processor& processor, const ns::Value& userInfo) override;
    void m3u8ProcessorError(BPM3U8Processor& processor, const std::optional<ns::Error>& error) override;

protected:
    bool resumesParts() const override { return false; }
    bool savesStateAtEachResponse() const override { return false; }

private:
    void dropProcessor();

    std::optional<std::string> m3u8Content_;
    ns::Ref<BPM3U8Processor> m3u8Processor_;
};
