#pragma once
// A download of several parts fetched one after another, each into a temp file
// of its own, under one save name and one destination folder. The parts are
// dictionaries {"URL", "fileName", "tmpFilePath"} (the temp path absolute in
// memory, container-relative in the state file); a part may also carry
// "byteRangeOffset" and "byteRangeLength" when only a slice of its URL is wanted,
// and "written" when the download wrote it itself (nothing to fetch).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPPartWriter.h"

class BPMultipleDownload : public BPDownload {
public:
    ~BPMultipleDownload() override;
    // Lists of equal length, not empty; an absolute folder.
    void initWithURLs(const std::vector<std::string>& urls, const std::vector<std::string>& fileNames,
                      const std::string& saveDirectory, const std::string& saveFileName);
    bool restoreState(const std::string& path) override;

    void start() override;
    void stop() override;
    void freeze() override;
    void forceRestart() override;
    // Nothing happens when the status does not change.
    void changeStatus(BPDownloadStatus status, const std::optional<ns::Error>& error = std::nullopt) override;
    ns::Value currentState() const override;
    void deleteTemporaryFiles() const override;
    // "name (i/n)" while fetching parts, else the save name.
    std::string fileName() const override;
    const char* kind() const override { return "BPMultipleDownload"; }

    // The path itself when free, else "path (n)" for the first free n.
    static std::string uniqueFolderPath(const std::string& path);

    const ns::Value::Array& downloads() const { return downloads_; }
    std::int32_t index() const { return index_; }
    const std::string& saveFileName() const { return saveFileName_; }

    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection, const ns::Ref<ns::URLResponse>& response) override;
    void didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) override;
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;

protected:
    // A waiting download at its first part with nothing fetched, its folders made and
    // a free state file reserved under the save name; the state is not written yet.
    void beginNew(const std::string& saveDirectory, const std::string& saveFileName);
    // Reads the state without starting anything; false for an unusable file.
    // Parts may lie right in the work folder or in partsFolder (when given).
    bool readState(const ns::Value& state, const std::string& path, const std::string& partsFolder = "");
    // Fetches the part at index_.
    void startPart();
    // Whether a part resumes with a range request (HLS segments start at byte 0,
    // and their files are made as they are fetched).
    virtual bool resumesParts() const { return true; }
    // Whether the parts list is kept beside the state file (written once) instead
    // of in it, so that the state file stays small.
    virtual bool partsInSideFile() const { return false; }
    // A short list is written after every part; a long one every kPartsPerStateWrite
    // parts (each write replaces a file, which costs the disk more than the bytes).
    bool stateIsSmall() const { return downloads_.size() <= std::size_t(kPartsPerStateWrite) * 2; }
    // Parts fetched between two writes of the state.
    virtual std::int32_t partsPerStateWrite() const { return stateIsSmall() ? 1 : kPartsPerStateWrite; }
    // Parts in the state (container-relative temp paths); readParts the reverse.
    ns::Value::Array storedParts() const;
    bool readParts(const ns::Value& parts, const std::string& extraFolder);
    static constexpr std::int32_t kPartsPerStateWrite = 64;
    // Whether each response rewrites the state file.
    virtual bool savesStateAtEachResponse() const { return true; }
    // A new empty temp file in folder (the unfinished folder, which exists) for a part's name.
    static std::string newPartTempFile(const std::string& fileName, const std::string& folder);
    void deletePartFiles() const;
    // Writes the state after moving to the next part (not for every part of a long list).
    void saveStateAfterPart();

    void closeWriteFile() override;

    ns::Value::Array downloads_;
    std::int32_t index_ = 0;
    std::string saveFileName_;
    std::int32_t savedIndex_ = 0;
    // For a slice answered with the whole body: bytes to drop, then to keep.
    std::int64_t skipBytes_ = 0;
    std::int64_t keepBytes_ = -1;

private:
    // Waits for the part files written behind the transfer; a failure among them
    // ends the download as a failed write would have. True when one did.
    bool surfaceWriteFailure();
    // Parts that start again at byte 0 are written behind the transfer: the next
    // request goes out while the last part reaches the disk.
    std::unique_ptr<BPPartWriter> writer_;
};
