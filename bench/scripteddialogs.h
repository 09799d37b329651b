#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <QString>

#include "app/dialogs.h"

// Dialogs for a bench window: the folder chooser answers with the folder under test, a
// confirmation with Yes; a message is printed and an error ends the bench.
class ScriptedDialogs : public Dialogs {
  public:
    QString folder;
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void showReport(const QString& text, const QString&) override { showMessage(text); }
    int confirm(const QString&, const QString&) override { return Yes; }
    bool errorAbort(const QString&, const QString& text, Opening) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::exit(3);
    }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return folder; }
    std::optional<QString> chooseSaveFile(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseOpenFile(const QString&) override { return std::nullopt; }
};
