#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "metadata/undorun.h"
#include "metadata/updaterun.h"

class ToolRunner;
class UndoHistory;
class WarmExiftools;

// The one writing run under way, an update run or the undo of the last one, owned here rather
// than by the window: one at a time, one progress signal, one end. The undo history learns of
// each update run's snapshot; the window shows the progress and tells the outcome.
class RunUnderWay : public QObject {
    Q_OBJECT
  public:
    // The question before a run and, answered Yes, its photo count and progress caption.
    using ProgressText = QString (*)(int done, int total);
    using Confirm = std::function<bool(const QString& title, const QString& text, int total,
                                       ProgressText progressText)>;
    // What a run ended with: one of the two.
    struct Outcome {
        std::optional<UpdateResult> update;
        std::optional<UndoResult> undo;
    };

    RunUnderWay(ToolRunner& runner, WarmExiftools& writers, UndoHistory& history,
                QObject* parent = nullptr);
    ~RunUnderWay() override;

    bool active() const { return update_ || undo_; }
    // How many exiftool processes share a run's photos.
    void setProcesses(int processes) { processes_ = processes; }

    // Each asks first and then starts; nothing happens while a run is under way. finished()
    // comes for every start, also after No or with nothing to do.
    void startUpdate(const UpdateRequest& request, const Confirm& confirm);
    void startUndo(const Confirm& confirm);
    // "Interrompi": the run's exiftools are interrupted.
    void cancel();

  signals:
    void progress(int done);
    // The run has ended: active() is false, and the outcome is the run's.
    void finished(const RunUnderWay::Outcome& outcome);

  private:
    template <typename Run>
    void connectRun(Run& run);
    template <typename Run>
    auto takeResult(std::unique_ptr<Run>& owned);
    void updateEnded();
    void undoEnded();

    ToolRunner& runner_;
    WarmExiftools& writers_;
    UndoHistory& history_;
    int processes_ = UpdateRun::defaultProcesses();
    std::unique_ptr<UpdateRun> update_;
    std::unique_ptr<UndoRun> undo_;
};
