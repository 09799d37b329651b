// The undo's snapshot file and the verbose-output collector, without exiftool.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/exactvalues.h"
#include "metadata/undorun.h"
#include "metadata/undosnapshot.h"
#include "support/testsupport.h"

namespace {

struct BadFile {
    const char* label;
    QByteArray bytes;
    const char* reason;
};

// A snapshot that cannot be read is named with the reason, and nothing is undone.
TEST(UndoSnapshotFile, AFileThatCannotBeReadGivesItsMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = undoSnapshotPath(dir.path() + "/");
    const QList<BadFile> rows{
        {"not_json", "non è JSON", "line 1, pos 1"},
        {"empty", "", "il file è vuoto o non è un oggetto JSON"},
        {"other_document", R"({ "formato" : "altro", "versione" : 1, "foto" : [] })",
         "non è un file di annullamento di Lentara"},
        {"newer_version", R"({ "formato" : "Lentara undo", "versione" : 2, "foto" : [] })",
         "versione del file non supportata"},
        {"size_missing",
         R"({ "formato" : "Lentara undo", "versione" : 1, "foto" : [ { "path" : "/a.jpg" } ] })",
         "manca il valore \"size\""},
        {"truncated", R"({ "formato" : "Lentara undo", "versione" : 1, "foto" : [ { "pa)", ""},
    };
    for (const BadFile& row : rows) {
        SCOPED_TRACE(row.label);
        testsupport::writeFile(path, row.bytes);
        const QString message = testsupport::failureOf([&] { loadSnapshot(path); });
        EXPECT_TRUE(message.startsWith("Impossibile leggere l'annullamento \"" + path + "\": "))
            << message.toStdString();
        EXPECT_TRUE(message.contains(row.reason)) << message.toStdString();
    }
    QFile::remove(path);
    EXPECT_FALSE(loadSnapshot(path));  // no file: nothing to undo
    ASSERT_TRUE(QDir(dir.path()).mkdir(undoSnapshotFileName));
    EXPECT_TRUE(testsupport::failureOf([&] { loadSnapshot(path); }).contains("cartella"));
}


struct ValueCase {
    const char* printed;
    PrintedValue::Form form;
    const char* text;
};

TEST(ReadPrintedValue, TellsTheWholeFormFromExiftoolsOwnAndDecodesIt) {
    using Form = PrintedValue::Form;
    const ValueCase rows[] = {
        {"M..ller", Form::Printable, "M..ller"},  // exiftool's own form stays as printed
        {"", Form::Printable, ""},
        {"\x01", Form::Exact, ""},
        {"\x01M\\xc3\\xbcller", Form::Exact, "Müller"},
        {"\x01\\xD0\\x93-44 f/2", Form::Exact, "Г-44 f/2"},
        {"\x01" "a\\x5cb\\x0a'c'", Form::Exact, "a\\b\n'c'"},
        {"\x01M\\xfcller", Form::NotUtf8, ""},  // Latin-1
        {"\x01" "a\\", Form::Unreadable, ""},
        {"\x01" "a\\x4", Form::Unreadable, ""},
        {"\x01" "a\\y41", Form::Unreadable, ""},
        {"\x01" "a\\xg1", Form::Unreadable, ""},
        {"\x01" "a\x02", Form::Unreadable, ""},
        {"\x01" "città", Form::Unreadable, ""},  // the configuration never prints such a byte
    };
    for (const ValueCase& row : rows) {
        SCOPED_TRACE(row.printed);
        const PrintedValue value = readPrintedValue(QString::fromUtf8(row.printed));
        EXPECT_EQ(value.form, row.form);
        EXPECT_EQ(value.text, QString::fromUtf8(row.text));
    }
}

// A verbose line with an error line of standard error inside it; an old value printed whole and
// one in exiftool's own form, whose dots may stand for other bytes; a list and a language
// alternative.
TEST(SnapshotCollector, ReadsTheOldValuesOfMergedOutput) {
    const QStringList paths{"/f/a.jpg", "/f/b.jpg", "/f/manca.jpg"};
    SnapshotCollector collector(paths, {"Mario", "All rights reserved."});
    const QByteArray output =
        "Writing IFD0:Artist\n"
        "======== /f/a.jpg [1/3]\n"
        "  Creating XMP\n"
        "    + XMP-dc:Creator = 'Mario'\n"
        "    - IFD0:Artist = '\x01" "Anna N\\xc3\\xa8'\n"
        "    + IFD0:Artist Error: File not found - /f/manca.jpg\n"
        "= 'Mario'\n"
        "    - ExifIFD:FNumber = '2.8'\n"
        "    + ExifIFD:FNumber = '4'\n"
        "    - XMP-dc:Rights-x-default = 'All rights reserved.'\n"
        "    + XMP-dc:Rights = 'All rights reserved.'\n"
        "    + ExifIFD:ExifVersion = '0232' (mandatory)\n"
        "======== /f/b.jpg [2/3]\n"
        "    - XMP-dc:Creator = 'Nicol.. Rossi'\n"
        "    - XMP-dc:Creator = 'Luca'\n"
        "    + XMP-dc:Creator = 'Mario'\n"
        "======== /f/manca.jpg [3/3]\n";
    for (qsizetype at = 0; at < output.size(); at += 5) collector.take(output.mid(at, 5));
    const QList<SnapshotPhoto> photos = collector.finish({"/f/a.jpg", "/f/b.jpg"});
    ASSERT_EQ(photos.size(), 2);
    EXPECT_EQ(photos[0].created, QStringList{"XMP"});
    EXPECT_EQ(photos[0].tags,
              (QList<SnapshotTag>{{"XMP-dc:Creator", {}, true},
                                  {"IFD0:Artist", {"Anna Nè"}, false},
                                  {"ExifIFD:FNumber", {"2.8"}, false},
                                  {"XMP-dc:Rights-x-default", {"All rights reserved."}, false},
                                  {"ExifIFD:ExifVersion", {}, true}}));
    EXPECT_TRUE(photos[0].restorable()) << photos[0].problem.toStdString();
    EXPECT_EQ(
        restoreArguments(photos[0]),
        (QStringList{"-XMP:all=", "-XMP-dc:Creator=", "-IFD0:Artist#=Anna Nè", "-ExifIFD:FNumber#=2.8",
                     "-XMP-dc:Rights-x-default#=All rights reserved.", "-ExifIFD:ExifVersion="}));
    EXPECT_EQ(photos[1].tags[0].old, (QStringList{"Nicol.. Rossi", "Luca"}));
    EXPECT_FALSE(photos[1].restorable());
    EXPECT_TRUE(photos[1].problem.contains("XMP-dc:Creator"));
}

}  // namespace
