#pragma once
// Walks a folder tree (the platform's NSDirectoryEnumerator): relative paths,
// parents before children, each folder's entries sorted; links are not entered.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ns {

class DirectoryEnumerator : public Object {
public:
    explicit DirectoryEnumerator(std::string root);

    // The next path relative to the root; nullopt at the end.
    std::optional<std::string> nextObject();
    // Do not descend into the folder nextObject() returned last.
    void skipDescendents();
    // Depth of the last returned path (1 for the root's own entries).
    std::size_t level() const { return lastLevel_; }
    // Attributes of the last returned item (as FileManager::attributesOfItemAtPath).
    Value fileAttributes() const;
    // Every remaining path.
    std::vector<std::string> allObjects();

    // The names in folder, sorted, without "." and ".."; nullopt (errno says
    // why) when it cannot be opened.
    static std::optional<std::vector<std::string>> entriesOfFolder(const std::string& folder);

private:
    struct Frame {
        std::string relative;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::string root_;
    std::vector<Frame> stack_;
    std::string last_;
    bool lastIsDirectory_ = false;
    bool skip_ = false;
    std::size_t lastLevel_ = 0;
};

} // namespace ns
