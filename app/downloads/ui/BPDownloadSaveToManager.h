#pragma once
// The state the "Save to..." dialog shares with its folder screens: the name, the
// URL or URLs, and the destination folder (container-relative), which survives
// from dialog to dialog and across launches.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"

inline constexpr const char* DOWNLOAD_SAVE_TO_FOLDER = "DOWNLOAD_SAVE_TO_FOLDER";
inline constexpr const char* DOWNLOAD_SAVE_TO_NEWFOLDER = "DOWNLOAD_SAVE_TO_NEWFOLDER";

class BPDownloadSaveToManager : public ns::Object {
public:
    BPDownloadSaveToManager() { loadFolderFromDefaults(); }
    static ns::Ref<BPDownloadSaveToManager> instance();

    void loadFolderFromDefaults();
    void saveFolderToDefaults();

    const std::string& folderToSave() const { return folderToSave_; }
    void setFolderToSave(std::string f) { folderToSave_ = std::move(f); }
    const std::optional<std::string>& fileName() const { return fileName_; }
    void setFileName(std::optional<std::string> n) { fileName_ = std::move(n); }
    const std::optional<std::string>& fileOriginalExtension() const { return fileOriginalExtension_; }
    void setFileOriginalExtension(std::optional<std::string> e) { fileOriginalExtension_ = std::move(e); }
    const std::optional<std::string>& URL() const { return URL_; }
    void setURL(std::optional<std::string> u) { URL_ = std::move(u); }
    const std::optional<std::vector<std::string>>& URLs() const { return URLs_; }
    void setURLs(std::optional<std::vector<std::string>> u) { URLs_ = std::move(u); }

    // The Documents folder, container-relative.
    static std::string documentsRelativePath();
    // Queues what the manager holds into its folder: one download under typedName
    // (nullopt with a message when the name is refused), or one per URL. False
    // when nothing may be queued and the dialog must stay.
    // wholeNameOnly: only a name that is empty as a whole is refused.
    bool queue(const std::string& typedName, bool wholeNameOnly);
    // The saved name of a single download: trimmed, the proposed extension
    // appended unless it is already there (in any case), one safe path component.
    // Nullopt when the name is empty (wholeNameOnly: empty as a whole, else
    // empty once its extension is taken away).
    std::optional<std::string> savedName(const std::string& typedName, bool wholeNameOnly) const;

private:
    static void showNotAWebAddress();
    std::string folderToSave_;
    std::optional<std::string> fileName_;
    std::optional<std::string> fileOriginalExtension_;
    std::optional<std::string> URL_;
    std::optional<std::vector<std::string>> URLs_;
};

// The new-folder screen's state: the typed name and the parent folder.
class BPDownloadSaveToNewFolderManager : public ns::Object {
public:
    BPDownloadSaveToNewFolderManager() { loadFolderFromDefaults(); }
    static ns::Ref<BPDownloadSaveToNewFolderManager> instance();

    void loadFolderFromDefaults();
    void saveFolderToDefaults();

    const std::string& folderName() const { return folderName_; }
    void setFolderName(std::string n) { folderName_ = std::move(n); }
    const std::string& folderToSave() const { return folderToSave_; }
    void setFolderToSave(std::string f) { folderToSave_ = std::move(f); }

private:
    std::string folderName_;
    std::string folderToSave_;
};
