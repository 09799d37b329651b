#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

class QProgressBar;
class QShortcut;
class QWidget;

// The Quit command (the platform's Quit keys, else Ctrl+Q) while `where` has the focus: it closes
// `window`, which reaches its closeEvent as any other close does.
QShortcut* addQuitShortcut(QWidget* where, QWidget* window);

// The small dialog that offers to stop a hung tool working beside the window for the selected
// photo (a dcraw or a readout): "Interrompi" stops it. It comes while the user works in the
// window, so it never takes the keyboard focus: a click reaches it.
class StopOffer : public QObject {
    Q_OBJECT
  public:
    StopOffer(QWidget* window, std::function<void()> stop);
    ~StopOffer() override;

    // Shows the dialog (a tool hangs) or takes it away.
    void setOffered(bool offered);
    QProgressDialog* dialog() const { return dialog_; }

  private:
    QWidget* window_;
    std::function<void()> stop_;
    QPointer<QProgressDialog> dialog_;
};

// The update run's progress: a dialog shown and given the focus from the first moment, while the
// window, disabled, takes no input; it counts the photos done with a bar, and "Interrompi",
// Escape or its close button stop the run, after which it says "Interruzione in corso..." and
// still offers "Interrompi". It stays until the run's closing message.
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
    // What "Interrompi" does: the run is asked to stop, and the dialog says so.
    void stop();
    QProgressDialog* dialog() const { return dialog_; }

  private:
    void showCount();

    QPointer<QProgressDialog> dialog_;
    QProgressBar* bar_ = nullptr;
    Label label_;
    std::function<void()> stop_;
    QTimer countRefresh_;
    int done_ = 0;
    int total_ = 0;
    bool stopping_ = false;
};
