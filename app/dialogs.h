#pragma once

#include <QString>

#include <optional>

// Every modal question the window asks, passed in so tests can script the answers.
class Dialogs {
  public:
    enum Answer { Yes = 6, No = 7, Cancel = 2 };
    // Whether a dialog answers what the user just did, or opened by itself (a failure of work
    // beside the window) while the user's keys were meant for the window.
    enum class Opening { Asked, ByItself };

    virtual ~Dialogs() = default;
    // Message box: the text and "OK".
    virtual void showMessage(const QString& text) = 0;
    // The same message box opening by itself, not in answer to the user: it takes none of the
    // keys already pressed or held for the window.
    virtual void showNotice(const QString& text) { showMessage(text); }
    // Message box whose details (shown on request, to read and copy) hold the complete account.
    virtual void showReport(const QString& text, const QString& details) = 0;
    // Confirmation with "Yes" and "No": Yes, No, or Cancel when dismissed with Escape.
    virtual int confirm(const QString& title, const QString& text) = 0;
    // Error dialog with "OK" and "Abort"; true when the user chose Abort. The arrow keys never
    // carry the focus to "Abort"; opened by itself, it takes none of the keys already pressed
    // or held for the window.
    virtual bool errorAbort(const QString& title, const QString& text, Opening opening) = 0;
    // Folder chooser titled "Select Directory", opening in openIn with the folder `proposed`
    // selected (none when empty); nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& openIn, const QString& proposed) = 0;
    // File choosers with the filter "Lista obiettivi (*.obi)"; nothing when cancelled. A bare new
    // name gets ".obi" appended by the caller.
    virtual std::optional<QString> chooseSaveFile(const QString& lastFile) = 0;
    virtual std::optional<QString> chooseOpenFile(const QString& lastFile) = 0;
};
