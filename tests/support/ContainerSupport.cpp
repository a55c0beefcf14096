// Every test case gets a container of its own under $TMPDIR, removed afterwards,
// and a folder of its own for the keychain's key: never the user's, never the
// user's Secret Service.
#include <cstdlib>
#include <memory>

#include "foundation/Container.h"
#include "support/Fresh.h"
#include "support/TempDir.h"

namespace support {
namespace {
std::unique_ptr<TempDir> gContainer, gKeys;
} // namespace

void setUpContainer() {
    gContainer = std::make_unique<TempDir>("trovane-container");
    gKeys = std::make_unique<TempDir>("trovane-keys");
    ns::Container::setUp(gContainer->path());
    ::setenv("TROVANE_KEY_STORE", "file", 1);
    ::setenv("TROVANE_KEY_FOLDER", gKeys->path().c_str(), 1);
}

void tearDownContainer() {
    ns::Container::reset();
    gContainer.reset();
    gKeys.reset();
}

} // namespace support
