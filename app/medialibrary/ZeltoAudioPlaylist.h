#pragma once
// The playlist of an older version, kept as a keyed archive (class name
// "ZeltoAudioPlaylist", keys "title" and "files") in a file per playlist. Read
// once into the library by the old-playlist import; never written by the system.
#include <string>
#include <vector>

#include "foundation/Coding.h"
#include "foundation/Object.h"

class ZeltoAudioPlaylist : public ns::Object, public ns::Coding {
public:
    static constexpr const char* kClassName = "ZeltoAudioPlaylist";
    static void registerClass();

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    // After reading: the absolute paths of the files that exist, in order.
    const std::vector<std::string>& files() const { return files_; }
    void setFiles(std::vector<std::string> f) { files_ = std::move(f); }

    // Writes the fields as they are (fixtures of the old format).
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

    // A recorded path in the current container, or empty. base is the container folder.
    static std::string resolvePath(const std::string& recorded, const std::string& base);

private:
    std::string title_;
    std::vector<std::string> files_;
};
