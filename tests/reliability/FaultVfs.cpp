// The fault and power-cut VFS. Every call goes on to the default VFS unless it is to fail; while
// recording, each file's disk content is kept beside the real file (which stands for the page
// cache), and a directory entry's disk state beside the folder, under the POSIX rules SQLite
// writes for: a write reaches the disk at the file's next sync, a creation or deletion at the
// folder's next sync.
#include "FaultVfs.h"

#include "support/TempFolder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace tallowick::testing {

// Sits between SQLite and its default VFS to fail chosen calls and to model what a power cut
// leaves behind. Opens, reads, writes, syncs, locks and deletes enter through VfsCalls and ask
// Begin whether to go on. While recording, entries_ maps paths to Entry objects, whose Inodes hold
// the synced content, the cached content and the changes between them. After a cut, with the files
// closed, RestoreAfterCut or RestoreAllButOne works out what survived, and Restore writes it over
// the real files and ends the recording. Install holds the one state all these calls share.
struct FaultVfs::Inode {
    struct Change {
        // Counts every change made while recording, over all files, in the order they came.
        long sequence = 0;
        // When set, offset holds the new size of the file and data is empty.
        bool truncate = false;
        sqlite3_int64 offset = 0;
        std::string data;
    };
    std::string onDisk;
    std::string cached;
    // Applied in order to onDisk, these give cached. A sync copies cached over onDisk and empties
    // the list.
    std::vector<Change> unsynced;
};

// Both pointers name the same Inode once the folder is synced and part at a creation or deletion.
// A file created again under an old name gets a new Inode, so the old content can still come back
// through onDisk.
struct FaultVfs::Entry {
    // What the folder names on the disk and what it names now; null where it names no file.
    std::shared_ptr<Inode> onDisk;
    std::shared_ptr<Inode> cached;
};

namespace {

// The unit in which LandedSectors and RestoreAllButOne lose data and whose edges a tear avoids.
// Byte 1300 lies in sector 2.
constexpr int kSector = 512;

struct Handle {
    // Empty for SQLite's nameless temporary files, which a power cut need not keep.
    std::string path;
    // Once looked up, it keeps the Inode alive and bound to this handle even if the path is
    // deleted. InodeOf casts it back to its type.
    std::shared_ptr<void> inode;
    // Compared with generation_, so that an Inode from an earlier recording is not used in a later
    // one.
    long generation = -1;
    // A new journal: the unix VFS syncs its folder at its first sync.
    bool syncDirectoryAtFirstSync = false;
};

// SQLite allocates this as raw bytes and hands out a pointer to base, so base must stay the first
// member for the cast in Of to hold. No constructor runs, which is why members with constructors
// live in a separate Handle.
struct File {
    sqlite3_file base;
    Handle* handle;
    sqlite3_file* real;
};

sqlite3_vfs* RealVfs(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

File* Of(sqlite3_file* file) {
    return reinterpret_cast<File*>(file);
}

// After the cut every refused call reports the extended error that belongs to its kind, as a disk
// that has gone away would.
int PowerOffCode(VfsCall call) {
    switch (call) {
    case VfsCall::Open:
        return SQLITE_CANTOPEN;
    case VfsCall::Delete:
        return SQLITE_IOERR_DELETE;
    case VfsCall::Access:
        return SQLITE_IOERR_ACCESS;
    case VfsCall::Read:
        return SQLITE_IOERR_READ;
    case VfsCall::Write:
        return SQLITE_IOERR_WRITE;
    case VfsCall::Truncate:
        return SQLITE_IOERR_TRUNCATE;
    case VfsCall::Sync:
        return SQLITE_IOERR_FSYNC;
    case VfsCall::FileSize:
        return SQLITE_IOERR_FSTAT;
    case VfsCall::Lock:
        return SQLITE_IOERR_LOCK;
    case VfsCall::Unlock:
        return SQLITE_IOERR_UNLOCK;
    case VfsCall::CheckReservedLock:
        return SQLITE_IOERR_CHECKRESERVEDLOCK;
    }
    return SQLITE_IOERR;
}

// Works on the text alone: /a/x.db gives /a. Two spellings of one folder would count as two
// folders.
std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// Writing past the end fills the gap with zeros, as a real file does: two bytes put at offset 5 of
// a 3-byte content give 7 bytes, with zeros at 3 and 4.
void Put(std::string& content, sqlite3_int64 offset, const char* data, size_t size) {
    const auto end = static_cast<size_t>(offset) + size;
    if (content.size() < end) {
        content.resize(end, '\0');
    }
    std::memcpy(content.data() + offset, data, size);
}

} // namespace

const char* NameOf(VfsCall call) {
    // Indexed by the value of the VfsCall, so the names must stand in the order of its
    // enumerators.
    static const char* const names[] = {
        "open",
        "delete",
        "access",
        "read",
        "write",
        "truncate",
        "sync",
        "file size",
        "lock",
        "unlock",
        "reserved-lock check",
    };
    return names[static_cast<size_t>(call)];
}

std::filesystem::path ModelledDiskFolder() {
    std::error_code ec;
    const std::filesystem::path memory = "/dev/shm";
    // A folder in memory is enough, because durability is modelled here and not asked of the real
    // files. The temporary folder serves where there is none or it cannot be written.
    if (std::filesystem::is_directory(memory, ec) && ::access(memory.c_str(), W_OK) == 0) {
        return memory;
    }
    return std::filesystem::temp_directory_path();
}

// The C entry points of the VFS and of its files.
struct VfsCalls {
    static FaultVfs& State() { return FaultVfs::Install(); }

    static std::shared_ptr<FaultVfs::Inode> InodeOf(Handle& handle) {
        FaultVfs& state = State();
        if (handle.path.empty()) {
            return nullptr;
        }
        // A handle opened before the recording, or during an earlier one, finds its Inode at its
        // first use in this one. Later uses keep it without another lookup.
        if (handle.generation != state.generation_) {
            handle.generation = state.generation_;
            handle.inode = state.EntryFor(handle.path).cached;
        }
        return std::static_pointer_cast<FaultVfs::Inode>(handle.inode);
    }

    // Does not ask Begin, so a connection can still close its files after the cut and openFiles_
    // can fall to zero, as Restore demands.
    static int Close(sqlite3_file* file) {
        File* f = Of(file);
        const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
        delete f->handle;
        f->handle = nullptr;
        --State().openFiles_;
        return rc;
    }

    static int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
        int rc = SQLITE_OK;
        // False marks a call that leaves the disk alone. It is counted and can be made to fail,
        // but it is not a point at which the power can be cut.
        if (!State().Begin(VfsCall::Read, false, rc)) {
            return rc;
        }
        File* f = Of(file);
        return f->real->pMethods->xRead(f->real, buffer, amount, offset);
    }

    static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
        FaultVfs& state = State();
        int rc = SQLITE_OK;
        if (!state.Begin(VfsCall::Write, true, rc)) {
            return rc;
        }
        File* f = Of(file);
        // Looked up first: a file's first write while recording finds its content from before.
        auto inode = state.recording_ ? InodeOf(*f->handle) : nullptr;
        rc = f->real->pMethods->xWrite(f->real, data, amount, offset);
        // A write the real file refused is not recorded, or cached would no longer match the file
        // it mirrors.
        if (rc == SQLITE_OK && inode) {
            const auto* bytes = static_cast<const char*>(data);
            // The cached content and the list of changes move together; a change missing from
            // either would make the content after the cut wrong.
            Put(inode->cached, offset, bytes, static_cast<size_t>(amount));
            inode->unsynced.push_back(
                {++state.changesMade_, false, offset, std::string(bytes, static_cast<size_t>(amount))});
        }
        return rc;
    }

    static int Truncate(sqlite3_file* file, sqlite3_int64 size) {
        FaultVfs& state = State();
        int rc = SQLITE_OK;
        if (!state.Begin(VfsCall::Truncate, true, rc)) {
            return rc;
        }
        File* f = Of(file);
        auto inode = state.recording_ ? InodeOf(*f->handle) : nullptr;
        rc = f->real->pMethods->xTruncate(f->real, size);
        if (rc == SQLITE_OK && inode) {
            inode->cached.resize(static_cast<size_t>(size), '\0');
            // The truncation takes its place in the same numbering as the writes, so its order
            // among them is kept.
            inode->unsynced.push_back({++state.changesMade_, true, size, {}});
        }
        return rc;
    }

    static int Sync(sqlite3_file* file, int flags) {
        FaultVfs& state = State();
        int rc = SQLITE_OK;
        if (!state.Begin(VfsCall::Sync, true, rc)) {
            return rc;
        }
        File* f = Of(file);
        auto inode = state.recording_ ? InodeOf(*f->handle) : nullptr;
        if (!inode) {
            return f->real->pMethods->xSync(f->real, flags);
        }
        // The real sync is left out while recording: the real file only plays the page cache, and
        // after a cut Restore rewrites it from what is noted here.
        inode->onDisk = inode->cached;
        inode->unsynced.clear();
        // Without this the journal's content would be on the disk but its name might not, and the
        // cut could lose a journal that SQLite relies on. The flag is cleared so that it happens
        // once.
        if (f->handle->syncDirectoryAtFirstSync) {
            f->handle->syncDirectoryAtFirstSync = false;
            state.SyncDirectory(f->handle->path);
        }
        return SQLITE_OK;
    }

    static int FileSize(sqlite3_file* file, sqlite3_int64* size) {
        int rc = SQLITE_OK;
        if (!State().Begin(VfsCall::FileSize, false, rc)) {
            return rc;
        }
        File* f = Of(file);
        return f->real->pMethods->xFileSize(f->real, size);
    }

    static int Lock(sqlite3_file* file, int level) {
        int rc = SQLITE_OK;
        if (!State().Begin(VfsCall::Lock, false, rc)) {
            return rc;
        }
        File* f = Of(file);
        return f->real->pMethods->xLock(f->real, level);
    }

    static int Unlock(sqlite3_file* file, int level) {
        int rc = SQLITE_OK;
        if (!State().Begin(VfsCall::Unlock, false, rc)) {
            return rc;
        }
        File* f = Of(file);
        return f->real->pMethods->xUnlock(f->real, level);
    }

    static int CheckReservedLock(sqlite3_file* file, int* result) {
        int rc = SQLITE_OK;
        if (!State().Begin(VfsCall::CheckReservedLock, false, rc)) {
            return rc;
        }
        File* f = Of(file);
        return f->real->pMethods->xCheckReservedLock(f->real, result);
    }

    // This and the calls down to ShmUnmap go straight to the real file. They are not counted,
    // cannot be made to fail and still answer after the cut.
    static int FileControl(sqlite3_file* file, int op, void* argument) {
        File* f = Of(file);
        return f->real->pMethods->xFileControl(f->real, op, argument);
    }
    static int SectorSize(sqlite3_file* file) {
        File* f = Of(file);
        return f->real->pMethods->xSectorSize(f->real);
    }
    static int DeviceCharacteristics(sqlite3_file* file) {
        File* f = Of(file);
        return f->real->pMethods->xDeviceCharacteristics(f->real);
    }
    static int ShmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** memory) {
        File* f = Of(file);
        return f->real->pMethods->xShmMap(f->real, page, pageSize, extend, memory);
    }
    static int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
        File* f = Of(file);
        return f->real->pMethods->xShmLock(f->real, offset, n, flags);
    }
    static void ShmBarrier(sqlite3_file* file) {
        File* f = Of(file);
        f->real->pMethods->xShmBarrier(f->real);
    }
    static int ShmUnmap(sqlite3_file* file, int deleteFlag) {
        File* f = Of(file);
        return f->real->pMethods->xShmUnmap(f->real, deleteFlag);
    }

    // Version 2: no memory-mapped reads, which would pass by Read (mmap is off by default).
    static constexpr sqlite3_io_methods kMethods = {
        .iVersion = 2,
        .xClose = Close,
        .xRead = Read,
        .xWrite = Write,
        .xTruncate = Truncate,
        .xSync = Sync,
        .xFileSize = FileSize,
        .xLock = Lock,
        .xUnlock = Unlock,
        .xCheckReservedLock = CheckReservedLock,
        .xFileControl = FileControl,
        .xSectorSize = SectorSize,
        .xDeviceCharacteristics = DeviceCharacteristics,
        .xShmMap = ShmMap,
        .xShmLock = ShmLock,
        .xShmBarrier = ShmBarrier,
        .xShmUnmap = ShmUnmap,
        .xFetch = nullptr,
        .xUnfetch = nullptr,
    };

    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        FaultVfs& state = State();
        File* f = Of(file);
        // Stays null until the open has succeeded, because SQLite calls xClose after a failed open
        // if it finds methods here.
        f->base.pMethods = nullptr;
        // The real VFS's file lies directly behind ours in the same block; Install asks for the
        // room through szOsFile.
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        f->real->pMethods = nullptr;
        f->handle = nullptr;
        // A file to be deleted on close is treated like a nameless one: it gets no path, and so no
        // Inode.
        const bool named = name != nullptr && !(flags & SQLITE_OPEN_DELETEONCLOSE);
        std::error_code ec;
        // Only an open that makes a new file changes the disk and counts as a point for the cut.
        // This must be asked before the real open, after which the file exists either way.
        const bool creates = named && (flags & SQLITE_OPEN_CREATE) && !std::filesystem::exists(name, ec);
        int rc = SQLITE_OK;
        if (!state.Begin(VfsCall::Open, creates, rc)) {
            return rc;
        }
        auto handle = std::make_unique<Handle>();
        FaultVfs::Entry* entry = nullptr;
        if (named) {
            handle->path = name;
            // Before the real open makes the file, so that a new file is known as new.
            entry = state.recording_ ? &state.EntryFor(handle->path) : nullptr;
        }
        rc = RealVfs(vfs)->xOpen(RealVfs(vfs), name, f->real, flags, outFlags);
        if (rc != SQLITE_OK) {
            // The real VFS may have set its methods although the open failed. SQLite does not know
            // of that inner file, so it is closed here.
            if (f->real->pMethods) {
                f->real->pMethods->xClose(f->real);
                f->real->pMethods = nullptr;
            }
            return rc;
        }
        // The name had no file, so it now gets an empty Inode. The entry's onDisk keeps what it
        // was until the folder is synced, so a cut may still undo the creation.
        if (entry && !entry->cached) {
            entry->cached = std::make_shared<FaultVfs::Inode>();
            // Journals and write-ahead logs bring their own folder sync. Any other new file waits
            // until something else syncs the folder.
            const int type = flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL);
            handle->syncDirectoryAtFirstSync = type != 0;
        }
        // From here on Close owns the handle and deletes it.
        f->handle = handle.release();
        f->base.pMethods = &kMethods;
        ++state.openFiles_;
        return SQLITE_OK;
    }

    static int Delete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
        FaultVfs& state = State();
        int rc = SQLITE_OK;
        if (!state.Begin(VfsCall::Delete, true, rc)) {
            return rc;
        }
        if (!state.recording_) {
            return RealVfs(vfs)->xDelete(RealVfs(vfs), name, syncDirectory);
        }
        // Looked up before the real deletion, while EntryFor can still read the content.
        // Afterwards it would find no file, and the cut could not bring the old one back.
        FaultVfs::Entry& entry = state.EntryFor(name);
        // Zero skips the real folder sync; SyncDirectory below stands for it.
        rc = RealVfs(vfs)->xDelete(RealVfs(vfs), name, 0);
        if (rc == SQLITE_OK) {
            // The onDisk pointer is left alone, so until the folder is synced a cut may bring the
            // deleted file back, such as a journal that was already finished with.
            entry.cached = nullptr;
            if (syncDirectory) {
                state.SyncDirectory(name);
            }
        }
        return rc;
    }

    static int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
        int rc = SQLITE_OK;
        if (!State().Begin(VfsCall::Access, false, rc)) {
            return rc;
        }
        return RealVfs(vfs)->xAccess(RealVfs(vfs), name, flags, result);
    }

    // The remaining calls are passed on without Begin. Each hands over RealVfs(vfs) as its first
    // argument, because the real functions expect their own structure and not ours.
    static int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
        return RealVfs(vfs)->xFullPathname(RealVfs(vfs), name, size, out);
    }
    static void* DlOpen(sqlite3_vfs* vfs, const char* name) { return RealVfs(vfs)->xDlOpen(RealVfs(vfs), name); }
    static void DlError(sqlite3_vfs* vfs, int size, char* message) {
        RealVfs(vfs)->xDlError(RealVfs(vfs), size, message);
    }
    static void (*DlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
        return RealVfs(vfs)->xDlSym(RealVfs(vfs), library, symbol);
    }
    static void DlClose(sqlite3_vfs* vfs, void* library) { RealVfs(vfs)->xDlClose(RealVfs(vfs), library); }
    static int Randomness(sqlite3_vfs* vfs, int size, char* out) {
        return RealVfs(vfs)->xRandomness(RealVfs(vfs), size, out);
    }
    static int Sleep(sqlite3_vfs* vfs, int microseconds) { return RealVfs(vfs)->xSleep(RealVfs(vfs), microseconds); }
    static int CurrentTime(sqlite3_vfs* vfs, double* now) { return RealVfs(vfs)->xCurrentTime(RealVfs(vfs), now); }
    static int GetLastError(sqlite3_vfs* vfs, int size, char* message) {
        return RealVfs(vfs)->xGetLastError(RealVfs(vfs), size, message);
    }
    static int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
        return RealVfs(vfs)->xCurrentTimeInt64(RealVfs(vfs), now);
    }
};

// The function-local statics are built once and in this order: the state, the table of calls, then
// the registration that lets SQLite use both. Later calls just return the state.
FaultVfs& FaultVfs::Install() {
    static FaultVfs state;
    static sqlite3_vfs vfs = [] {
        // Found before ours becomes the default below; looked up afterwards it would be ours, and
        // every call would go round to itself.
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        // Version 2 brought xCurrentTimeInt64, which is passed on without a check for null.
        if (real == nullptr || real->iVersion < 2) {
            throw std::runtime_error("no default SQLite VFS to build on");
        }
        sqlite3_vfs ours{};
        ours.iVersion = 2;
        // SQLite allocates this many bytes for a file: ours first, then the real one, as Open lays
        // them out.
        ours.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        ours.mxPathname = real->mxPathname;
        ours.zName = "tallowick-fault";
        ours.pAppData = real;
        ours.xOpen = VfsCalls::Open;
        ours.xDelete = VfsCalls::Delete;
        ours.xAccess = VfsCalls::Access;
        ours.xFullPathname = VfsCalls::FullPathname;
        ours.xDlOpen = VfsCalls::DlOpen;
        ours.xDlError = VfsCalls::DlError;
        ours.xDlSym = VfsCalls::DlSym;
        ours.xDlClose = VfsCalls::DlClose;
        ours.xRandomness = VfsCalls::Randomness;
        ours.xSleep = VfsCalls::Sleep;
        ours.xCurrentTime = VfsCalls::CurrentTime;
        ours.xGetLastError = VfsCalls::GetLastError;
        ours.xCurrentTimeInt64 = VfsCalls::CurrentTimeInt64;
        return ours;
    }();
    static const bool registered = [] {
        // The 1 makes it the default, so connections opened afterwards pass through it without
        // naming it.
        if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) {
            throw std::runtime_error("cannot register the fault VFS");
        }
        return true;
    }();
    (void)registered;
    return state;
}

// True lets the caller go on to the real VFS; false means it must return resultCode at once. An
// injected failure is decided before the cut, so a call failed that way is not counted among the
// disk changes.
bool FaultVfs::Begin(VfsCall call, bool changesDisk, int& resultCode) {
    ++counts_[static_cast<size_t>(call)];
    // The countdown moves only on calls of the chosen kind. With nth at 3, two pass, the third
    // fails, and the failure is then disarmed so that later ones pass again.
    if (failure_.armed && failure_.call == call && --failure_.nth == 0) {
        failure_.armed = false;
        failure_.fired = true;
        resultCode = failure_.resultCode;
        return false;
    }
    // With cutBefore_ at 5, four disk changes go through and the fifth finds the power off. Zero
    // means no cut, because the count is already 1 at the first comparison.
    if (recording_ && changesDisk && ++events_ == cutBefore_) {
        powerOff_ = true;
        cutCall_ = call;
    }
    // Releasing a lock after the cut lets the connection close; the disk loses its locks anyway.
    if (powerOff_ && call != VfsCall::Unlock) {
        resultCode = PowerOffCode(call);
        return false;
    }
    return true;
}

void FaultVfs::FailCall(VfsCall call, long nth, int resultCode) {
    // Replaces any failure set before, whether or not it has fired.
    failure_ = Failure{true, false, call, nth, resultCode};
}

void FaultVfs::StartRecording() {
    // With no entries left, a file's content at its first use in this recording counts as synced.
    entries_.clear();
    // Makes the handles still open look up their Inodes again, since the entries they came from
    // are gone.
    ++generation_;
    recording_ = true;
    powerOff_ = false;
    events_ = 0;
    // Starting clears the cut point, so one must be set after this call.
    cutBefore_ = 0;
}

// Leaves events_ as it is, so the count of disk changes outlives the recording.
void FaultVfs::StopRecording() {
    entries_.clear();
    ++generation_;
    recording_ = false;
    powerOff_ = false;
    cutBefore_ = 0;
}

FaultVfs::Entry& FaultVfs::EntryFor(const std::string& path) {
    auto& entry = entries_[path];
    if (!entry) {
        entry = std::make_unique<Entry>();
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            auto inode = std::make_shared<Inode>();
            // A file met for the first time is taken as fully on the disk, its name included: both
            // contents are equal and both pointers share one Inode.
            inode->onDisk = inode->cached = FileBytes(path);
            entry->onDisk = entry->cached = inode;
        }
    }
    return *entry;
}

// The path is that of a file in the folder, not of the folder. A folder sync settles every
// recorded name in it, so a journal's first sync also makes a new database file beside it durable.
void FaultVfs::SyncDirectory(const std::string& path) {
    const std::string folder = FolderOf(path);
    for (auto& [name, entry] : entries_) {
        if (FolderOf(name) == folder) {
            entry->onDisk = entry->cached;
        }
    }
}

namespace {

// The sectors of one file after the cut: each holds its synced content or what it held after
// one of the writes to it, chosen on its own; a truncation lands or not as a whole.
template <typename Inode> std::string LandedSectors(const Inode& inode, std::mt19937& random, CutFigures& figures) {
    const auto& changes = inode.unsynced;
    const auto sectorsOf = [](const auto& change) {
        const auto first = static_cast<size_t>(change.offset) / kSector;
        // The last byte decides, hence the minus one: 24 bytes at offset 500 reach from sector 0
        // to sector 1, while 12 bytes there end at 511 and stay in sector 0. Empty data must be
        // left out by the callers, as it has no last byte.
        const auto last = (static_cast<size_t>(change.offset) + change.data.size() - 1) / kSector;
        return std::pair(first, last);
    };
    std::map<size_t, long> writesTo;
    for (const auto& change : changes) {
        if (!change.truncate && !change.data.empty()) {
            const auto [first, last] = sectorsOf(change);
            for (size_t sector = first; sector <= last; ++sector) {
                ++writesTo[sector];
            }
        }
    }
    // How many of its writes each sector keeps, in the order they came.
    std::map<size_t, long> kept;
    for (const auto& [sector, writes] : writesTo) {
        // Both ends are possible: with three writes a sector keeps 0 to 3 of them. Fewer than
        // three makes it stale.
        kept[sector] = std::uniform_int_distribution<long>(0, writes)(random);
        figures.staleSectors += kept[sector] < writes;
    }
    std::string content = inode.onDisk;
    std::bernoulli_distribution lands(0.5);
    for (const auto& change : changes) {
        if (change.truncate) {
            if (lands(random)) {
                content.resize(static_cast<size_t>(change.offset), '\0');
            }
            continue;
        }
        if (change.data.empty()) {
            continue;
        }
        const auto [first, last] = sectorsOf(change);
        for (size_t sector = first; sector <= last; ++sector) {
            // Lets the first kept writes to this sector through and skips the rest. With 2 kept,
            // the tests see 2, 1 and 0, so the third write is dropped.
            if (kept[sector]-- <= 0) {
                continue;
            }
            // The part of the write inside this sector. For 24 bytes at offset 500, sector 0 takes
            // bytes 500 to 511 and sector 1 takes 512 to 523.
            const size_t from = std::max(sector * kSector, static_cast<size_t>(change.offset));
            const size_t to = std::min((sector + 1) * kSector, static_cast<size_t>(change.offset) + change.data.size());
            Put(content, static_cast<sqlite3_int64>(from),
                change.data.data() + (from - static_cast<size_t>(change.offset)), to - from);
        }
    }
    return content;
}

// What the disk holds of one file after the cut: its synced content and some of the writes
// after it, as the mode allows.
template <typename Inode>
std::string Landed(const Inode& inode, CutMode mode, std::mt19937& random, CutFigures& figures, bool& reordered) {
    std::string content = inode.onDisk;
    const auto& changes = inode.unsynced;
    // Without unsynced changes the synced content is the one possible outcome, in every mode.
    if (changes.empty()) {
        return content;
    }
    if (mode == CutMode::Sectors) {
        return LandedSectors(inode, random, figures);
    }
    std::vector<size_t> landing;
    if (mode == CutMode::InOrder) {
        // The first count changes land and the rest are lost. Both none and the full list are
        // possible.
        const size_t count = std::uniform_int_distribution<size_t>(0, changes.size())(random);
        for (size_t n = 0; n < count; ++n) {
            landing.push_back(n);
        }
    } else {
        // In the other modes each change lands or not on its own, so a later one may survive an
        // earlier one.
        std::bernoulli_distribution lands(0.5);
        for (size_t n = 0; n < changes.size(); ++n) {
            if (lands(random)) {
                landing.push_back(n);
            }
        }
    }
    if (mode == CutMode::Reorder) {
        // Writes pass each other; a truncation stays where it was among them.
        auto from = landing.begin();
        while (from != landing.end()) {
            // Shuffles one run of writes between truncations at a time. If 0, 1, 2, 3 and 4 land
            // and 2 is a truncation, 1, 0, 2, 4, 3 is possible, but 3 cannot come before 2.
            auto to = std::find_if(from, landing.end(), [&](size_t n) { return changes[n].truncate; });
            std::shuffle(from, to, random);
            from = to == landing.end() ? to : to + 1;
        }
        // A shuffle may leave the order as it was, so only a real change of order is reported.
        reordered = reordered || !std::is_sorted(landing.begin(), landing.end());
    }
    // One past the last index, so it matches no change unless a write is chosen to be torn.
    size_t torn = changes.size();
    if (mode == CutMode::Tear) {
        std::vector<size_t> candidates;
        for (size_t n : landing) {
            // A tear needs at least one byte on each side.
            if (!changes[n].truncate && changes[n].data.size() >= 2) {
                candidates.push_back(n);
            }
        }
        // If no write that can be torn was going to land, one of the lost ones is made to, so a
        // cut in this mode tears a write whenever there is one long enough.
        if (candidates.empty()) {
            for (size_t n = 0; n < changes.size(); ++n) {
                if (!changes[n].truncate && changes[n].data.size() >= 2) {
                    candidates.push_back(n);
                }
            }
            if (!candidates.empty()) {
                const size_t pick = candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(random)];
                // Put in at its sorted place, because the changes are applied in the order of this
                // list.
                landing.insert(std::upper_bound(landing.begin(), landing.end(), pick), pick);
                candidates = {pick};
            }
        }
        if (!candidates.empty()) {
            torn = candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(random)];
        }
    }
    for (size_t n = 0; n < changes.size(); ++n) {
        // Truncations that did not land are not counted as dropped writes. A torn write is in the
        // list, so it counts as torn and not as dropped.
        if (!changes[n].truncate && std::find(landing.begin(), landing.end(), n) == landing.end()) {
            ++figures.droppedWrites;
        }
    }
    for (size_t n : landing) {
        const auto& change = changes[n];
        if (change.truncate) {
            content.resize(static_cast<size_t>(change.offset), '\0');
            continue;
        }
        if (n != torn) {
            Put(content, change.offset, change.data.data(), change.data.size());
            continue;
        }
        // The tear falls inside a sector where the write allows it.
        const size_t size = change.data.size();
        std::vector<size_t> points;
        for (size_t at = 1; at < size; ++at) {
            // Leaves out sector edges: 1024 bytes at offset 0 may be torn anywhere but at 512.
            if ((static_cast<size_t>(change.offset) + at) % kSector != 0) {
                points.push_back(at);
            }
        }
        // Two bytes at offset 511 can part only at the sector edge, which leaves no point; half
        // the size, here 1, is taken then.
        if (points.empty()) {
            points.push_back(size / 2);
        }
        const size_t at = points[std::uniform_int_distribution<size_t>(0, points.size() - 1)(random)];
        const bool headLands = std::bernoulli_distribution(0.5)(random);
        const bool garbage = std::bernoulli_distribution(0.5)(random);
        std::string written = change.data;
        // The range that does not arrive. In a 10-byte write torn at 4, bytes 4 to 9 are lost if
        // the head lands, and bytes 0 to 3 if it does not.
        const size_t lostFrom = headLands ? at : 0;
        const size_t lostTo = headLands ? size : at;
        // Either the lost range is filled with random bytes and the whole length is written, or it
        // keeps what the file held there before.
        if (garbage) {
            for (size_t k = lostFrom; k < lostTo; ++k) {
                written[k] = static_cast<char>(random() & 0xFF);
            }
            Put(content, change.offset, written.data(), size);
        } else {
            const size_t keepFrom = headLands ? 0 : at;
            const size_t keepTo = headLands ? at : size;
            Put(content, change.offset + static_cast<sqlite3_int64>(keepFrom), written.data() + keepFrom,
                keepTo - keepFrom);
        }
        ++figures.tornWrites;
    }
    return content;
}

} // namespace

void FaultVfs::RestoreAfterCut(CutMode mode, std::mt19937& random, CutFigures& figures) {
    bool reordered = false;
    Restore([&](const Entry& entry) {
        std::shared_ptr<Inode> kept = entry.cached;
        // Where the folder was not synced since a creation or deletion, chance decides whether the
        // old or the new state of the name survives. The content then comes from the chosen Inode.
        if (entry.onDisk != entry.cached && std::bernoulli_distribution(0.5)(random)) {
            kept = entry.onDisk;
            ++figures.lostDirectoryChanges;
        }
        // No Inode means that the name has no file after the cut, and Restore removes it.
        return kept ? std::optional(Landed(*kept, mode, random, figures, reordered)) : std::nullopt;
    });
    // Adds at most one for the whole cut, however many files were reordered.
    figures.reorderedCuts += reordered;
}

namespace {

// Each unsynced change or sector by a number of its own: the change's sequence, or the file's
// place among the files and the sector's in the file.
template <typename Entries>
std::vector<std::pair<long, long>> UnsyncedUnits(const Entries& entries, FaultVfs::Unit unit) {
    std::vector<std::pair<long, long>> units;
    long file = 0;
    for (const auto& [path, entry] : entries) {
        // Counted before the check for a missing file, because RestoreAllButOne numbers the
        // entries in the same way and the two must agree.
        ++file;
        if (!entry->cached) {
            continue;
        }
        // A set, so a sector written several times is one unit to lose.
        std::set<long> sectors;
        for (const auto& change : entry->cached->unsynced) {
            if (unit == FaultVfs::Unit::Change) {
                units.emplace_back(change.sequence, 0);
            } else if (!change.truncate && !change.data.empty()) {
                for (auto sector = change.offset / kSector;
                     sector <= (change.offset + static_cast<sqlite3_int64>(change.data.size()) - 1) / kSector;
                     ++sector) {
                    sectors.insert(static_cast<long>(sector));
                }
            }
        }
        for (const long sector : sectors) {
            units.emplace_back(file, sector);
        }
    }
    // A fixed order, so that an index below the count from Unsynced names the same unit in
    // RestoreAllButOne.
    std::sort(units.begin(), units.end());
    return units;
}

} // namespace

// The units that can be lost one at a time: RestoreAllButOne takes 0 up to one less than this.
long FaultVfs::Unsynced(Unit unit) const {
    return static_cast<long>(UnsyncedUnits(entries_, unit).size());
}

// The rest of the changes land in order, and the names are taken as the folder has them now, so no
// creation or deletion is lost here.
void FaultVfs::RestoreAllButOne(Unit unit, long lost, CutFigures& figures) {
    const auto units = UnsyncedUnits(entries_, unit);
    if (lost < 0 || lost >= static_cast<long>(units.size())) {
        throw std::logic_error("no such unsynced change to lose");
    }
    // For a change the first number is its sequence and the second is 0; for a sector they are the
    // file's number and the sector's.
    const auto [lostNumber, lostSector] = units[static_cast<size_t>(lost)];
    long file = 0;
    Restore([&](const Entry& entry) -> std::optional<std::string> {
        ++file;
        if (!entry.cached) {
            return std::nullopt;
        }
        std::string content = entry.cached->onDisk;
        // A lost sector keeps the bytes it has on the disk, whatever the writes around it do.
        const bool losesSector = unit == Unit::Sector && file == lostNumber;
        const auto sectorStart = static_cast<size_t>(lostSector) * kSector;
        // Shorter than a sector, or empty, where the synced file ends inside or before it.
        const std::string before = content.size() > sectorStart ? content.substr(sectorStart, kSector) : "";
        for (const auto& change : entry.cached->unsynced) {
            if (unit == Unit::Change && change.sequence == lostNumber) {
                figures.droppedWrites += !change.truncate;
            } else if (change.truncate) {
                content.resize(static_cast<size_t>(change.offset), '\0');
            } else {
                Put(content, change.offset, change.data.data(), change.data.size());
            }
        }
        // If the file now ends before the lost sector, there is nothing left to put back.
        if (losesSector && content.size() > sectorStart) {
            std::string kept = before;
            // Where the file grew, the lost part reads as zeros. With 600 synced bytes grown to
            // 1024 and sector 1 lost, its 88 old bytes stay and 424 zeros follow. Cutting to the
            // content's end keeps the file's new length.
            kept.resize(std::min<size_t>(kSector, content.size() - sectorStart), '\0');
            content.replace(sectorStart, kept.size(), kept);
            ++figures.staleSectors;
        }
        return content;
    });
}

void FaultVfs::Restore(const std::function<std::optional<std::string>(const Entry&)>& contentAfterCut) {
    // An open connection could still hold or write pages of the old state, so its files must be
    // closed before they are replaced underneath it.
    if (openFiles_ != 0) {
        throw std::logic_error("a power cut is restored with files still open");
    }
    // Calls the function once for each entry, in the order of entries_, which the file count in
    // RestoreAllButOne depends on.
    for (const auto& [path, entry] : entries_) {
        const auto content = contentAfterCut(*entry);
        std::error_code ec;
        if (!content) {
            std::filesystem::remove(path, ec);
            continue;
        }
        // Written past the VFS, so the restoring is neither recorded nor refused while the power
        // is off.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content->data(), static_cast<std::streamsize>(content->size()));
        if (!out) {
            throw std::runtime_error("cannot write " + path + " after the cut");
        }
    }
    // Comes last because it clears the entries the loop reads. It also turns the power on again,
    // so the next connection can open what the cut left.
    StopRecording();
}

} // namespace tallowick::testing
