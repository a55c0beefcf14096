#include "browser/RefFile.h"

#include "foundation/PathUtilities.h"
#include "foundation/URLResponse.h"

std::string RefFile::path() const {
    std::lock_guard l(mutex_);
    return path_;
}

void RefFile::setPath(std::string path) {
    std::lock_guard l(mutex_);
    path_ = std::move(path);
}

std::string RefFile::propertyName() const {
    std::lock_guard l(mutex_);
    return propertyName_;
}

void RefFile::setPropertyName(std::string name) {
    std::lock_guard l(mutex_);
    propertyName_ = std::move(name);
}

std::string RefFile::fileName() const { return ns::strings::lastPathComponent(path()); }

std::string RefFile::MIMEType() const {
    // What a load of the file's URL answers, without the round trip.
    return ns::URLResponse::MIMETypeForPathExtension(ns::strings::pathExtension(path()));
}
