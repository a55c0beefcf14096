#pragma once
// Per-test set-up and tear-down, called by the test main around every case.
namespace support {
void setUpRunLoop();
void tearDownRunLoop();
void setUpContainer();
void tearDownContainer();
} // namespace support
