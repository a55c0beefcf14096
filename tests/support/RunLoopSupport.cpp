#include "support/Fresh.h"

namespace support {
void setUpRunLoop() {}
void tearDownRunLoop() {}
} // namespace support
