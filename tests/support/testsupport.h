#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <string>

// Every test program prints QString values as text: a program whose files disagree on how would
// keep whichever printer the linker met first.
#include "support/qstringprint.h"

// Small helpers shared by the tests: files in a sandbox folder and fake tools.
namespace testsupport {

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Writes an executable shell script at dir/name. Before running `body`, it records its arguments
// (NUL-separated) in dir/name.args, appending one record per run to dir/name.runs.
void writeFakeTool(const QString& dir, const QString& name, const QByteArray& body = "exit 0\n");
// The arguments of the last run of a fake tool.
QStringList recordedArguments(const QString& dir, const QString& name);
// An update run's exiftool arguments without the pair "-efile3" LISTFILE and "-progress", which
// must be there.
QStringList withoutErrorList(QStringList arguments);
// A fake exiftool body that writes like exiftool with "-progress": for each photo in turn a line
// "======== <path> [n/N]", then "written" appended to the photo. At a photo whose name holds
// "hold" it waits until interrupted and then ends at once, that photo not written; at one whose
// name holds "broken" it says "Error: broken down" and ends with status 2. A run that writes
// nothing (a read-back) reads nothing.
QByteArray progressingExiftool();
// Shell lines for a fake exiftool: a function `account PHOTO` that tells, in the run's verbose log
// when it names one ("-userParam lentaraverbose=<file>"), that the photo was written and changed
// nothing the undo must put back.
QByteArray accountOfWrites();
// How many times a fake tool ran.
int recordedRuns(const QString& dir, const QString& name);

// The message of the std::runtime_error a call throws: "<no error>", or an empty text for
// failureOf, when it throws nothing.
std::string messageOf(const std::function<void()>& action);
QString failureOf(const std::function<void()>& action);

// A Sigma X3F file of the oldest kind (version 2.0, no embedded JPEG): exiftool 12.57 reads it,
// but refuses to write it with the warning "Can't yet write SD9 or SD10 X3F images".
QByteArray unwritableX3f();
// Whether a process has ended: gone, or a zombie nobody has collected yet.
bool processEnded(qint64 pid);
// Waits until the process has ended, at most the given time; whether it has.
bool processEndsWithin(qint64 pid, int milliseconds);
// Handles events until the condition holds, at most the given time; whether it holds.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// The header line of the lens catalogue file. Inline, so constants of the tests built from it are
// made after it.
inline const QByteArray catalogueHeader = "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n";
// A tool directory (ending in "/") holding a catalogue of these lenses: Lentara.csv with the lines
// after the header, and the template Lentara_empty.csv with the header alone.
void writeCatalogue(const QString& toolDir, const QByteArray& lensLines);

// The rows of a list model: the text of each, and the rows whose check box is ticked.
QStringList rowTexts(const QAbstractItemModel& model);
std::set<int> checkedRows(const QAbstractItemModel& model);

// Folder of the staged program, with links to the real exiftool and dcraw.
QString stageDir();

}  // namespace testsupport
