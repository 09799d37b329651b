#include "app/rundialogs.h"

#include <utility>

#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace {

// A progress dialog whose "Interrompi" and Escape call stop and leave the dialog up: it goes
// when the tools have ended, not when they were asked to.
QProgressDialog* stopDialog(QWidget* window, const QString& name,
                            const std::function<void()>& stop) {
    auto* dialog = new QProgressDialog(window);
    dialog->setObjectName(name);
    dialog->setWindowTitle(QStringLiteral("Lentara"));
    dialog->setCancelButtonText(QStringLiteral("Interrompi"));
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    // A Space or Return meant for the window must not press "Interrompi": the mouse and Escape
    // stop the tools.
    if (auto* button = dialog->findChild<QPushButton*>()) button->setFocusPolicy(Qt::NoFocus);
    QObject::disconnect(dialog, &QProgressDialog::canceled, dialog, &QProgressDialog::cancel);
    // Asked again, it asks again: the tools stopping may themselves hang.
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [stop] { stop(); });
    return dialog;
}

// Shown with the keyboard focus, also without a window manager to hand it over.
void showFocused(QProgressDialog* dialog) {
    dialog->setEnabled(true);  // a window of its own: it takes input while the window may not
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->setFocus();
}

}  // namespace

StopOffer::StopOffer(QWidget* window, std::function<void()> stop, int delayMs)
    : window_(window), stop_(std::move(stop)), delayMs_(delayMs) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &StopOffer::offer);
}

StopOffer::~StopOffer() { delete dialog_; }

void StopOffer::setWorking(bool working) {
    if (working) {
        if (!dialog_) timer_.start(delayMs_);
        return;
    }
    timer_.stop();
    delete dialog_;
}

void StopOffer::offer() {
    dialog_ = stopDialog(window_, QStringLiteral("toolStopDialog"), stop_);
    dialog_->setLabelText(QStringLiteral("Operazione in corso, attendere..."));
    dialog_->setRange(0, 0);  // no known end: a moving bar
    showFocused(dialog_);
}

UpdateProgress::UpdateProgress(QWidget* window, int total, Label label, std::function<void()> stop)
    : label_(std::move(label)), total_(total) {
    dialog_ = stopDialog(window, QStringLiteral("updateProgressDialog"), stop);
    dialog_->setWindowModality(Qt::WindowModal);
    bar_ = new QProgressBar(dialog_);
    dialog_->setBar(bar_);
    bar_->setRange(0, total_);
    countRefresh_.setSingleShot(true);
    countRefresh_.setInterval(kCountRefreshMs);
    connect(&countRefresh_, &QTimer::timeout, this, &UpdateProgress::showCount);
    showCount();
    showFocused(dialog_);
}

UpdateProgress::~UpdateProgress() { delete dialog_; }

void UpdateProgress::setDone(int done) {
    done_ = done;
    if (!countRefresh_.isActive()) countRefresh_.start();
}

void UpdateProgress::showCount() {
    if (!dialog_) return;
    dialog_->setLabelText(label_(done_, total_));
    // The bar itself: the dialog's setValue would handle events in the middle of a tool's output.
    bar_->setValue(done_);
}
