#pragma once
// Programming errors abort naming the place; main-thread checks.
namespace ns {

[[noreturn]] void assertionFailed(const char* file, int line, const char* expr);

// True on the thread that first touched the foundation (the process's main thread).
bool isMainThread();
// Marks the calling thread as the main thread (done once at start-up and by tests).
void markMainThread();
void assertMainThreadAt(const char* file, int line);

} // namespace ns

#define NS_ASSERT(cond) \
    do { \
        if (!(cond)) ::ns::assertionFailed(__FILE__, __LINE__, #cond); \
    } while (0)

#define assertMainThread() assertMainThreadAt(__FILE__, __LINE__)
