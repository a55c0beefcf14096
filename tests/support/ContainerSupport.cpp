#include "support/Fresh.h"

namespace support {
void setUpContainer() {}
void tearDownContainer() {}
} // namespace support
