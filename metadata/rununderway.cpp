/*
 * Holds an update or an undo from its start to its end. A start creates the run, wires its signals
 * and passes on the confirmation; the run's finished signal leads to the matching handler, which
 * takes the result and emits one outcome. The filled pointer doubles as the busy mark, so a start
 * does nothing while either is set.
 */
#include "metadata/rununderway.h"

#include "snapshot/undohistory.h"
#include "writing/commandlinelimit.h"

RunUnderWay::RunUnderWay(ToolRunner& runner, WarmExiftools& writers, UndoHistory& history,
                         QObject* parent)
    : QObject(parent), runner_(runner), writers_(writers), history_(history) {}

RunUnderWay::~RunUnderWay() = default;

template <typename Run>
void RunUnderWay::connectRun(Run& run) {
    run.setWriters(&writers_);
    connect(&run, &Run::progress, this, [this](int done, int) { emit progress(done); });
}

void RunUnderWay::startUpdate(const UpdateRequest& request, const Confirm& confirm) {
    if (active()) return;
    update_ = std::make_unique<UpdateRun>(runner_, systemCommandLineLimit(), processes_);
    connectRun(*update_);
    update_->setSnapshotFile(history_.snapshotFile());
    connect(update_.get(), &UpdateRun::finished, this, &RunUnderWay::updateEnded);
    const int total = UpdateRun::tickedCount(request);
    update_->confirmAndStart(request, [&](const QString& title, const QString& text) {
        return confirm(title, text, total, &UpdateRun::progressText);
    });
}

void RunUnderWay::startUndo(const Confirm& confirm) {
    if (active()) return;
    undo_ = std::make_unique<UndoRun>(runner_, history_.snapshotFile(), systemCommandLineLimit(),
                                      processes_);
    connectRun(*undo_);
    connect(undo_.get(), &UndoRun::finished, this, &RunUnderWay::undoEnded);
    // The total is read inside the callback because the undo has planned its work by the time it
    // asks; read out here it would come too early.
    undo_->confirmAndStart([&](const QString& title, const QString& text) {
        return confirm(title, text, undo_->total(), &UndoRun::progressText);
    });
}

void RunUnderWay::cancel() {
    if (update_) update_->cancel();
    if (undo_) undo_->cancel();
}

// The run goes once its own signal has returned; its result is taken first.
template <typename Run>
auto RunUnderWay::takeResult(std::unique_ptr<Run>& owned) {
    // Releasing the pointer first makes active() false before finished() is emitted, so a receiver
    // can start the next run from its slot.
    Run* run = owned.release();
    run->disconnect(this);
    run->deleteLater();
    return run->result();
}

void RunUnderWay::updateEnded() {
    Outcome outcome;
    outcome.update = takeResult(update_);
    // The history is told before finished() goes out, so receivers find it already informed.
    if (outcome.update->kind == UpdateResult::Kind::Finished)
        history_.lastRunKept(outcome.update->notUndoable);
    emit finished(outcome);
}

void RunUnderWay::undoEnded() {
    Outcome outcome;
    outcome.undo = takeResult(undo_);
    emit finished(outcome);
}
