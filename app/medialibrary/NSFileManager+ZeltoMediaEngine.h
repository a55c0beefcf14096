#pragma once
// The platform's copy, move and remove, bracketed for the media library: a
// caller that uses these needs nothing else to keep the library in step. Each
// answers and fills the error as the plain operation does. Main thread only.
#include <string>

#include "foundation/Error.h"
#include "foundation/URL.h"

bool mediaEngine_copyItemAtPath(const std::string& source, const std::string& destination, ns::Error* error = nullptr);
bool mediaEngine_moveItemAtPath(const std::string& source, const std::string& destination, ns::Error* error = nullptr);
bool mediaEngine_removeItemAtPath(const std::string& path, ns::Error* error = nullptr);
// The same for file addresses: their paths.
bool mediaEngine_copyItemAtURL(const ns::Ref<ns::URL>& source, const ns::Ref<ns::URL>& destination,
                               ns::Error* error = nullptr);
bool mediaEngine_moveItemAtURL(const ns::Ref<ns::URL>& source, const ns::Ref<ns::URL>& destination,
                               ns::Error* error = nullptr);
bool mediaEngine_removeItemAtURL(const ns::Ref<ns::URL>& url, ns::Error* error = nullptr);
