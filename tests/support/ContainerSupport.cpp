// Every test case gets a container of its own under $TMPDIR, removed afterwards.
#include <memory>

#include "foundation/Container.h"
#include "support/Fresh.h"
#include "support/TempDir.h"

namespace support {
namespace {
std::unique_ptr<TempDir> gContainer;
} // namespace

void setUpContainer() {
    gContainer = std::make_unique<TempDir>("trovane-container");
    ns::Container::setUp(gContainer->path());
}

void tearDownContainer() {
    ns::Container::reset();
    gContainer.reset();
}

} // namespace support
