#pragma once
// A local file to send through a web form: its path and the form field it
// goes under.
#include <mutex>
#include <string>

#include "foundation/Object.h"

class RefFile : public ns::Object {
public:
    // initWithPath:
    explicit RefFile(std::string path) : path_(std::move(path)) {}

    std::string path() const;
    void setPath(std::string path);
    std::string propertyName() const;
    void setPropertyName(std::string name);

    std::string fileName() const;
    // The type the URL loading reports for the file ("application/octet-stream"
    // for extensions it does not know).
    std::string MIMEType() const;

private:
    mutable std::mutex mutex_;
    std::string path_;
    std::string propertyName_;
};
