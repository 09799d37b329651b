/*
 * Puts the program's messages, questions and path choices to the user as Qt dialogs, and returns
 * only once the user has answered. The plain messages all end in one shared box, while the
 * question and the error box build their own and tell their buttons apart by pointer. The choosers
 * turn a dismissed dialog into an empty optional. Each dialog takes as parent the window held at
 * the moment of the call.
 */
#include "app/qtdialogs.h"

#include <optional>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/keyguard.h"

namespace {

// Qt matches files by the pattern in the brackets; the words before it are a label.
const QString obiFilter = QStringLiteral("Lista obiettivi (*.obi)");

}  // namespace

void QtDialogs::showMessage(const QString& text) { showReport(text, QString()); }

// Unlike showMessage and showReport, this has showBox keep an OpeningKeyGuard while the box is up.
void QtDialogs::showNotice(const QString& text) { showBox(text, QString(), true); }

void QtDialogs::showReport(const QString& text, const QString& details) {
    showBox(text, details, false);
}

void QtDialogs::showBox(const QString& text, const QString& details, bool byItself) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton, parent_);
    // With empty details Qt adds no button for unfolding them, so plain messages can pass through
    // here too.
    box.setDetailedText(details);
    box.setObjectName(QStringLiteral("messageBox"));
    // A path or lens name holding a tag is shown as written, never as rich text.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Declared after the box, so it is destroyed first, while the box it points to still exists.
    std::optional<OpeningKeyGuard> keys;
    if (byItself) keys.emplace(&box);
    box.exec();
}

int QtDialogs::confirm(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent_);
    box.setObjectName(QStringLiteral("confirmDialog"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    // Escape and the title bar's close button answer "dismissed", which differs from No: a hidden
    // button takes them.
    QPushButton* dismissed = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    dismissed->hide();
    box.setDefaultButton(yes);
    box.setEscapeButton(dismissed);
    box.exec();
    // For buttons added by text, exec() returns no standard button code, so the answer is read
    // from clickedButton().
    if (box.clickedButton() == yes) return Yes;
    if (box.clickedButton() == no) return No;
    return Cancel;
}

bool QtDialogs::errorAbort(const QString& title, const QString& text, Opening opening) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, parent_);
    box.setObjectName(QStringLiteral("errorDialog"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* abort = box.addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    box.setDefaultButton(ok);
    // Escape and the close button count as OK, so only Abort itself gives true.
    box.setEscapeButton(ok);
    const ArrowKeysStay arrows(&box);
    std::optional<OpeningKeyGuard> keys;
    if (opening == Opening::ByItself) keys.emplace(&box);
    box.exec();
    return box.clickedButton() == abort;
}

std::optional<QString> QtDialogs::chooseFolder(const QString& openIn, const QString& proposed) {
    QFileDialog dialog(parent_, QStringLiteral("Select Directory"), openIn);
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
    // Acceptance with nothing selected counts as dismissed, which also keeps front() off an empty
    // list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> QtDialogs::chooseSaveFile(const QString& lastFile) {
    // A lastFile with a file name opens its folder with that name filled in.
    const QString file = QFileDialog::getSaveFileName(parent_, QString(), lastFile, obiFilter);
    if (file.isEmpty()) return std::nullopt;
    return file;
}

std::optional<QString> QtDialogs::chooseOpenFile(const QString& lastFile) {
    const QString file = QFileDialog::getOpenFileName(parent_, QString(), lastFile, obiFilter);
    if (file.isEmpty()) return std::nullopt;
    return file;
}
