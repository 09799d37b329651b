#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/toolrunner.h"

// What exiftool said about one writing run, read from its merged output.
struct ExiftoolReport {
    // Reason of the first "Error: <reason> - <path>" line naming each path.
    QHash<QString, QString> errors;
    // The closing summary; empty when exiftool did not print that line.
    std::optional<int> updated;    // "N image files updated"
    std::optional<int> unchanged;  // "N image files unchanged"
    std::optional<int> failed;     // "N files weren't updated due to errors"
    // Every other non-empty line, in order (warnings, "Nothing to do.", errors naming no file).
    QStringList otherLines;

    // Reads the output. paths are the files the run was given: an error line belongs to the
    // longest of them that it ends with, so a " - " inside a reason or a name does no harm.
    static ExiftoolReport parse(const QByteArray& output, const QStringList& paths);
};

// The verdict on one photo of a run: written, or not with the reason to show.
struct PhotoVerdict {
    bool written = false;
    QString reason;
};

// Judges every photo of one exiftool run from its end and output, in the order of paths. A photo
// counts as written only when exiftool's own account says so: a crash, a cancelled run, a failure
// naming no file, or a summary that accounts for fewer photos than were left unnamed all leave
// the photos concerned counted as not written.
QList<PhotoVerdict> judgeExiftoolRun(const QStringList& paths, const ToolOutcome& outcome);
