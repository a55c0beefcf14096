// libvlc's adaptive-streaming demuxer (a plugin of the Debian package, not ours)
// releases with free() memory its C++ parts got from new. Under the address
// sanitizer that mismatch would stop every HLS case; the rest of its checks stay.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
