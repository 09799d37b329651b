#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>

class QWidget;

// Keeps the keys meant for the window out of a dialog that opened by itself while the user
// typed there: no key acts in it during its first moments, nor a key held since before it opened
// (its repeats and its release), and the arrow keys never move the focus between its buttons
// (Tab or the mouse reach them). Installed on the application for the dialog's life.
class OpeningKeyGuard : public QObject {
  public:
    static constexpr int kQuietMs = 500;

    explicit OpeningKeyGuard(QWidget* dialog, int quietMs = kQuietMs);
    ~OpeningKeyGuard() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* dialog_;
    int quietMs_;
    QElapsedTimer opened_;
    QSet<int> pressedSince_;  // keys first pressed while the dialog was up
};

// Arrow keys on the dialog's buttons do nothing: they never carry the focus to a button the
// user did not choose.
class ArrowKeysStay : public QObject {
  public:
    explicit ArrowKeysStay(QWidget* dialog);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
