// A test-only SQLite VFS over the default one, registered as the default so that the program's
// own OpenDatabase goes through it. It counts every call and can fail a chosen one the way the
// real VFS fails it, and it can model a power cut: it keeps what each file holds on the disk
// (what a sync covered) apart from what the page cache holds, and at a chosen moment turns the
// power off and leaves on disk what a disk might keep of the writes no sync covered.
//
// The disk model is Inode (a file's synced bytes, its cached bytes and the changes no sync
// covered yet) and Entry (what a folder names at a path, on the disk and now), kept in entries_.
// VfsCalls feeds it SQLite's calls; a file operation made outside SQLite (a settings file
// written and renamed into place, a folder synced) joins the model the same way: count it as a
// disk event through Begin, then change the entry and inode as a write, a sync or a deletion does.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace tallowick::testing {

enum class VfsCall {
    Open,
    Delete,
    Access,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
};
inline constexpr std::size_t kVfsCallKinds = 11;
const char* NameOf(VfsCall call);

// Where to put files whose disk the VFS models while recording: memory (/dev/shm) where the
// machine has it, since a real disk under them would only cost time; else the temporary folder.
std::filesystem::path ModelledDiskFolder();

// What the disk keeps of the writes that no sync covered when the power goes.
enum class CutMode {
    // The disk wrote them back in order and stopped part-way.
    InOrder,
    // Any of them, in order.
    Drop,
    // Any of them, in any order.
    Reorder,
    // Any of them, and one of those that landed only in part, cut inside a sector; the rest of
    // its range holds the old bytes or garbage.
    Tear,
    // The disk takes sectors, not calls: each sector that the writes changed holds what it held
    // after any one of them, or its synced content, whatever its neighbours hold. A write that
    // spans sectors thus lands in part, and a small write beside others in its sector lands
    // with them.
    Sectors,
};

struct CutFigures {
    long droppedWrites = 0;
    long reorderedCuts = 0;
    long tornWrites = 0;
    // Sectors left holding an older content than the last write gave them.
    long staleSectors = 0;
    // Creations and deletions of files that no directory sync covered, undone by the cut.
    long lostDirectoryChanges = 0;
};

class FaultVfs {
public:
    // Registers the VFS as SQLite's default on first use.
    static FaultVfs& Install();

    // The calls of each kind since the last reset.
    void ResetCounts() { counts_.fill(0); }
    long Count(VfsCall call) const { return counts_[static_cast<std::size_t>(call)]; }

    // The nth call of that kind from now on (1 is the next) fails once with this result code.
    void FailCall(VfsCall call, long nth, int resultCode);
    void ClearFailure() { failure_.armed = false; }
    bool FailureFired() const { return failure_.fired; }

    // From now on the VFS keeps what every file holds on the disk, starting from what the files
    // hold now; the real syncs are left out, since the disk is modelled here.
    void StartRecording();
    // The calls that change a file or the folder since StartRecording: creations, writes,
    // truncations, syncs and deletions. Power cuts fall between two of them.
    long Events() const { return events_; }
    // The power goes just before that event: it fails, and so does every call after it that
    // would read or change a file.
    void CutPowerBefore(long event) { cutBefore_ = event; }
    void CutPowerNow() { powerOff_ = true; }
    // An event of another file's operation that a test models itself (rekey's settings): counted
    // among the VFS's own, so a cut can fall before it; false once the power is off.
    bool OtherDiskEvent() {
        if (recording_ && ++events_ == cutBefore_) {
            powerOff_ = true;
        }
        return !powerOff_;
    }
    bool PowerIsOff() const { return powerOff_; }
    // Once every file is closed: writes to the real files what the disk may hold after the
    // cut, drawn at random in that mode, counts it, stops recording and turns the power on.
    void RestoreAfterCut(CutMode mode, std::mt19937& random, CutFigures& figures);
    // The call that the power cut fell before.
    VfsCall CutCall() const { return cutCall_; }
    // What the disk may have failed to carry out of all it had when the power went, counted
    // over every file: the writes and truncations no sync covered, or the sectors they changed.
    enum class Unit { Change, Sector };
    long Unsynced(Unit unit) const;
    // As RestoreAfterCut, but every unsynced change reaches the disk except the nth change or
    // sector (0 is the first: changes in the order they came, sectors by file and place), which
    // the disk never got: it had carried out every request but one, or written every sector of
    // a sync but one. Creations and deletions all land.
    void RestoreAllButOne(Unit unit, long lost, CutFigures& figures);
    // Ends recording without a cut.
    void StopRecording();

private:
    friend struct VfsCalls;
    struct Inode;
    struct Entry;

    FaultVfs() = default;
    // Counts the call; false, with the result code to give, when it is to fail.
    bool Begin(VfsCall call, bool changesDisk, int& resultCode);
    // What the folder names at that path, read from the real file the first time it is asked.
    Entry& EntryFor(const std::string& path);
    // A directory sync: every creation and deletion in that file's folder reaches the disk.
    void SyncDirectory(const std::string& path);
    // Writes each recorded file as the cut leaves it (removed where that gives nothing) and ends
    // the recording.
    void Restore(const std::function<std::optional<std::string>(const Entry&)>& contentAfterCut);

    std::array<long, kVfsCallKinds> counts_{};
    struct Failure {
        bool armed = false;
        bool fired = false;
        VfsCall call = VfsCall::Open;
        long nth = 0;
        int resultCode = 0;
    } failure_;

    bool recording_ = false;
    bool powerOff_ = false;
    long events_ = 0;
    long changesMade_ = 0;
    VfsCall cutCall_ = VfsCall::Open;
    long cutBefore_ = 0;
    // Grows at every recording, so that a file opened before it looks up its entry again.
    long generation_ = 0;
    int openFiles_ = 0;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
};

} // namespace tallowick::testing
