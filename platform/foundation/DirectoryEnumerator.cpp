#include "foundation/DirectoryEnumerator.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/FileManager.h"

namespace ns {
namespace {

std::vector<std::string> namesIn(const std::string& dir) {
    return DirectoryEnumerator::entriesOfFolder(dir).value_or(std::vector<std::string>());
}

} // namespace

std::optional<std::vector<std::string>> DirectoryEnumerator::entriesOfFolder(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

DirectoryEnumerator::DirectoryEnumerator(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    stack_.push_back(Frame{"", namesIn(root_)});
}

std::optional<std::string> DirectoryEnumerator::nextObject() {
    // Descend lazily, so skipDescendents() after a folder keeps it closed.
    if (lastIsDirectory_ && !skip_) stack_.push_back(Frame{last_, namesIn(root_ + "/" + last_)});
    lastIsDirectory_ = false;
    skip_ = false;
    while (!stack_.empty()) {
        Frame& top = stack_.back();
        if (top.next >= top.names.size()) {
            stack_.pop_back();
            continue;
        }
        const std::string& name = top.names[top.next++];
        last_ = top.relative.empty() ? name : top.relative + "/" + name;
        lastLevel_ = stack_.size();
        struct stat st {};
        lastIsDirectory_ = ::lstat((root_ + "/" + last_).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return last_;
    }
    last_.clear();
    return std::nullopt;
}

void DirectoryEnumerator::skipDescendents() { skip_ = true; }

Value DirectoryEnumerator::fileAttributes() const {
    if (last_.empty()) return Value();
    return FileManager::defaultManager().attributesOfItemAtPath(root_ + "/" + last_);
}

std::vector<std::string> DirectoryEnumerator::allObjects() {
    std::vector<std::string> out;
    while (auto next = nextObject()) out.push_back(std::move(*next));
    return out;
}

} // namespace ns
