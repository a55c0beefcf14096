/*
 * Puts a thin layer between SQLite and the platform's own VFS, so that files under one folder can
 * be made to fail on demand. The constructor registers the layer as SQLite's default, and a
 * database opened while the object lives, with no VFS named, gets a File that forwards to the real
 * one. Reads, writes, truncations, syncs and shared-memory mappings first ask failing(), which
 * combines the file's watched flag with the shared currentMode.
 */
#include "support/FailingDisk.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace support {

namespace {

// Atomic, since connections on other threads may read it while a test changes it.
std::atomic<FailingDisk::Mode> currentMode{FailingDisk::Mode::Healthy};
std::string folder;
// Looked up once, before the shim is first registered. A lookup while the shim is the default
// would return the shim, and its calls would recurse without end.
sqlite3_vfs* base = nullptr;
bool active = false;
sqlite3_vfs shim;
sqlite3_io_methods methods;

// SQLite passes back a pointer to head, so head must stay the first member for the casts to File
// to hold.
struct File {
    sqlite3_file head;
    bool watched;
    sqlite3_file* real; // follows this struct in the same block
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
bool failing(sqlite3_file* f) { return reinterpret_cast<File*>(f)->watched && currentMode != FailingDisk::Mode::Healthy; }

int xClose(sqlite3_file* f) { return realOf(f)->pMethods ? realOf(f)->pMethods->xClose(realOf(f)) : SQLITE_OK; }
// Full leaves reads working, as on a full disk; IOError fails them.
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
    if (failing(f) && currentMode == FailingDisk::Mode::IOError) return SQLITE_IOERR_READ;
    return realOf(f)->pMethods->xRead(realOf(f), p, n, off);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
    if (failing(f)) return currentMode == FailingDisk::Mode::Full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    return realOf(f)->pMethods->xWrite(realOf(f), p, n, off);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (failing(f)) return SQLITE_IOERR_TRUNCATE;
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    if (failing(f)) return SQLITE_IOERR_FSYNC;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
// Size, lock and control calls pass straight through in each mode, so a connection whose writes
// fail can still release its locks.
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int xLock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); }
int xUnlock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int xSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    // A fresh connection maps (and so grows) the shared-memory file.
    if (failing(f)) return SQLITE_IOERR_SHMSIZE;
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int xShmUnmap(sqlite3_file* f, int del) { return realOf(f)->pMethods->xShmUnmap(realOf(f), del); }

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
    // Decided once, at open. As a prefix match it also covers the journal and -wal files beside a
    // database; a temporary file with a null name is not watched.
    file->watched = name && std::strncmp(name, folder.c_str(), folder.size()) == 0;
    // Stays null if the open fails, which tells SQLite not to call xClose.
    file->head.pMethods = nullptr;
    int rc = base->xOpen(base, name, file->real, flags, outFlags);
    if (rc == SQLITE_OK) file->head.pMethods = &methods;
    return rc;
}
int xDelete(sqlite3_vfs*, const char* name, int sync) { return base->xDelete(base, name, sync); }
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return base->xAccess(base, name, flags, out); }
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) { return base->xFullPathname(base, name, n, out); }
int xRandomness(sqlite3_vfs*, int n, char* out) { return base->xRandomness(base, n, out); }
int xSleep(sqlite3_vfs*, int us) { return base->xSleep(base, us); }
int xCurrentTime(sqlite3_vfs*, double* t) { return base->xCurrentTime(base, t); }
int xGetLastError(sqlite3_vfs*, int n, char* out) { return base->xGetLastError(base, n, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return base->xCurrentTimeInt64(base, t); }

} // namespace

FailingDisk::FailingDisk(std::string watched) {
    // Mode, folder and registration are shared globals, so a second live object would overwrite
    // the first one's.
    if (active) throw std::logic_error("one FailingDisk at a time");
    active = true;
    // Files opened through the layer may outlive it (a store closed after the
    // test): they keep working, healthy, through the same plain layer.
    if (!base) base = sqlite3_vfs_find(nullptr);
    folder = std::move(watched);
    currentMode = Mode::Healthy;
    // Filled once, because files left open by an earlier object still use these tables. base must
    // be set by now, as two of its sizes are copied.
    static const bool made = [] {
        methods = sqlite3_io_methods{};
        // Version 2 brings the shared-memory methods that WAL needs. It leaves out the
        // memory-mapped access of version 3, which would go round xRead.
        methods.iVersion = 2;
        methods.xClose = xClose;
        methods.xRead = xRead;
        methods.xWrite = xWrite;
        methods.xTruncate = xTruncate;
        methods.xSync = xSync;
        methods.xFileSize = xFileSize;
        methods.xLock = xLock;
        methods.xUnlock = xUnlock;
        methods.xCheckReservedLock = xCheckReservedLock;
        methods.xFileControl = xFileControl;
        methods.xSectorSize = xSectorSize;
        methods.xDeviceCharacteristics = xDeviceCharacteristics;
        methods.xShmMap = xShmMap;
        methods.xShmLock = xShmLock;
        methods.xShmBarrier = xShmBarrier;
        methods.xShmUnmap = xShmUnmap;
        shim = sqlite3_vfs{};
        shim.iVersion = 2;
        // SQLite allocates this much per open file: File first, the base's struct right behind it.
        // With 8-byte pointers File takes 24 bytes, so a base asking for 120 makes 144.
        shim.szOsFile = int(sizeof(File)) + base->szOsFile;
        shim.mxPathname = base->mxPathname;
        shim.zName = "failing-disk";
        shim.xOpen = xOpen;
        shim.xDelete = xDelete;
        shim.xAccess = xAccess;
        shim.xFullPathname = xFullPathname;
        shim.xRandomness = xRandomness;
        shim.xSleep = xSleep;
        shim.xCurrentTime = xCurrentTime;
        shim.xGetLastError = xGetLastError;
        shim.xCurrentTimeInt64 = xCurrentTimeInt64;
        return true;
    }();
    (void)made;
    sqlite3_vfs_register(&shim, 1);
}

// Healthy comes first, so files that stay open stop failing. The base becomes the default again
// before the shim is unregistered, so SQLite is not left to choose another. Connections still open
// keep using shim and methods, which are static and stay valid.
FailingDisk::~FailingDisk() {
    currentMode = Mode::Healthy;
    sqlite3_vfs_register(base, 1);
    sqlite3_vfs_unregister(&shim);
    active = false;
}

// Acts on watched files that are already open, from their next call on, since failing() reads the
// mode each time.
void FailingDisk::setMode(Mode m) { currentMode = m; }
FailingDisk::Mode FailingDisk::mode() const { return currentMode; }

} // namespace support
