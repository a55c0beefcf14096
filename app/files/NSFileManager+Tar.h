#pragma once
// The tar reader: unpacks a tar file (plain or compressed with any filter
// libarchive knows) below a folder. Only files and folders are made; links,
// devices and entries whose names leave the folder are passed over. A gzip file
// that holds no tar gives its one file. Any damage fails it, up to the checks at
// the very end of a compressed stream.
#include <cstdint>
#include <string>

#include "foundation/Error.h"

class TarReaderDelegate {
public:
    virtual ~TarReaderDelegate() = default;
    // The fraction of the tar file read so far.
    virtual void ExtractProgress(float fraction) { (void)fraction; }
};

// The error code of a job stopped because the data expands past the ratio limit.
inline constexpr std::int64_t TarTooFarErrorCode = 2;

// Creates every file and folder of the tar file at tarPath below path (made when
// missing); false with error set when the file is no tar file or is damaged.
bool createFilesAndDirectoriesAtPath(const std::string& path, const std::string& tarPath, ns::Error* error,
                                     TarReaderDelegate* delegate);
