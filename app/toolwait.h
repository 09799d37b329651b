#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

class ToolRunner;

// Held while a handler runs an outside tool. The window keeps painting and shows the busy cursor;
// only the stop dialog takes input meanwhile. The user's input for the program (keys, mouse
// clicks and wheel, close requests) is held and delivered in its original order once the tool
// has ended, as it would be to a program that blocks while the tool runs, so nothing typed ahead
// is lost. When the tool takes longer than stopOfferDelay a small dialog offers to stop it
// ("Interrompi", or Escape), the one way out of a tool that never ends.
class ToolWait : public QObject {
    Q_OBJECT
  public:
    static constexpr int defaultStopOfferDelayMs = 3000;

    // toolsRunning counts the waits under way.
    ToolWait(ToolRunner& runner, QWidget* window, int& toolsRunning,
             int stopOfferDelayMs = defaultStopOfferDelayMs);
    ~ToolWait() override;
    ToolWait(const ToolWait&) = delete;
    ToolWait& operator=(const ToolWait&) = delete;

    // The stop dialog, once offered (for tests).
    QProgressDialog* stopDialog() const { return stopDialog_; }
    // Whether the stop dialog (its window, a widget or a shortcut of it) is the receiver.
    bool inStopDialog(QObject* receiver) const;

  private:
    void offerStop();

    ToolRunner& runner_;
    QWidget* window_;
    int& toolsRunning_;
    QTimer stopOfferTimer_;
    QPointer<QProgressDialog> stopDialog_;
};
