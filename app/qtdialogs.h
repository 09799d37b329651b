#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "app/dialogs.h"

// The real dialogs: Qt message boxes with English buttons and Qt's file and folder choosers.
class QtDialogs : public Dialogs {
  public:
    // The window the dialogs are modal to; none until the window exists.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    void showMessage(const QString& text) override;
    void showNotice(const QString& text) override;
    void showReport(const QString& text, const QString& details) override;
    int confirm(const QString& title, const QString& text) override;
    bool errorAbort(const QString& title, const QString& text, Opening opening) override;
    std::optional<QString> chooseFolder(const QString& openIn, const QString& proposed) override;
    std::optional<QString> chooseSaveFile(const QString& lastFile) override;
    std::optional<QString> chooseOpenFile(const QString& lastFile) override;

  private:
    void showBox(const QString& text, const QString& details, bool byItself);

    QPointer<QWidget> parent_;
};
