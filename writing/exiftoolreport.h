#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "tools/toolrunner.h"

// What exiftool said about one writing run, read from its merged output and from the list of
// files it could not write. It relies on these outputs of exiftool (checked with 12.57):
// - "-efile3 FILE" appends to FILE the name of every file that failed with an error or was left
//   unchanged, one per line, exactly as the name was passed; FILE is not written when none was.
// - An error or a warning about one file of several mostly ends in " - <the name as passed>",
//   e.g. "Warning: Can't yet write SD9 or SD10 X3F images - /f/x.X3F" for a file left unchanged;
//   some name the file inside their wording instead ("Error opening /f/x.jpg for writing" for a
//   read-only photo, "Error: Temporary file already exists: /f/x.jpg_exiftool_tmp").
// - The closing summary counts "N image files updated", "N image files unchanged" and
//   "N files weren't updated due to errors"; the exit status is 1 only when a file failed.
// - "-progress" prints "======== <the name as passed> [n/N]" as it starts on each file, before
//   that file's own error or warning lines; files are handled one after the other.
// - An interrupt ends it without a summary once the file under way is either copied back in
//   place whole or left as it was; "-efile3" names each file as soon as it is done with it.
struct ExiftoolReport {
    // Reason of the first error line about each path: "<reason>" of "Error: <reason> - <path>",
    // else the line's own wording without "Error: ".
    QHash<QString, QString> errors;
    // The same for warning lines.
    QHash<QString, QString> warnings;
    // The closing summary; empty when exiftool did not print that line.
    std::optional<int> updated;    // "N image files updated"
    std::optional<int> unchanged;  // "N image files unchanged"
    std::optional<int> failed;     // "N files weren't updated due to errors"
    // The paths exiftool started on ("======== <path> [n/N]"), in order.
    QStringList started;
    // Every other non-empty line, in order (warnings, "Nothing to do.", errors naming no file).
    QStringList otherLines;
    // The paths whose error line did not name them: it followed their "========" line.
    QSet<QString> errorsByPosition;

    // Reads the output. paths are the files the run was given. An error or warning line belongs
    // to the longest of them that it ends with after " - ", so a " - " inside a reason or a name
    // does no harm; else to the longest one it names anywhere as a whole name (or as the name of
    // its "_exiftool_tmp" file); else to the file whose "========" line it follows.
    static ExiftoolReport parse(const QByteArray& output, const QStringList& paths);
};

// The verdict on one photo of a run: written, or not with the reason to show.
struct PhotoVerdict {
    bool written = false;
    QString reason;
};

// The paths that exiftool's "-efile3" list names (bytes as exiftool wrote them).
QSet<QString> listedPaths(const QByteArray& errorList, const QStringList& paths);

// Counts exiftool's "-progress" lines in output arriving in chunks.
class ProgressLines {
  public:
    // Takes the next chunk; returns how many lines starting on a file it completed.
    int take(const QByteArray& chunk);

  private:
    QByteArray head_;  // the start of the line arriving
};

// How many files the processes of a parallel exiftool run are done with: every file of an ended
// process, and those a running one went past (its "-progress" lines, less the one under way).
class ParallelProgress {
  public:
    explicit ParallelProgress(const QList<qsizetype>& filesPerRun);
    void output(int run, const QByteArray& chunk);
    void ended(int run);
    int done() const { return done_; }

  private:
    void recount();

    struct Run {
        qsizetype files = 0;
        int started = 0;
        bool ended = false;
        ProgressLines lines;
    };
    QList<Run> runs_;
    int done_ = 0;
};

// The reason given to a photo that an interrupted run did not reach.
QString interruptedReason();  // "aggiornamento interrotto"
// The lines of a closing message's list: "- <line>" for the first maxListed, then "... e altre N"
// for the rest, which the message's details hold.
QStringList listedLines(const QStringList& lines, int maxListed = 20);
// The reason given to the photos of an exiftool that ended abnormally (a crash, a kill).
QString crashedReason();  // "exiftool si è interrotto in modo anomalo"

// Judges every photo of one exiftool run from its end, its output and, when exiftool ran to its
// end, the "-efile3" list, in the order of paths. A listed photo was not written, with the reason
// exiftool gave for it. Any other photo counts as written only when exiftool's own account says
// so: a crash, a failure naming no file, or a summary that counts fewer written
// photos than were left unnamed leave the photos concerned counted as not written, and the reason
// says what exiftool's account lacks. Of a cancelled run, the photos exiftool was done with (it
// went on to the next one) are judged alone; the one under way (see photoUnderWay()) and those not
// reached count as not written, for the interrupted reason.
QList<PhotoVerdict> judgeExiftoolRun(const QStringList& paths, const ToolOutcome& outcome,
                                     const std::optional<QByteArray>& errorList = std::nullopt);

// The photo a stopped exiftool (interrupted, killed or crashed) had under way, as its last
// "-progress" line names it; none when it ended by itself or had started none. Whether that photo
// was written is not in exiftool's account: an interrupt that reaches exiftool while it copies a
// photo back is held until the copy is whole, and exiftool then ends without naming the photo.
std::optional<QString> photoUnderWay(const QStringList& paths, const ToolOutcome& outcome);
