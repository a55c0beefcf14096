#pragma once
// MP3 files with hand-made ID3 tags for the tag reader and writer tests, and
// the independent reader (mutagen) that checks what was written.
#include <taglib/id3v2frame.h>

#include <string>
#include <vector>

#include "foundation/Value.h"

namespace tagfixtures {

// An MP3 without any tag (made once per folder, then copied).
std::string plainMP3(const std::string& dir, const std::string& name);

// Writes frames (taken over) as an ID3v2 tag of the version (3 or 4) into an untagged copy.
std::string mp3WithFrames(const std::string& dir, const std::string& name, std::vector<TagLib::ID3v2::Frame*> frames,
                          int version = 3);

// Text frames; latin1Bytes are stored as they are under the Latin-1 encoding.
TagLib::ID3v2::Frame* latin1Frame(const char* id, const std::string& latin1Bytes);
TagLib::ID3v2::Frame* unicodeFrame(const char* id, const std::string& utf8, bool utf16 = true);
TagLib::ID3v2::Frame* picture(int type, const std::string& mime, const ns::Bytes& data);

// Windows-1251 bytes of a Cyrillic UTF-8 text.
std::string cp1251(const std::string& utf8);

// mutagen's view of the file: {"version": [2,4,0], "frames": [{"id": "TIT2", "encoding": 3, "text": [...]}, ...],
// "v1": {"title": hex, ...} or null}.
ns::Value mutagenDump(const std::string& path);

} // namespace tagfixtures
