#pragma once

// Waiting for tool jobs in the tests: each wait has a deadline, and a job that outlives it fails
// the test and is killed, so a fault shows as a failure instead of a hang.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tools/toolrunner.h"

namespace jobwait {

inline constexpr int kDeadlineMs = 30000;

// What a job left when it ended.
struct Ended {
    bool ended = false;
    ToolOutcome outcome;
    QString captureFailure;  // the runner's verdict on a capture run
};

// Keeps what a job leaves when it ends, from its start on: the job is deleted soon after its end,
// so one of several jobs may end and go while another is waited for.
class EndWatch {
  public:
    EndWatch(ToolRunner& runner, ToolJob* job) : job_(job) {
        if (job == nullptr) return;
        QObject::connect(job, &ToolJob::ended, &guard_, [this, &runner, job] {
            ended_.outcome = job->outcome();
            ended_.captureFailure = runner.captureFailure(*job);
            ended_.ended = true;
        });
    }

    // Handles events until the job has ended, at most deadlineMs; a job still running then fails
    // the test and is killed.
    const Ended& wait(int deadlineMs = kDeadlineMs) {
        if (!testsupport::waitUntil([this] { return ended_.ended || !job_; }, deadlineMs)) {
            ADD_FAILURE() << job_->tool().toStdString() << " did not end within " << deadlineMs
                          << " ms";
            job_->kill();
            testsupport::waitUntil([this] { return ended_.ended || !job_; }, 5000);
        }
        if (!ended_.ended) ADD_FAILURE() << "a job went without telling its end";
        return ended_;
    }

  private:
    QObject guard_;  // ends the connection with the watch
    QPointer<ToolJob> job_;
    Ended ended_;
};

inline Ended waitForEnd(ToolRunner& runner, ToolJob* job, int deadlineMs = kDeadlineMs) {
    return EndWatch(runner, job).wait(deadlineMs);
}

// A run to its end: start() throws as the runner does.
inline ToolOutcome run(ToolRunner& runner, const QString& tool, const QStringList& arguments,
                       const ToolStart& how = {}) {
    return waitForEnd(runner, runner.start(tool, arguments, how)).outcome;
}

// A capture run to its end; its failure, empty when it went through. startCapture() throws as
// the runner does.
inline QString capture(ToolRunner& runner, const QString& tool, const QStringList& arguments,
                       const QString& captureFile, bool withErrors) {
    return waitForEnd(runner, runner.startCapture(tool, arguments, captureFile, withErrors))
        .captureFailure;
}

}  // namespace jobwait
