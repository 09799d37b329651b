#include "app/toolwait.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "tools/toolrunner.h"

namespace {

// User input that is held while a tool runs, rather than refused.
bool isHeldInput(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::Close:
        case QEvent::Quit:
            return true;
        case QEvent::MouseMove:  // a drag under way; a bare move only hovers
            return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
        default:
            return false;
    }
}

// Input that has no meaning later (a drop, a touch) is refused while a tool runs.
bool isRefusedInput(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

bool isEscape(const QEvent& event) {
    return (event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease ||
            event.type() == QEvent::ShortcutOverride) &&
           static_cast<const QKeyEvent&>(event).key() == Qt::Key_Escape;
}

// The widget whose native window this is, if any.
QWidget* widgetOfWindow(QObject* object) {
    auto* window = qobject_cast<QWindow*>(object);
    if (!window) return qobject_cast<QWidget*>(object);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) return widget;
    }
    return nullptr;
}

// Holds the user's input while any tool wait is under way and delivers it, in order, once none
// is and no dialog is up. One for the program, installed only while it has work.
class InputHold : public QObject {
  public:
    static InputHold& instance() {
        static QPointer<InputHold> hold;
        if (!hold) hold = new InputHold(qApp);
        return *hold;
    }

    void begin(ToolWait* wait) {
        waits_.push_back(wait);
        install();
    }
    void end(ToolWait* wait) {
        waits_.erase(std::remove(waits_.begin(), waits_.end(), wait), waits_.end());
        if (waits_.empty()) scheduleReplay(0);
    }
    void setWindow(QWidget* window) { window_ = window; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isHeldInput(*event) && !isRefusedInput(*event)) return false;
        if (waits_.empty() && held_.empty()) return false;  // nothing to keep in order
        // What the replay delivers, and what a dialog it opens takes, pass.
        if (waits_.empty() && replaying_) return false;
        QObject* receiver = watched;
        for (ToolWait* wait : waits_) {
            if (!wait->inStopDialog(watched)) continue;
            // Escape and the mouse work the stop dialog; other keys belong to the window.
            const bool key =
                event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
            if (!key || isEscape(*event) || !window_) return false;
            receiver = window_->windowHandle() ? static_cast<QObject*>(window_->windowHandle())
                                               : window_.data();
            break;
        }
        // Between runs, a dialog opened by a handler takes its input as usual.
        if (waits_.empty() && QApplication::activeModalWidget()) return false;
        if (isRefusedInput(*event) && !isHeldInput(*event)) return true;
        if (event->type() == QEvent::Close || event->type() == QEvent::Quit) {
            event->ignore();  // not now: the request is carried out after the run
            if (event->type() == QEvent::Close) {
                held_.push_back({receiver, nullptr});
                return true;
            }
        }
        held_.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

  private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;  // none: a close request
    };

    explicit InputHold(QObject* parent) : QObject(parent) {}

    void install() {
        if (installed_) return;
        qApp->installEventFilter(this);
        installed_ = true;
    }
    void uninstall() {
        if (!installed_) return;
        qApp->removeEventFilter(this);
        installed_ = false;
    }
    void scheduleReplay(int delayMs) {
        QTimer::singleShot(delayMs, this, [this] { replay(); });
    }

    // Delivers the held input in order. An event may start another tool wait, which goes on
    // holding behind what is still queued; a dialog still up (the one that ends the handler)
    // is waited for, as input typed ahead would only reach the window after it.
    void replay() {
        if (replaying_ || !waits_.empty()) return;
        replaying_ = true;
        while (waits_.empty() && !held_.empty()) {
            if (QApplication::activeModalWidget()) {
                scheduleReplay(20);
                break;
            }
            Held held = std::move(held_.front());
            held_.pop_front();
            if (!held.receiver) continue;
            if (!held.event) {
                // The normal close path, as the request would have taken.
                if (QWidget* widget = widgetOfWindow(held.receiver)) widget->close();
            } else {
                QCoreApplication::sendEvent(held.receiver, held.event.get());
            }
        }
        replaying_ = false;
        if (waits_.empty() && held_.empty()) uninstall();
    }

    std::vector<ToolWait*> waits_;
    std::deque<Held> held_;
    QPointer<QWidget> window_;
    bool installed_ = false;
    bool replaying_ = false;
};

}  // namespace

ToolWait::ToolWait(ToolRunner& runner, QWidget* window, int& toolsRunning, int stopOfferDelayMs)
    : runner_(runner), window_(window), toolsRunning_(toolsRunning) {
    ++toolsRunning_;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    InputHold::instance().setWindow(window);
    InputHold::instance().begin(this);
    runner_.setEventsWhileWaiting(true);
    stopOfferTimer_.setSingleShot(true);
    connect(&stopOfferTimer_, &QTimer::timeout, this, &ToolWait::offerStop);
    stopOfferTimer_.start(stopOfferDelayMs);
    countRefresh_.setSingleShot(true);
    countRefresh_.setInterval(kCountRefreshMs);
    connect(&countRefresh_, &QTimer::timeout, this, &ToolWait::showCount);
}

ToolWait::~ToolWait() {
    runner_.setEventsWhileWaiting(false);
    delete stopDialog_;
    InputHold::instance().end(this);
    QApplication::restoreOverrideCursor();
    --toolsRunning_;
}

bool ToolWait::inStopDialog(QObject* receiver) const {
    if (!stopDialog_ || !receiver) return false;
    if (receiver == stopDialog_->windowHandle()) return true;
    // Its widgets and its Escape shortcut are its children.
    for (QObject* object = receiver; object; object = object->parent()) {
        if (object == stopDialog_) return true;
    }
    return false;
}

void ToolWait::countProgress(int total, int delayMs, ProgressLabel label) {
    total_ = total;
    label_ = std::move(label);
    stopOfferTimer_.start(delayMs);
}

void ToolWait::setDone(int done) {
    done_ = done;
    // Shown at most every kCountRefreshMs: laying out and painting the dialog for every photo
    // would take time from the tools that write them.
    if (stopDialog_ && label_ && !countRefresh_.isActive()) countRefresh_.start();
}

void ToolWait::showCount() {
    if (!stopDialog_) return;
    stopDialog_->setLabelText(label_(done_, total_));
    // The bar itself, not the dialog's setValue, which would handle events in the middle of the
    // runner's own handling of a tool's output.
    bar_->setValue(done_);
}

void ToolWait::offerStop() {
    stopDialog_ = new QProgressDialog(window_);
    stopDialog_->setWindowTitle(QStringLiteral("Lentara"));
    stopDialog_->setCancelButtonText(QStringLiteral("Interrompi"));
    stopDialog_->setAutoClose(false);
    stopDialog_->setAutoReset(false);
    stopDialog_->setMinimumDuration(0);
    if (label_) {
        stopDialog_->setObjectName(QStringLiteral("updateProgressDialog"));
        bar_ = new QProgressBar(stopDialog_);
        stopDialog_->setBar(bar_);
        bar_->setRange(0, total_);
        showCount();
    } else {
        stopDialog_->setObjectName(QStringLiteral("toolStopDialog"));
        stopDialog_->setLabelText(QStringLiteral("Operazione in corso, attendere..."));
        stopDialog_->setRange(0, 0);  // no known end: a moving bar
    }
    // A space or Return typed ahead for the window must not press "Interrompi": the mouse and
    // Escape stop the tool.
    if (auto* button = stopDialog_->findChild<QPushButton*>()) button->setFocusPolicy(Qt::NoFocus);
    connect(stopDialog_, &QProgressDialog::canceled, this, [this] { runner_.cancel(); });
    stopDialog_->show();
}
