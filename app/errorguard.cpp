/*
 * Turns an exception from a step, or a failure reported by side work, into a dialog whose answer
 * lets the program go on or ends it. run() hands the message to report(), which keeps reporting_
 * set while a dialog is open. That flag decides what a further failure does: one from run() ends
 * the program, one from reportLater() waits in later_ until the loop in report() shows it.
 */
#include "app/errorguard.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QFileInfo>

#include "app/dialogs.h"

QString errorDialogText(const QString& message) {
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text + QStringLiteral(
                      "\n\nPress OK to ignore and risk data corruption.\n"
                      "Press Abort to kill the program.");
}

QString programNameFromStartPath(const QString& startPath) {
    // Without a separator both searches give -1, so the name starts at 0 and the whole path is
    // kept.
    QString name = startPath.mid(
        qMax(startPath.lastIndexOf(QLatin1Char('/')), startPath.lastIndexOf(QLatin1Char('\\'))) +
        1);
    // Just the last extension goes: "/opt/app/viewer.tar.gz" gives "viewer.tar". A dot at position
    // 0 stays, so ".viewer" is left whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return name;
}

void endProgramAtOnce() {
    // _Exit need not flush open streams, so output still buffered is written first.
    std::fflush(nullptr);
    std::_Exit(0);
}

ErrorGuard::ErrorGuard(Dialogs& dialogs, QString title, std::function<void()> endAtOnce)
    : dialogs_(dialogs), title_(std::move(title)), endAtOnce_(std::move(endAtOnce)) {}

bool ErrorGuard::run(const std::function<void()>& step) noexcept {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()), Dialogs::Opening::Asked);
    } catch (...) {
        report(QStringLiteral("Errore sconosciuto"), Dialogs::Opening::Asked);
    }
    return false;
}

void ErrorGuard::report(const QString& message, Dialogs::Opening opening) noexcept {
    // A second failure of a step while the dialog for the first is up leaves nothing sound to go
    // back to.
    if (reporting_) {
        endAtOnce_();
        return;
    }
    reporting_ = true;
    bool abort = false;
    try {
        abort = dialogs_.errorAbort(title_, errorDialogText(message), opening);
        // Failures of work beside the window that came meanwhile, in their order.
        while (!abort && !later_.isEmpty())
            abort = dialogs_.errorAbort(title_, errorDialogText(later_.takeFirst()),
                                        Dialogs::Opening::ByItself);
    } catch (...) {
        // A dialog that throws counts as Abort, and nothing escapes this noexcept method.
        abort = true;
    }
    reporting_ = false;
    if (abort) endAtOnce_();
}

void ErrorGuard::reportLater(const QString& message) noexcept {
    if (reporting_) {
        later_ << message;
        return;
    }
    report(message, Dialogs::Opening::ByItself);
}
