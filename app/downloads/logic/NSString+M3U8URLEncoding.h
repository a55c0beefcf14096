#pragma once
// Escaping of a URL path component as the HLS playlist code writes it: A-Z, a-z,
// 0-9, "-", ".", "_" and "~" kept, a space as "+", every other UTF-8 byte as
// "%XX" (upper-case hexadecimal).
#include <string>

std::string m3u8_stringByAddingPercentEscapes(const std::string& s);
