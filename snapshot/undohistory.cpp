#include "snapshot/undohistory.h"

#include <exception>

#include "snapshot/crashedruns.h"
#include "snapshot/undosnapshot.h"

UndoHistory::UndoHistory(const QString& toolDirectory, QString temporaryDirectory)
    : snapshotFile_(undoSnapshotPath(toolDirectory)),
      temporaryDirectory_(std::move(temporaryDirectory)) {
    seen_.size = -2;  // never read yet
}

UndoHistory::State UndoHistory::state() {
    const FileStamp now = FileStamp::of(snapshotFile_);
    if (now == seen_) return state_;
    seen_ = now;
    state_ = {};
    try {
        const std::optional<UndoSnapshot> snapshot = loadSnapshot(snapshotFile_);
        state_.possible = snapshot && !snapshot->isEmpty();
    } catch (const std::exception&) {
        state_.possible = true;  // the undo tells why it cannot use the file
    }
    if (!state_.possible) state_.whyNot = notKept_;
    return state_;
}

QStringList UndoHistory::recoverCrashedRuns() {
    return keepSnapshotsOfCrashedRuns(temporaryDirectory_).failures;
}

void UndoHistory::lastRunKept(const QString& whyNot) {
    notKept_ = whyNot;
    seen_.size = -2;
}
