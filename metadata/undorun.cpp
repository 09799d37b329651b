#include "metadata/undorun.h"

#include <algorithm>

#include <QSet>

#include "metadata/commandlinelimit.h"

UndoPlan planUndo(const UndoSnapshot& snapshot) {
    UndoPlan plan;
    for (const SnapshotPhoto& photo : snapshot.photos) {
        if (!unchangedSinceRun(photo))
            plan.skipped << UndoSkip{photo.path, changedSinceRunReason()};
        else if (!photo.restorable())
            plan.skipped << UndoSkip{photo.path, photo.problem};
        else
            plan.photos << photo;
    }
    return plan;
}

QStringList restoreArguments(const SnapshotPhoto& photo) {
    QStringList arguments;
    // A new XMP packet goes whole, with the XMP-x:XMPToolkit that exiftool adds unlisted; a new
    // EXIF block of a JPEG (a new IFD0) as well. exiftool refuses to delete a directory of a raw
    // file ("Can't delete ExifIFD from NEF"), so every tag added, mandatory ones included, is also
    // deleted by name.
    for (const QString& directory : photo.created) {
        if (directory == QLatin1String("XMP")) arguments << QStringLiteral("-XMP:all=");
        if (directory == QLatin1String("IFD0")) arguments << QStringLiteral("-EXIF:all=");
    }
    for (const SnapshotTag& tag : photo.tags) {
        if (tag.absent) {
            arguments << QLatin1Char('-') + tag.tag + QLatin1Char('=');
        } else {
            for (const QString& value : tag.old)
                arguments << QLatin1Char('-') + tag.tag + QStringLiteral("#=") + value;
        }
    }
    return arguments;
}

QStringList undoCommonOptions() {
    return {QStringLiteral("-m"), QStringLiteral("-overwrite_original_in_place"),
            QStringLiteral("-P")};
}

QList<UndoProcessRun> undoRuns(const QList<SnapshotPhoto>& photos, const QString& program,
                               const QStringList& extraOptions, qsizetype limit, int processes) {
    const QStringList tail =
        QStringList{QStringLiteral("-common_args")} + undoCommonOptions() + extraOptions;
    const qsizetype share = std::max<qsizetype>(
        1, (photos.size() + std::max(processes, 1) - 1) / std::max(processes, 1));

    QList<UndoProcessRun> runs;
    // The run being filled: its commands (restore arguments, then the paths), in order of first
    // use.
    QList<QPair<QStringList, QStringList>> commands;
    qsizetype count = 0;
    const auto assemble = [&] {
        UndoProcessRun run;
        for (qsizetype i = 0; i < commands.size(); ++i) {
            if (i > 0) run.arguments << QStringLiteral("-execute");
            run.arguments << commands[i].first << commands[i].second;
            run.paths << commands[i].second;
        }
        run.arguments << tail;
        return run;
    };
    const auto flush = [&] {
        if (!commands.isEmpty()) runs << assemble();
        commands.clear();
        count = 0;
    };
    for (const SnapshotPhoto& photo : photos) {
        if (count >= share) flush();
        const QStringList restore = restoreArguments(photo);
        const auto add = [&] {
            for (auto& command : commands) {
                if (command.first == restore) {
                    command.second << photo.path;
                    return;
                }
            }
            commands.append({restore, {photo.path}});
        };
        const auto saved = commands;
        add();
        if (count > 0 && commandLineBytes(program, assemble().arguments) > limit) {
            commands = saved;
            flush();
            add();
        }
        ++count;
    }
    flush();
    return runs;
}

QString undoMenuText() { return QStringLiteral("Annulla l'ultimo aggiornamento"); }

QString undoConfirmationTitle() { return QStringLiteral("ATTENZIONE"); }

QString undoConfirmationText(int photos) {
    return QString::number(photos) +
           QStringLiteral(" foto torneranno come prima dell'ultimo aggiornamento. Confermi?");
}

QString changedSinceRunReason() { return QStringLiteral("modificata dopo l'aggiornamento"); }

QString undoClosingMessage(const UndoOutcome& outcome) {
    QStringList lines;
    lines << (outcome.restored == 1
                  ? QStringLiteral("1 foto è tornata come prima dell'ultimo aggiornamento.")
                  : QStringLiteral("%1 foto sono tornate come prima dell'ultimo aggiornamento.")
                        .arg(outcome.restored));
    if (!outcome.notRestored.isEmpty()) {
        lines << (outcome.notRestored.size() == 1
                      ? QStringLiteral("1 foto non è stata ripristinata:")
                      : QStringLiteral("%1 foto non sono state ripristinate:")
                            .arg(outcome.notRestored.size()));
        for (const UndoSkip& skip : outcome.notRestored)
            lines << QStringLiteral("- %1: %2").arg(skip.path, skip.reason);
    }
    return lines.join(QLatin1Char('\n'));
}

UndoSnapshot remainingSnapshot(const UndoSnapshot& snapshot, const QStringList& restoredPaths) {
    const QSet<QString> restored(restoredPaths.begin(), restoredPaths.end());
    UndoSnapshot remaining;
    for (const SnapshotPhoto& photo : snapshot.photos) {
        if (!restored.contains(photo.path) && photo.restorable() && unchangedSinceRun(photo))
            remaining.photos << photo;
    }
    return remaining;
}
