/*
 * Two event filters keep stray keys from answering a dialog: one judges a key by when it was first
 * pressed, the other drops arrow presses on buttons. Returning true swallows the event.
 */
#include "app/keyguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

bool isArrow(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

}  // namespace

OpeningKeyGuard::OpeningKeyGuard(QWidget* dialog, int quietMs)
    : dialog_(dialog), quietMs_(quietMs) {
    opened_.start();
    qApp->installEventFilter(this);
}

OpeningKeyGuard::~OpeningKeyGuard() { qApp->removeEventFilter(this); }

bool OpeningKeyGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != dialog_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A press in the quiet time is not recorded, so what follows it is swallowed too: at 500 ms, a
    // press at 400 and its release at 700 both vanish.
    if (opened_.elapsed() < quietMs_) return true;
    const bool ours = pressedSince_.contains(key->key());
    // This event precedes the press that records the key, so a first press must pass here.
    if (type == QEvent::ShortcutOverride) return key->isAutoRepeat() && !ours;
    if (type == QEvent::KeyPress) {
        if (key->isAutoRepeat()) return !ours;
        pressedSince_.insert(key->key());
        return false;
    }
    if (!key->isAutoRepeat()) pressedSince_.remove(key->key());
    return !ours;
}

ArrowKeysStay::ArrowKeysStay(QWidget* dialog) : QObject(dialog) {
    // The buttons are collected once, so they must exist before this object is made.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        button->installEventFilter(this);
}

bool ArrowKeysStay::eventFilter(QObject*, QEvent* event) {
    return event->type() == QEvent::KeyPress && isArrow(static_cast<QKeyEvent*>(event)->key());
}
