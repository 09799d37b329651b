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
    // Read only when small: a snapshot of no photo is a few bytes, and reading a large one for
    // the command's state would cost every start. A file it cannot use the undo tells.
    constexpr qint64 kSmall = 4096;
    try {
        const std::optional<UndoSnapshot> snapshot =
            now.exists && now.size < kSmall ? loadSnapshot(snapshotFile_) : std::nullopt;
        state_.possible = now.exists && (now.size >= kSmall || (snapshot && !snapshot->isEmpty()));
    } catch (const std::exception&) {
        state_.possible = true;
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
