// The undo's snapshot file and the verbose-output collector, without exiftool.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/undorun.h"
#include "snapshot/exactvalues.h"
#include "snapshot/undocheck.h"
#include "snapshot/undosnapshot.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

namespace {

// Follows the undo's data from exiftool's log to the closing message, using hand-written input.
// The log becomes one record per photo, the records of written photos become the snapshot, and
// each record yields both the restoring arguments and the check that the photo is back. A record
// keeps for each tag its place, its embedded document number, its old values and whether the
// update added it. An empty old value and no old value are different things throughout: the first
// is written back, the second means the tag is removed.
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
    // Only version 2 gets as far as its photos being read; 1 and 3 are refused with different
    // reasons. The truncated row has an empty reason, which every message contains, so for it only
    // the common beginning with the path is checked.
    const QList<BadFile> rows{
        {"not_json", "non è JSON", "line 1, pos 1"},
        {"empty", "", "il file è vuoto o non è un oggetto JSON"},
        {"other_document", R"({ "formato" : "altro", "versione" : 1, "foto" : [] })",
         "non è un file di annullamento di Lentara"},
        // Its values are the stored ones, which "#=" would not give back: never applied.
        {"older_version", R"({ "formato" : "Lentara undo", "versione" : 1, "foto" : [] })",
         "versione precedente di Lentara"},
        {"newer_version", R"({ "formato" : "Lentara undo", "versione" : 3, "foto" : [] })",
         "versione del file non supportata"},
        {"size_missing",
         R"({ "formato" : "Lentara undo", "versione" : 2, "foto" : [ { "path" : "/a.jpg" } ] })",
         "manca il valore \"size\""},
        {"doc_not_a_number",
         R"({ "formato" : "Lentara undo", "versione" : 2, "foto" : [ { "path" : "/a.jpg", )"
         R"("size" : 1, "mtime" : 2, "created" : [], "tags" : [ { "tag" : "IFD0:Artist", )"
         R"("doc" : "uno", "old" : [ "" ] } ] } ] })",
         "\"doc\""},
        {"truncated", R"({ "formato" : "Lentara undo", "versione" : 2, "foto" : [ { "pa)", ""},
    };
    for (const BadFile& row : rows) {
        SCOPED_TRACE(row.label);
        testsupport::writeFile(path, row.bytes);
        const QString message = testsupport::failureOf([&] { loadSnapshot(path); });
        EXPECT_TRUE(message.startsWith("Impossibile leggere l'annullamento \"" + path + "\": "))
            << message.toStdString();
        EXPECT_TRUE(message.contains(row.reason)) << message.toStdString();
    }
    // A missing file is the normal state of having nothing to undo, so it gives an empty result
    // instead of a failure. The removal also frees the name for the folder made next.
    QFile::remove(path);
    EXPECT_FALSE(loadSnapshot(path));  // no file: nothing to undo
    // A folder under the snapshot's name must be reported as a failure, not taken for a missing
    // file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(undoSnapshotFileName));
    EXPECT_TRUE(testsupport::failureOf([&] { loadSnapshot(path); }).contains("cartella"));
}

// The text is what the decoder must return; for the forms NotUtf8 and Unreadable it is empty, so
// no half-decoded value gets through.
struct ValueCase {
    const char* printed;
    PrintedValue::Form form;
    const char* text;
};

// The first byte selects the form: 1 for a whole value, 2 for a stored one, anything else for
// exiftool's own printing. In the whole form a backslash must be followed by x and exactly two hex
// digits, in either case. Escapes become bytes first and text afterwards: c3 and bc together give
// "ü", while fc alone is no UTF-8. A literal backslash therefore has to arrive as 5c, and a bare
// or cut escape makes the value unreadable.
TEST(ReadPrintedValue, TellsTheWholeFormFromExiftoolsOwnAndDecodesIt) {
    using Form = PrintedValue::Form;
    // One case a line, the escape byte apart from what follows it.
    // clang-format off
    const ValueCase rows[] = {
        {"M..ller", Form::Printable, "M..ller"},  // exiftool's own form stays as printed
        {"", Form::Printable, ""},
        {"\x01", Form::Exact, ""},
        {"\x01M\\xc3\\xbcller", Form::Exact, "Müller"},
        {"\x01\\xD0\\x93-44 f/2", Form::Exact, "Г-44 f/2"},
        {"\x01" "a\\x5cb\\x0a'c'", Form::Exact, "a\\b\n'c'"},
        {"\x02" "4.33984375", Form::Raw, "4.33984375"},  // stored, not as "-n" reads it
        {"\x01M\\xfcller", Form::NotUtf8, ""},  // Latin-1
        {"\x01" "a\\", Form::Unreadable, ""},
        {"\x01" "a\\x4", Form::Unreadable, ""},
        {"\x01" "a\\y41", Form::Unreadable, ""},
        {"\x01" "a\\xg1", Form::Unreadable, ""},
        {"\x01" "a\x02", Form::Unreadable, ""},
        {"\x01" "città", Form::Unreadable, ""},  // the configuration never prints such a byte
    };
    // clang-format on
    for (const ValueCase& row : rows) {
        SCOPED_TRACE(row.printed);
        const PrintedValue value = readPrintedValue(QString::fromUtf8(row.printed));
        EXPECT_EQ(value.form, row.form);
        EXPECT_EQ(value.text, QString::fromUtf8(row.text));
    }
}

// A log as the configuration writes it: a created packet, a value replaced and one added, an
// empty value that was there, a list, a language alternative, the embedded document of a raw file,
// a photo named with a newline; an old value known only as stored; a photo whose account was cut.
TEST(VerboseLog, ReadsEachPhotosOldValuesWhereTheyWere) {
    // A row of equal signs opens a photo and the end line closes it; minus lines carry old values,
    // plus lines new ones. Some literals are split after the marker byte because a C++ hex escape
    // swallows every hex digit that follows: joined to "4.49", the marker would become another
    // character.
    const QByteArray log =
        "#lentara-undo /t/Lentara_undo.json\n"
        "======== \x01/f/a.jpg\n"
        "  Creating XMP\n"
        "    + XMP-dc:Creator = '\x01Mario'\n"
        "    - IFD0:Artist = '\x01'\n"
        "    + IFD0:Artist = '\x01Mario'\n"
        "    - ExifIFD:MaxApertureValue = '\x01"
        "4.49999024812953'\n"
        "    + ExifIFD:MaxApertureValue = '\x01"
        "2'\n"
        "    - XMP-dc:Rights-x-default = '\x01"
        "All rights reserved.'\n"
        "    + XMP-dc:Rights = '\x01"
        "All rights reserved.'\n"
        "    + ExifIFD:ExifVersion = '\x01"
        "0232' (mandatory)\n"
        "#lentara-end\n"
        "======== \x01/f/due\\x0arighe.rw2\n"
        "    - Doc1:ExifIFD:FocalLengthIn35mmFormat = '\x01"
        "24'\n"
        "    + Doc1:ExifIFD:FocalLengthIn35mmFormat = '\x01"
        "58'\n"
        "    + ExifIFD:FocalLengthIn35mmFormat = '\x01"
        "58'\n"
        "    - XMP-dc:Creator = '\x01Nicol\\xc3\\xb2 Rossi'\n"
        "    - XMP-dc:Creator = '\x01Luca'\n"
        "    + XMP-dc:Creator = '\x01Mario'\n"
        "#lentara-end\n"
        "======== \x01/f/c.jpg\n"
        "    - Canon:FNumber = '\x02"
        "244'\n"
        "    + Canon:FNumber = '\x01"
        "64'\n"
        "#lentara-end\n"
        "======== \x01/f/cut.jpg\n"
        "    - IFD0:Artist = '\x01"
        "Anna'\n";
    const QList<LoggedPhoto> photos = readVerboseLog(log);
    ASSERT_EQ(photos.size(), 4);
    const SnapshotPhoto& a = photos[0].photo;
    EXPECT_EQ(a.path, "/f/a.jpg");
    EXPECT_TRUE(photos[0].complete);
    EXPECT_EQ(a.created, QStringList{"XMP"});
    // A plus line with no minus line for its place marks an added tag, as with XMP-dc:Creator.
    // Where both occur, only the old value is kept. The plus line for XMP-dc:Rights makes no entry
    // of its own, since it is the same place as the Rights-x-default line before it.
    EXPECT_EQ(a.tags,
              (QList<SnapshotTag>{{"XMP-dc:Creator", 0, {}, true},
                                  {"IFD0:Artist", 0, {""}, false},
                                  {"ExifIFD:MaxApertureValue", 0, {"4.49999024812953"}, false},
                                  {"XMP-dc:Rights-x-default", 0, {"All rights reserved."}, false},
                                  {"ExifIFD:ExifVersion", 0, {}, true}}));
    EXPECT_TRUE(a.restorable()) << a.problem.toStdString();
    const QList<RestoreCommand> commands = restoreCommands(a);
    ASSERT_EQ(commands.size(), 1);
    // The created packet is deleted first, so that the old Rights value written after it survives.
    // For old values "#" turns off exiftool's conversion and "^=" writes an empty string where a
    // plain "=" would delete the tag; added tags use the plain "=" for that very reason.
    EXPECT_EQ(
        commands[0].arguments,
        (QStringList{"-userParam", "lentaradoc=0", "-XMP:all=", "-XMP-dc:Creator=",
                     "-IFD0:Artist#^=", "-ExifIFD:MaxApertureValue#^=4.49999024812953",
                     "-XMP-dc:Rights-x-default#^=All rights reserved.", "-ExifIFD:ExifVersion="}));

    const SnapshotPhoto& raw = photos[1].photo;
    EXPECT_EQ(raw.path, "/f/due\nrighe.rw2");
    // The Doc1 prefix becomes document number 1, so the same tag in the raw file and in its
    // embedded document stays two entries. The two Creator minus lines join into one list in log
    // order.
    EXPECT_EQ(raw.tags,
              (QList<SnapshotTag>{{"ExifIFD:FocalLengthIn35mmFormat", 1, {"24"}, false},
                                  {"ExifIFD:FocalLengthIn35mmFormat", 0, {}, true},
                                  {"XMP-dc:Creator", 0, {"Nicolò Rossi", "Luca"}, false}}));
    // Each document needs its own command, because lentaradoc holds a single number. The main
    // document comes first even though the log began with Doc1, and the list is rebuilt by
    // repeating its argument once per value.
    const QList<RestoreCommand> perDocument = restoreCommands(raw);
    ASSERT_EQ(perDocument.size(), 2);
    EXPECT_EQ(perDocument[0].arguments,
              (QStringList{"-userParam", "lentaradoc=0", "-ExifIFD:FocalLengthIn35mmFormat=",
                           "-XMP-dc:Creator#^=Nicolò Rossi", "-XMP-dc:Creator#^=Luca"}));
    EXPECT_EQ(perDocument[1].arguments,
              (QStringList{"-userParam", "lentaradoc=1", "-ExifIFD:FocalLengthIn35mmFormat#^=24"}));

    // The value marked with byte 2 is known only as stored, so the whole photo is given up, and
    // the problem names the tag.
    EXPECT_FALSE(photos[2].photo.restorable());
    EXPECT_TRUE(photos[2].photo.problem.contains("Canon:FNumber"));
    EXPECT_FALSE(photos[3].complete);

    // The snapshot of the photos written: a photo no log told of whole cannot be undone.
    const QList<SnapshotPhoto> kept =
        snapshotOfWritten(photos, {"/f/due\nrighe.rw2", "/f/cut.jpg", "/f/never.jpg"});
    // Each path written gets an entry, even one the log never mentions, so that the undo can name
    // it with a reason. The logged photos a.jpg and c.jpg are not among the paths written and drop
    // out.
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0], raw);
    EXPECT_EQ(kept[1].path, "/f/cut.jpg");
    EXPECT_EQ(kept[1].problem, "il resoconto di exiftool è incompleto");
    EXPECT_EQ(kept[2].path, "/f/never.jpg");
    EXPECT_EQ(kept[2].problem, "exiftool non ha descritto le modifiche");
}

// The snapshot file keeps every place and value, the empty one and the embedded document's too.
TEST(UndoSnapshotFile, KeepsEveryTagWhereItWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The long number is beyond what a double holds exactly: at that size doubles lie 256 apart,
    // so a round trip through one would change the last digits and fail the comparison. The second
    // photo has a problem and no tags, and must be kept all the same.
    const UndoSnapshot snapshot{
        {SnapshotPhoto{"/f/a\nb.rw2",
                       {true, 1234, 1'700'000'000'123'456'789},
                       {"XMP"},
                       {{"IFD0:Artist", 0, {""}, false},
                        {"ExifIFD:FocalLengthIn35mmFormat", 1, {"24"}, false},
                        {"XMP-aux:Lens", 0, {}, true}},
                       {}},
         SnapshotPhoto{"/f/c.jpg", {true, 1, 2}, {}, {}, "il resoconto di exiftool è incompleto"}}};
    const QString path = undoSnapshotPath(dir.path() + "/");
    saveSnapshot(snapshot, path);
    EXPECT_EQ(loadSnapshot(path), snapshot);
}

// A photo reads as recorded when every old value is back where it was and every added tag gone;
// numbers compare as numbers, a flag in any case, and a place may hold other copies besides.
TEST(UndoCheck, APhotoIsBackWhenItReadsAsRecorded) {
    // The same tag appears twice on purpose: an old value in document 1 and an added one in the
    // main document, which must be told apart.
    const SnapshotPhoto photo{"/f/a.rw2",
                              {},
                              {},
                              {{"IFD0:Artist", 0, {""}, false},
                               {"ExifIFD:MaxApertureValue", 0, {"4.49999024812953"}, false},
                               {"ExifIFD:FocalLengthIn35mmFormat", 1, {"24"}, false},
                               {"ExifIFD:FocalLengthIn35mmFormat", 0, {}, true},
                               {"XMP-xmpRights:Marked", 0, {"True"}, false},
                               {"XMP-dc:Rights-x-default", 0, {"Tutti"}, false},
                               {"Canon:FNumber", 0, {"14.2543794902454"}, false}},
                              {}};
    // Keys read as group, document, optional copy and tag, with Main standing for document 0. The
    // recorded Rights-x-default has to match plain Rights, and the recorded "True" the JSON true.
    // The extra FNumber copy of 8 must not count as a difference.
    const QByteArray back = R"([{
  "SourceFile": "/f/a.rw2",
  "IFD0:Main:Artist": "",
  "ExifIFD:Main:MaxApertureValue": 4.49999024812953,
  "ExifIFD:Doc1:FocalLengthIn35mmFormat": 24,
  "XMP-xmpRights:Main:Marked": true,
  "XMP-dc:Main:Rights": "Tutti",
  "Canon:Main:FNumber": 14.2543794902454,
  "Canon:Main:Copy1:FNumber": 8
}])";
    const QHash<QString, PhotoReading> readings = parseUndoCheck(back, {photo.path});
    ASSERT_TRUE(readings.contains(photo.path));
    const PhotoReading reading = readings.value(photo.path);
    EXPECT_EQ(differenceFromRecord(photo, &reading), std::nullopt);

    struct Change {
        const char* from;
        const char* to;
        const char* difference;
    };
    // Each row spoils one place of the matching reading. With FNumber at 250 neither copy equals
    // the recorded 14.25, so the message lists both, "250, 8". An Artist that has gone is "manca"
    // although its old value was empty, and a FocalLengthIn35mmFormat back in the main document is
    // found although document 1 still reads correctly.
    const Change changes[] = {
        {R"("IFD0:Main:Artist": "")", R"("IFD0:Main:Artist": "Mario")",
         "IFD0:Artist vale Mario, non "},
        {R"("IFD0:Main:Artist": "",)", "", "manca IFD0:Artist"},
        {R"("ExifIFD:Main:MaxApertureValue": 4.49999024812953)",
         R"("ExifIFD:Main:MaxApertureValue": 4.3)", "ExifIFD:MaxApertureValue vale 4.3"},
        {R"("ExifIFD:Doc1:FocalLengthIn35mmFormat": 24)",
         R"("ExifIFD:Doc1:FocalLengthIn35mmFormat": 24, "ExifIFD:Main:FocalLengthIn35mmFormat": 24)",
         "ExifIFD:FocalLengthIn35mmFormat c'è ancora"},
        {R"("Canon:Main:FNumber": 14.2543794902454)", R"("Canon:Main:FNumber": 250)",
         "Canon:FNumber vale 250, 8"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.difference);
        QByteArray changed = back;
        // Makes sure the replacement really changes the reading; otherwise a mistyped row would
        // show up only as a missing difference further down.
        ASSERT_TRUE(changed.contains(change.from));
        changed.replace(change.from, change.to);
        const QHash<QString, PhotoReading> read = parseUndoCheck(changed, {photo.path});
        ASSERT_TRUE(read.contains(photo.path));
        const PhotoReading changedReading = read.value(photo.path);
        const std::optional<QString> difference = differenceFromRecord(photo, &changedReading);
        ASSERT_TRUE(difference);
        EXPECT_TRUE(difference->startsWith(change.difference)) << difference->toStdString();
    }
    // A null reading stands for a photo exiftool gave no answer about, which must never pass as
    // restored.
    EXPECT_EQ(differenceFromRecord(photo, nullptr), "exiftool non ha potuto rileggerla");
    // Tags are asked for without group or language, each name once: FocalLengthIn35mmFormat has
    // two entries in the record but one argument. "-a" keeps duplicate tags in the answer, "-n"
    // gives unconverted numbers, and "-G1:3:4" produces the key parts that the parser splits.
    EXPECT_EQ(undoCheckArguments({photo}),
              (QStringList{"-q", "-j", "-a", "-n", "-G1:3:4", "-Artist", "-MaxApertureValue",
                           "-FocalLengthIn35mmFormat", "-Marked", "-Rights", "-FNumber", "--",
                           "/f/a.rw2"}));
}

// At most 20 photos in the message, every one in the details; one photo in the singular.
TEST(UndoMessages, ListTwentyPhotosAndSpeakOfOneInTheSingular) {
    UndoOutcome outcome;
    outcome.restored = 1;
    // Three more than the message lists, so that the closing count is needed.
    for (int i = 0; i < 23; ++i)
        outcome.notRestored << UndoSkip{QString("/f/p%1.jpg").arg(i), "non trovata"};
    const QStringList lines = undoClosingMessage(outcome).split('\n');
    // One line for the restored photo, one heading, 20 photos and the line for the other 3 make
    // 23. The details also have 23 lines, but there it is one for each photo.
    ASSERT_EQ(lines.size(), 23);
    EXPECT_EQ(lines[0], "1 foto è tornata come prima dell'ultimo aggiornamento.");
    EXPECT_EQ(lines[1], "23 foto non sono state ripristinate:");
    EXPECT_EQ(lines[2], "- /f/p0.jpg: non trovata");
    EXPECT_EQ(lines[22], "... e altre 3");
    EXPECT_EQ(undoDetails(outcome).split('\n').size(), 23);
    EXPECT_EQ(undoConfirmationText(1),
              "1 foto tornerà come prima dell'ultimo aggiornamento. Confermi?");
    EXPECT_EQ(undoConfirmationText(3),
              "3 foto torneranno come prima dell'ultimo aggiornamento. Confermi?");
}

}  // namespace
