#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Bytes a new program may receive as arguments: the system's limit for arguments and environment
// together, less the environment this program passes on, less a margin for what the system adds
// (a script's interpreter, alignment).
qsizetype systemCommandLineLimit();

// Bytes a command line takes when a program is started: every string with its terminating zero
// and its pointer, the program's own name included.
qsizetype commandLineBytes(const QString& program, const QStringList& arguments);

// Shares the files out over as few runs as fit within limit bytes each, every run carrying the
// same leading options, the files keeping their order. A run that would not fit even with one
// file still gets that file: the system then refuses that run, and only that run.
QList<QStringList> splitIntoRuns(const QString& program, const QStringList& options,
                                 const QStringList& files, qsizetype limit);

// The runs of files for several processes working at the same time: each process's share is a
// stretch of the files in order holding as nearly as it can an equal part of the work (work: how
// much each file is expected to take, in any unit; none: the same for every file), cut further to
// fit limit; atOnce of them run at the same time, at least one and never more than there are runs.
struct ParallelRuns {
    QList<QStringList> runs;
    int atOnce = 1;
};
ParallelRuns splitForProcesses(const QString& program, const QStringList& options,
                               const QStringList& files, qsizetype limit, int processes,
                               const QList<qint64>& work = {});
