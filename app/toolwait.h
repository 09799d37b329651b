#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>


class ToolRunner;

// Held while a handler runs an outside tool. The window keeps painting and shows the busy cursor,
// but takes no input and runs no other handler; when the tool takes longer than stopOfferDelay a
// small dialog offers to stop it ("Interrompi"), the one way out of a tool that never ends.
class ToolWait : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultStopOfferDelayMs = 3000;

    // toolsRunning counts the waits under way, so the window can refuse to close meanwhile.
    ToolWait(ToolRunner& runner, QWidget* window, int& toolsRunning,
             int stopOfferDelayMs = defaultStopOfferDelayMs);
    ~ToolWait() override;
    ToolWait(const ToolWait&) = delete;
    ToolWait& operator=(const ToolWait&) = delete;

    // The stop dialog, once offered (for tests).
    QProgressDialog* stopDialog() const { return stopDialog_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void offerStop();

    ToolRunner& runner_;
    QWidget* window_;
    int& toolsRunning_;
    QTimer stopOfferTimer_;
    QPointer<QProgressDialog> stopDialog_;
};
