#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "app/dialogs.h"

// Text of the error dialog for a failure message: the message with a full stop, an empty line and
// the two fixed lines about OK and Abort.
QString errorDialogText(const QString& message);

// The program's name as the error dialog's title: the start path's file name without extension.
QString programNameFromStartPath(const QString& startPath);

// Ends the program at once with status 0: no closing step runs, nothing is saved.
void endProgramAtOnce();

// The one place where failures stop: every handler runs inside run(), which turns an escaping
// exception into the error dialog, so that Qt never sees an exception.
class ErrorGuard {
  public:
    // endAtOnce is what Abort does; tests pass their own to observe it.
    ErrorGuard(Dialogs& dialogs, QString title, std::function<void()> endAtOnce = endProgramAtOnce);

    // Runs the step. True when it finished; false when it failed and the error dialog was shown.
    // Abort in the dialog, or a failure while the dialog is up, calls endAtOnce.
    bool run(const std::function<void()>& step) noexcept;

    // A failure of work done beside the window (the selected photo's tools): shown at once, or,
    // while the error dialog is up, after it in the order they came.
    void reportLater(const QString& message) noexcept;

  private:
    void report(const QString& message, Dialogs::Opening opening) noexcept;

    Dialogs& dialogs_;
    QString title_;
    std::function<void()> endAtOnce_;
    bool reporting_ = false;
    QStringList later_;
};
