/*
 * Drives a file chooser through scripted dialogs and checks what it remembers between calls and
 * what name it returns. execute() opens the dialog for the chooser's kind, starting from the last
 * accepted choice, and returns whether something was chosen; fileName() then gives the result.
 */
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/filechooser.h"
#include "fakedialogs.h"
#include "support/testsupport.h"

namespace {

TEST(FileChooser, OpensWhereTheLastChoiceWasAndKeepsItOnCancel) {
    // A file chooser is given the last file (Qt opens in its folder and, saving, proposes its
    // name); the folder chooser opens in the folder that holds the last folder, proposing it.
    const struct {
        FileChooser::Kind kind;
        const char* dialog;
        const char* opensIn;
    } kinds[] = {{FileChooser::Kind::Folder, "folder", "/photos"},
                 {FileChooser::Kind::SaveFile, "save", "/photos/one.obi"},
                 {FileChooser::Kind::OpenFile, "open", "/photos/one.obi"}};
    for (const auto& k : kinds) {
        FakeDialogs dialogs;
        // One accepted choice, one cancel, one more choice: the three answers are taken in this
        // order by the three execute() calls below.
        dialogs.files = {QStringLiteral("/photos/one.obi"), std::nullopt,
                         QStringLiteral("/photos/two.obi")};
        FileChooser chooser(k.kind, dialogs);
        EXPECT_TRUE(chooser.execute());
        EXPECT_FALSE(chooser.execute());
        EXPECT_EQ(chooser.fileName(), "/photos/one.obi");
        EXPECT_TRUE(chooser.execute());
        EXPECT_EQ(chooser.fileName(), "/photos/two.obi");
        ASSERT_EQ(dialogs.shown.size(), 3u);
        const QStringList starts = dialogs.texts(QString::fromLatin1(k.dialog));
        const QString opensIn = QString::fromLatin1(k.opensIn);
        // The third dialog still starts from one.obi, because the cancel in between left the last
        // choice alone; the first has nothing to start from.
        EXPECT_EQ(starts, (QStringList{"", opensIn, opensIn})) << k.dialog;
        // Only the folder dialog records a proposal. It gets the whole last path, while the place
        // to open in is its parent, "/photos".
        if (k.kind == FileChooser::Kind::Folder) {
            EXPECT_EQ(dialogs.proposedFolders,
                      (QStringList{"", "/photos/one.obi", "/photos/one.obi"}));
        }
    }
}

// ".obi" is added only to a file name that has no extension and names no existing file. "nuova"
// becomes "nuova.obi", "lista.json" stays, and so does "senza", which is on disk. Folder names are
// left as chosen.
TEST(FileChooser, ABareNewFileNameGetsTheListExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("senza"));
    testsupport::writeFile(existing, "{}");
    const struct {
        FileChooser::Kind kind;
        QString chosen;
        QString expected;
    } cases[] = {
        {FileChooser::Kind::SaveFile, dir.filePath("nuova"), dir.filePath("nuova.obi")},
        {FileChooser::Kind::OpenFile, dir.filePath("nuova"), dir.filePath("nuova.obi")},
        {FileChooser::Kind::SaveFile, dir.filePath("lista.obi"), dir.filePath("lista.obi")},
        {FileChooser::Kind::SaveFile, dir.filePath("lista.json"), dir.filePath("lista.json")},
        {FileChooser::Kind::SaveFile, existing, existing},
        {FileChooser::Kind::Folder, dir.filePath("cartella"), dir.filePath("cartella")},
    };
    for (const auto& c : cases) {
        FakeDialogs dialogs;
        dialogs.files = {c.chosen};
        // A new chooser for each case, so that no earlier choice carries over.
        FileChooser chooser(c.kind, dialogs);
        ASSERT_TRUE(chooser.execute());
        EXPECT_EQ(chooser.fileName(), c.expected) << c.chosen.toStdString();
    }
}

}  // namespace
