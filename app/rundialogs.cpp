#include "app/rundialogs.h"

#include <utility>

#include <QCloseEvent>
#include <QKeySequence>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

namespace {

// A progress dialog that "Interrompi", Escape and its own close button ask to stop: it stays up,
// and goes when the tools have ended, not when they were asked to.
class StopDialog : public QProgressDialog {
  public:
    explicit StopDialog(QWidget* window) : QProgressDialog(window) {}

    void reject() override { emit canceled(); }

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        emit canceled();
    }
};

QProgressDialog* stopDialog(QWidget* window, const QString& name,
                            const std::function<void()>& stop) {
    auto* dialog = new StopDialog(window);
    dialog->setObjectName(name);
    dialog->setWindowTitle(QStringLiteral("Lentara"));
    dialog->setCancelButtonText(QStringLiteral("Interrompi"));
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    // A Space or Return meant for the window must not press "Interrompi": the mouse and Escape
    // stop the tools.
    if (auto* button = dialog->findChild<QPushButton*>()) button->setFocusPolicy(Qt::NoFocus);
    // Qt connects canceled() to cancel(), which would hide the dialog, by name in some versions
    // and by member in others.
    QObject::disconnect(dialog, SIGNAL(canceled()), dialog, SLOT(cancel()));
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

QString stoppingText() { return QStringLiteral("Interruzione in corso..."); }

}  // namespace

QShortcut* addQuitShortcut(QWidget* where, QWidget* window) {
    auto* quit = new QShortcut(where);
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    // Some desktops define no Quit binding; Ctrl+Q is the usual one there.
    if (keys.isEmpty()) keys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    quit->setKeys(keys);
    QObject::connect(quit, &QShortcut::activated, window, &QWidget::close);
    return quit;
}

StopOffer::StopOffer(QWidget* window, std::function<void()> stop)
    : window_(window), stop_(std::move(stop)) {}

StopOffer::~StopOffer() { delete dialog_; }

void StopOffer::setOffered(bool offered) {
    if (!offered) {
        delete dialog_;
        return;
    }
    if (dialog_) return;
    dialog_ = stopDialog(window_, QStringLiteral("toolStopDialog"), stop_);
    dialog_->setLabelText(QStringLiteral("Operazione in corso, attendere..."));
    dialog_->setRange(0, 0);  // no known end: a moving bar
    // It comes while the user works in the window: it takes no key from there, a click reaches
    // it.
    dialog_->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog_->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    dialog_->setFocusPolicy(Qt::NoFocus);
    dialog_->show();
}

UpdateProgress::UpdateProgress(QWidget* window, int total, Label label, std::function<void()> stop)
    : label_(std::move(label)), stop_(std::move(stop)), total_(total) {
    dialog_ = stopDialog(window, QStringLiteral("updateProgressDialog"), [this] { this->stop(); });
    // Not modal: the window, disabled meanwhile, takes no input anyway, and a window behind a
    // modal dialog never hears of its close button or the window manager's close. Quit from here
    // closes the window as from the window.
    addQuitShortcut(dialog_, window);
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

void UpdateProgress::stop() {
    stopping_ = true;
    showCount();
    stop_();
}

void UpdateProgress::setDone(int done) {
    done_ = done;
    if (!countRefresh_.isActive()) countRefresh_.start();
}

void UpdateProgress::showCount() {
    if (!dialog_) return;
    dialog_->setLabelText(stopping_ ? stoppingText() : label_(done_, total_));
    // The bar itself: the dialog's setValue would handle events in the middle of a tool's output.
    bar_->setValue(done_);
}
