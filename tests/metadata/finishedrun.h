#pragma once

#include <functional>

#include <QObject>

#include <gtest/gtest.h>

#include "metadata/undorun.h"
#include "metadata/updaterun.h"
#include "support/testsupport.h"

// The update run reports its end by a signal; the tests wait for it with a deadline, so a run
// that never ends fails its test instead of hanging it.
namespace finishedrun {

inline constexpr int kDeadlineMs = 120000;

// Calls start (which starts run: start() or confirmAndStart()) and lets the event loop go until
// run has finished; then its result. A run still going at the deadline fails the test and is
// stopped.
inline UpdateResult after(UpdateRun& run, const std::function<void()>& start,
                          int timeoutMs = kDeadlineMs) {
    bool finished = false;
    const QMetaObject::Connection connection =
        QObject::connect(&run, &UpdateRun::finished, [&finished] { finished = true; });
    start();
    const bool ended = testsupport::waitUntil([&finished] { return finished; }, timeoutMs);
    QObject::disconnect(connection);
    EXPECT_TRUE(ended) << "the update run did not finish within " << timeoutMs << " ms";
    if (!ended) run.cancel();
    EXPECT_FALSE(run.running());
    return run.result();
}

// Starts run over request and waits for its end.
inline UpdateResult started(UpdateRun& run, const UpdateRequest& request,
                            int timeoutMs = kDeadlineMs) {
    return after(
        run, [&] { run.start(request); }, timeoutMs);
}

// Starts the undo, answering its confirmation with Yes, and waits for its end.
inline UndoResult undone(UndoRun& run, int timeoutMs = kDeadlineMs) {
    bool finished = false;
    const QMetaObject::Connection connection =
        QObject::connect(&run, &UndoRun::finished, [&finished] { finished = true; });
    run.confirmAndStart([](const QString&, const QString&) { return true; });
    const bool ended = testsupport::waitUntil([&finished] { return finished; }, timeoutMs);
    QObject::disconnect(connection);
    EXPECT_TRUE(ended) << "the undo did not finish within " << timeoutMs << " ms";
    if (!ended) run.cancel();
    EXPECT_FALSE(run.running());
    return run.result();
}

}  // namespace finishedrun
