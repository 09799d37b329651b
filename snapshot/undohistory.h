#pragma once

#include <QString>
#include <QStringList>

#include "writing/filestamp.h"

// What can be undone: the owner of the snapshot file of the last update run ("Lentara_undo.json"
// in the tool directory) and of the logs a run whose program died left in the temporary
// directory. The window asks it whether the undo command is on, and why not.
class UndoHistory {
  public:
    UndoHistory(const QString& toolDirectory, QString temporaryDirectory);

    const QString& snapshotFile() const { return snapshotFile_; }

    struct State {
        bool possible = false;  // a snapshot to apply, or one the undo must say it cannot use
        QString whyNot;         // when not possible for a reason worth telling; empty otherwise
    };
    // Read from the file when it changed since last asked.
    State state();

    // Keeps the snapshot of a run whose program died (crashedruns.h); a run whose exiftools still
    // write is taken at a later call. Returns what must be told, one message each.
    QStringList recoverCrashedRuns();

    // Told after each update run: why it could not keep its snapshot (nothing is undone until
    // the next run), empty when it did.
    void lastRunKept(const QString& whyNot);

  private:
    QString snapshotFile_;
    QString temporaryDirectory_;
    FileStamp seen_;
    State state_;
    QString notKept_;
};
