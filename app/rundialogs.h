#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

class QProgressBar;
class QWidget;

// The small dialog that offers to stop tools working beside the window for the selected photo
// (a hung dcraw or readout): it shows once the work has lasted delayMs, with "Interrompi" (or
// Escape), and goes when the work ends. The window stays live meanwhile.
class StopOffer : public QObject {
    Q_OBJECT
  public:
    static constexpr int defaultDelayMs = 3000;

    StopOffer(QWidget* window, std::function<void()> stop, int delayMs = defaultDelayMs);
    ~StopOffer() override;

    // Work started (the delay starts again) or ended (the dialog goes).
    void setWorking(bool working);
    void setDelay(int milliseconds) { delayMs_ = milliseconds; }
    QProgressDialog* dialog() const { return dialog_; }

  private:
    void offer();

    QWidget* window_;
    std::function<void()> stop_;
    int delayMs_;
    QTimer timer_;
    QPointer<QProgressDialog> dialog_;
};

// The update run's progress: a window-modal dialog, shown and given the focus from the first
// moment, so the window takes no input while exiftool writes; it counts the photos done with a
// bar, and "Interrompi" (or Escape) stops the run. The dialog stays until the run has ended.
class UpdateProgress : public QObject {
    Q_OBJECT
  public:
    static constexpr int kCountRefreshMs = 100;
    using Label = std::function<QString(int done, int total)>;

    UpdateProgress(QWidget* window, int total, Label label, std::function<void()> stop);
    ~UpdateProgress() override;

    // The count shown at most every kCountRefreshMs: laying out and painting the dialog for every
    // photo would take time from the tools that write them.
    void setDone(int done);
    QProgressDialog* dialog() const { return dialog_; }

  private:
    void showCount();

    QPointer<QProgressDialog> dialog_;
    QProgressBar* bar_ = nullptr;
    Label label_;
    QTimer countRefresh_;
    int done_ = 0;
    int total_ = 0;
};
