/*
 * Times each run with its own single-shot timer and signals only when the set of overdue runs
 * fills or empties.
 */
#include "photos/hangwatch.h"

HangWatch::HangWatch(QObject* parent) : QObject(parent) {}

HangWatch::~HangWatch() = default;

void HangWatch::started(int run) {
    ended(run);
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, run] {
        const bool was = hung();
        hung_.insert(run);
        if (!was) emit hungChanged(true);
    });
    timer->start(delayMs_);
    timers_[run] = std::move(timer);
}

void HangWatch::ended(int run) {
    // Destroying the timer cancels a timeout still to come.
    timers_.erase(run);
    if (hung_.erase(run) && !hung()) emit hungChanged(false);
}
