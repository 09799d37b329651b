#pragma once

#include <QScopeGuard>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/dialogs.h"

// Dialogs with scripted answers that record what they were asked.
class FakeDialogs : public Dialogs {
  public:
    struct Shown {
        QString kind;  // "message", "confirm", "error", "folder", "save", "open"
        QString title;
        QString text;
        QString details = {};  // a report's complete account
    };

    std::deque<int> confirmAnswers;            // default: Yes
    std::deque<bool> errorAnswers;             // true = Abort; default: OK
    std::deque<std::optional<QString>> files;  // folder and file choosers; default: cancelled
    bool throwInErrorDialog = false;
    std::vector<Shown> shown;
    QList<Opening> openings;      // of the error dialogs, in order
    QStringList proposedFolders;  // what the folder chooser proposed, each time
    // Runs while a dialog is up, after it has been recorded.
    std::function<void(const Shown&)> whileShown;

    int count(const QString& kind) const {
        int n = 0;
        for (const Shown& s : shown) n += s.kind == kind;
        return n;
    }
    QStringList texts(const QString& kind) const {
        QStringList result;
        for (const Shown& s : shown)
            if (s.kind == kind) result << s.text;
        return result;
    }

    void showMessage(const QString& text) override { record({"message", {}, text}); }
    void showReport(const QString& text, const QString& details) override {
        record({"message", {}, text, details});
    }
    int confirm(const QString& title, const QString& text) override {
        record({"confirm", title, text});
        return take(confirmAnswers, int(Yes));
    }
    bool errorAbort(const QString& title, const QString& text, Opening opening) override {
        record({"error", title, text});
        openings << opening;
        if (throwInErrorDialog) throw std::runtime_error("dialog failed");
        return take(errorAnswers, false);
    }
    std::optional<QString> chooseFolder(const QString& openIn, const QString& proposed) override {
        proposedFolders << proposed;
        record({"folder", {}, openIn});
        return take(files, std::optional<QString>());
    }
    std::optional<QString> chooseSaveFile(const QString& lastFile) override {
        record({"save", {}, lastFile});
        return take(files, std::optional<QString>());
    }
    std::optional<QString> chooseOpenFile(const QString& lastFile) override {
        record({"open", {}, lastFile});
        return take(files, std::optional<QString>());
    }

  private:
    void record(const Shown& s) {
        shown.push_back(s);
        if (whileShown) whileShown(s);
    }
    template <typename T>
    static T take(std::deque<T>& answers, T fallback) {
        if (answers.empty()) return fallback;
        const auto pop = qScopeGuard([&answers] { answers.pop_front(); });
        return answers.front();
    }
};
