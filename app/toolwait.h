#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

class QProgressBar;
class ToolRunner;

// Held while a handler runs an outside tool. The window keeps painting and shows the busy cursor;
// only the stop dialog takes input meanwhile. The user's input for the program (keys, mouse
// clicks and wheel, close requests) is held and delivered in its original order once the tool
// has ended, as it would be to a program that blocks while the tool runs, so nothing typed ahead
// is lost. When the tool takes longer than stopOfferDelay a small dialog offers to stop it
// ("Interrompi", or Escape), the one way out of a tool that never ends. A run that counts its
// progress offers instead, sooner, a dialog with the count and a bar that stops it the same way.
class ToolWait : public QObject {
    Q_OBJECT
  public:
    static constexpr int defaultStopOfferDelayMs = 3000;
    static constexpr int kCountRefreshMs = 100;

    // toolsRunning counts the waits under way.
    ToolWait(ToolRunner& runner, QWidget* window, int& toolsRunning,
             int stopOfferDelayMs = defaultStopOfferDelayMs);
    ~ToolWait() override;
    ToolWait(const ToolWait&) = delete;
    ToolWait& operator=(const ToolWait&) = delete;

    // Replaces the stop dialog: once delayMs have passed, a dialog shows label(done, total) and
    // a bar, with "Interrompi"; setDone() updates it, shown or not yet (the count shown at most
    // every kCountRefreshMs).
    using ProgressLabel = std::function<QString(int done, int total)>;
    void countProgress(int total, int delayMs, ProgressLabel label);
    void setDone(int done);

    // Whether the stop dialog (its window, a widget or a shortcut of it) is the receiver.
    bool inStopDialog(QObject* receiver) const;

  private:
    void offerStop();
    void showCount();

    ToolRunner& runner_;
    QWidget* window_;
    int& toolsRunning_;
    QTimer stopOfferTimer_;
    QTimer countRefresh_;  // the count shown next, a moment after setDone()
    QPointer<QProgressDialog> stopDialog_;
    QProgressBar* bar_ = nullptr;  // the counted dialog's bar
    ProgressLabel label_;          // set for a counted run
    int done_ = 0;
    int total_ = 0;
};
