#pragma once
// FFmpeg's libraries are opened on the first call of any of their functions,
// not at the program's start: the tree calls stubs of the same names
// (FFmpegStubs.cpp) that open them and forward to the real functions. Where
// they cannot be opened, every stub fails as FFmpeg itself does on bad input
// (a null object, a negative error code) and the reason is logged once.
// A call that does not link (an FFmpeg function without a stub): add the header
// that declares it to FFmpegHeadersPrivate.h and run platform/ffmpeg/generate-stubs.
#include <string>

namespace ffmpeg {

// Opens the libraries if that has not been tried yet; false, with the
// reason, when they cannot be opened. Safe from any thread.
bool load(std::string* why = nullptr);

} // namespace ffmpeg
