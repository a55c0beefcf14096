#pragma once
// The platform's error object: a domain, a code and a user-info dictionary.
#include <cstdint>
#include <string>

#include "foundation/Value.h"

namespace ns {

inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* CocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* POSIXErrorDomain = "NSPOSIXErrorDomain";

inline constexpr const char* LocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* LocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr const char* UnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* FilePathErrorKey = "NSFilePath";
inline constexpr const char* URLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

// The platform's URL loading error codes.
enum URLErrorCode : std::int64_t {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorDNSLookupFailed = -1006,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorResourceUnavailable = -1008,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorRedirectToNonExistentLocation = -1010,
    URLErrorBadServerResponse = -1011,
    URLErrorUserCancelledAuthentication = -1012,
    URLErrorUserAuthenticationRequired = -1013,
    URLErrorZeroByteResource = -1014,
    URLErrorCannotDecodeRawData = -1015,
    URLErrorCannotDecodeContentData = -1016,
    URLErrorCannotParseResponse = -1017,
    URLErrorFileDoesNotExist = -1100,
    URLErrorFileIsDirectory = -1101,
    URLErrorNoPermissionsToReadFile = -1102,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateHasBadDate = -1201,
    URLErrorServerCertificateUntrusted = -1202,
    URLErrorServerCertificateHasUnknownRoot = -1203,
    URLErrorServerCertificateNotYetValid = -1204,
    URLErrorClientCertificateRejected = -1205,
    URLErrorCannotLoadFromNetwork = -2000,
    URLErrorCannotCreateFile = -3000,
    URLErrorCannotOpenFile = -3001,
    URLErrorCannotCloseFile = -3002,
    URLErrorCannotWriteToFile = -3003,
    URLErrorCannotRemoveFile = -3004,
    URLErrorCannotMoveFile = -3005,
};

// The platform's Cocoa error codes used by files, property lists and archives.
enum CocoaErrorCode : std::int64_t {
    FileNoSuchFileError = 4,
    FileLockingError = 255,
    FileReadUnknownError = 256,
    FileReadNoPermissionError = 257,
    FileReadInvalidFileNameError = 258,
    FileReadCorruptFileError = 259,
    FileReadNoSuchFileError = 260,
    FileReadInapplicableStringEncodingError = 261,
    FileWriteUnknownError = 512,
    FileWriteNoPermissionError = 513,
    FileWriteInvalidFileNameError = 514,
    FileWriteFileExistsError = 516,
    FileWriteOutOfSpaceError = 640,
    PropertyListReadCorruptError = 3840,
    PropertyListWriteInvalidError = 3852,
    CoderReadCorruptError = 4864,
    CoderValueNotFoundError = 4865,
};

class Error {
public:
    Error() = default;
    Error(std::string domain, std::int64_t code, Value userInfo = Value());
    // An error with a description only.
    Error(std::string domain, std::int64_t code, const std::string& description);
    Error(std::string domain, std::int64_t code, const char* description)
        : Error(std::move(domain), code, std::string(description ? description : "")) {}

    // From errno, in the POSIX domain, naming the path when given.
    static Error posix(int err, const std::string& path = "");

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const Value& userInfo() const { return userInfo_; }
    Value& userInfo() { return userInfo_; }

    std::string localizedDescription() const;
    std::string localizedFailureReason() const { return userInfo_[LocalizedFailureReasonKey].asString(); }

    bool is(const std::string& domain, std::int64_t code) const { return domain_ == domain && code_ == code; }
    bool isURLError(std::int64_t code) const { return is(URLErrorDomain, code); }

    // "Error Domain=NSURLErrorDomain Code=-1001 "The request timed out.""
    std::string description() const;

private:
    std::string domain_;
    std::int64_t code_ = 0;
    Value userInfo_;
};

// Sets *out when out is not null; the platform's NSError** convention.
inline void setError(Error* out, Error e) {
    if (out) *out = std::move(e);
}

} // namespace ns
