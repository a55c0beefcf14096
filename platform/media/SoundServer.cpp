#include "media/SoundServer.h"

#include <cstdlib>
#include <string>

#include "foundation/FileManager.h"

namespace av {

bool soundServerRuns() {
    if (std::getenv("PULSE_SERVER")) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    return ns::FileManager::defaultManager().fileExistsAtPath(std::string(runtime) + "/pulse/native");
}

} // namespace av
