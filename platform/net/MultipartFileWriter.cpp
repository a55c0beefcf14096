#include "net/MultipartFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace net {

namespace {
long plainWrite(int fd, const void* bytes, std::size_t size) { return long(::write(fd, bytes, size)); }
std::atomic<MultipartFileWriter::WriteFunction> writeFunction{&plainWrite};
} // namespace

void MultipartFileWriter::setWriteFunctionForTesting(WriteFunction write) {
    writeFunction = write ? write : &plainWrite;
}

MultipartFileWriter::MultipartFileWriter(std::string directory, std::int64_t maxFieldBytes, std::string prefix)
    : directory_(std::move(directory)), maxFieldBytes_(maxFieldBytes), prefix_(std::move(prefix)) {}

MultipartFileWriter::~MultipartFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!keep_) discard();
}

bool MultipartFileWriter::fail(ns::Error e) {
    if (!error_) error_ = std::move(e);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    current_.reset();
    return false;
}

bool MultipartFileWriter::began(const FormPart& part) {
    if (error_) return false;
    if (current_ && !ended()) return false;
    current_ = part;
    fieldValue_.clear();
    if (!part.isFile()) return true;
    std::string templ = directory_ + "/" + prefix_ + "XXXXXX";
    fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd_ < 0) return fail(ns::Error::posix(errno, directory_));
    files_.push_back(File{part, templ, 0});
    return true;
}

bool MultipartFileWriter::data(std::string_view bytes) {
    if (error_) return false;
    if (!current_) return true;
    if (!current_->isFile()) {
        if (std::int64_t(fieldValue_.size() + bytes.size()) > maxFieldBytes_)
            return fail(ns::Error(ns::POSIXErrorDomain, EMSGSIZE, std::string("A form field is too long.")));
        fieldValue_.append(bytes);
        return true;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        long n = writeFunction.load()(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ns::Error::posix(errno, files_.back().path));
        }
        p += n;
        left -= std::size_t(n);
    }
    files_.back().size += std::int64_t(bytes.size());
    return true;
}

bool MultipartFileWriter::ended() {
    if (error_) return false;
    if (!current_) return true;
    if (current_->isFile()) {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(ns::Error::posix(errno, files_.back().path));
        files_.back().complete = true;
    } else {
        fields_[current_->name] = fieldValue_;
    }
    current_.reset();
    return true;
}

void MultipartFileWriter::forget(std::size_t index) {
    if (index < files_.size()) files_[index].path.clear();
}

void MultipartFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    current_.reset();
    for (const auto& f : files_)
        if (!f.path.empty()) ::unlink(f.path.c_str());
    files_.clear();
}

} // namespace net
