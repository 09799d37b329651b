#include "app/toolwait.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QWidget>

#include "app/toolrunner.h"

ToolWait::ToolWait(ToolRunner& runner, QWidget* window, int& toolsRunning, int stopOfferDelayMs)
    : runner_(runner), window_(window), toolsRunning_(toolsRunning) {
    ++toolsRunning_;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    qApp->installEventFilter(this);
    runner_.setEventsWhileWaiting(true);
    stopOfferTimer_.setSingleShot(true);
    connect(&stopOfferTimer_, &QTimer::timeout, this, &ToolWait::offerStop);
    stopOfferTimer_.start(stopOfferDelayMs);
}

ToolWait::~ToolWait() {
    runner_.setEventsWhileWaiting(false);
    qApp->removeEventFilter(this);
    delete stopDialog_;
    QApplication::restoreOverrideCursor();
    --toolsRunning_;
}

void ToolWait::offerStop() {
    stopDialog_ = new QProgressDialog(window_);
    stopDialog_->setObjectName(QStringLiteral("toolStopDialog"));
    stopDialog_->setWindowTitle(QStringLiteral("Lentara"));
    stopDialog_->setLabelText(QStringLiteral("Operazione in corso, attendere..."));
    stopDialog_->setCancelButtonText(QStringLiteral("Interrompi"));
    stopDialog_->setRange(0, 0);  // no known end: a moving bar
    stopDialog_->setAutoClose(false);
    stopDialog_->setAutoReset(false);
    stopDialog_->setMinimumDuration(0);
    connect(stopDialog_, &QProgressDialog::canceled, this, [this] { runner_.cancel(); });
    stopDialog_->show();
}

bool ToolWait::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::DragEnter:
        case QEvent::Drop: {
            // Only the stop dialog takes input while the tool runs.
            auto* widget = qobject_cast<QWidget*>(watched);
            const bool inStopDialog =
                stopDialog_ && widget && (widget == stopDialog_ || stopDialog_->isAncestorOf(widget));
            return !inStopDialog;
        }
        default:
            return false;
    }
}
