#pragma once

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <set>

// Tells when a tool run has itself lasted the delay, each run timed from its own start, and when
// no run that has is left: a hung tool, told apart from a browse that keeps tools busy one short
// run after another.
class HangWatch : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultDelayMs = 3000;

    explicit HangWatch(QObject* parent = nullptr);
    ~HangWatch() override;

    void setDelay(int milliseconds) { delayMs_ = milliseconds; }
    // The run of this kind started (one of the same kind under way has ended), or ended.
    void started(int run);
    void ended(int run);
    bool hung() const { return !hung_.empty(); }

  signals:
    void hungChanged(bool hung);

  private:
    int delayMs_ = kDefaultDelayMs;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::set<int> hung_;
};
