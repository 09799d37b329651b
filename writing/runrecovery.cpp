/*
 * Settles what an update run leaves behind when exiftool dies: temporary files beside photos, and
 * photos of uncertain outcome. Stamps taken before the run are compared with the state after it; a
 * leftover's evidence picks an action, and applying the action can change files on disk and
 * override the photo's verdict. The readings must therefore be taken before settle(), which
 * renames or removes the files they describe. Temporary files that were there before the run are
 * reported but neither read nor changed.
 */
#include "writing/runrecovery.h"

#include <array>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

namespace {

// Compares in blocks of 64 KiB once the lengths agree. A file that cannot be opened or read counts
// as different, so a failure here cannot lead to removing the temporary file as already copied.
bool sameBytes(const QString& a, const QString& b) {
    QFile one(a), two(b);
    if (!one.open(QIODevice::ReadOnly) || !two.open(QIODevice::ReadOnly)) return false;
    if (one.size() != two.size()) return false;
    std::array<char, 1 << 16> left{}, right{};
    for (;;) {
        const qint64 n = one.read(left.data(), left.size());
        if (n < 0 || two.read(right.data(), n) != n) return false;
        if (n == 0) return true;
        if (!std::equal(left.begin(), left.begin() + n, right.begin())) return false;
    }
}

// Gives the file at path the modification time in nanoseconds; whether it took.
bool setModified(const QString& path, qint64 ns) {
    // The access time is left alone. The nanoseconds are split for the system call:
    // 1700000000123456789 becomes 1700000000 seconds and 123456789 nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1000000000), long(ns % 1000000000)}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

}  // namespace

QString exiftoolTempPath(const QString& photo) { return photo + QStringLiteral("_exiftool_tmp"); }

RunRecord RunRecord::take(const QStringList& paths) {
    RunRecord record;
    record.photos.reserve(paths.size());
    for (const QString& path : paths)
        record.photos.insert(path,
                             {FileStamp::of(path), FileStamp::of(exiftoolTempPath(path)).exists});
    return record;
}

RecoveryAction decideRecovery(const LeftoverEvidence& evidence) {
    if (evidence.before.tempBefore) return RecoveryAction::LeaveForeign;
    // Equal bytes are tested before equal stamps: when the rewritten photo has its old length and
    // its time was put back, it looks untouched by stamp although the new bytes are in place, and
    // it would be reported as not written.
    if (evidence.sameBytes) return RecoveryAction::RemoveCopiedTemp;
    if (evidence.photoNow.exists && evidence.photoNow == evidence.before.photo)
        return RecoveryAction::RemoveTemp;
    // An unread temporary file counts as incomplete and does not replace the photo; a photo that
    // has vanished also falls through to LeaveBoth.
    if (evidence.photoNow.exists && evidence.tempComplete.value_or(false))
        return RecoveryAction::RestoreFromTemp;
    return RecoveryAction::LeaveBoth;
}

RecoveryOutcome applyRecovery(const QString& photo, RecoveryAction action,
                              const PhotoRecord& before) {
    const QString temp = exiftoolTempPath(photo);
    switch (action) {
        case RecoveryAction::None:
            return {};
        case RecoveryAction::RemoveTemp:
        case RecoveryAction::RemoveCopiedTemp: {
            const bool written = action == RecoveryAction::RemoveCopiedTemp;
            if (QFile::remove(temp)) return {written, QString()};
            return {written,
                    QStringLiteral("impossibile rimuovere il file temporaneo di exiftool %1")
                        .arg(temp)};
        }
        case RecoveryAction::RestoreFromTemp: {
            // The order matters: permissions and time go onto the temporary file first, and the
            // rename runs only if both took. Until that last step the photo keeps its present
            // bytes, so a failure leaves both files in place for the message to name.
            const bool placed =
                QFile::setPermissions(temp, QFile::permissions(photo)) &&
                (!before.photo.exists || setModified(temp, before.photo.modifiedNs)) &&
                std::rename(QFile::encodeName(temp).constData(),
                            QFile::encodeName(photo).constData()) == 0;
            if (placed)
                return {true, QStringLiteral("ripristinata dal file temporaneo di exiftool")};
            return {false, QStringLiteral(
                               "danneggiata da exiftool, non ripristinabile dal file temporaneo %1")
                               .arg(temp)};
        }
        case RecoveryAction::LeaveBoth:
            return {false,
                    QStringLiteral("esito incerto: exiftool si è interrotto lasciando il file "
                                   "temporaneo %1; la foto e quel file restano come sono, da "
                                   "controllare")
                        .arg(temp)};
        case RecoveryAction::LeaveForeign:
            return {std::nullopt,
                    QStringLiteral("il file temporaneo di exiftool %1 c'era già prima "
                                   "dell'aggiornamento e resta com'è")
                        .arg(temp)};
    }
    return {};
}

AfterRun AfterRun::find(const RunRecord& before, const QStringList& paths,
                        const QStringList& inDoubt) {
    AfterRun after;
    after.before_ = before;
    after.paths_ = paths;
    after.inDoubt_ = inDoubt;
    for (const QString& path : paths) {
        if (FileStamp::of(exiftoolTempPath(path)).exists) after.leftovers_ << path;
    }
    return after;
}

QStringList AfterRun::filesToRead() const {
    QStringList files = inDoubt_;
    for (const QString& photo : leftovers_) {
        if (!before_.photos.value(photo).tempBefore) files << exiftoolTempPath(photo);
    }
    return files;
}

QPointer<ToolJob> AfterRun::readBack(ToolRunner& runner, const QList<ExpectedTag>& expected,
                                     QObject* context, const Settle& settle) const {
    const QStringList files = filesToRead();
    if (files.isEmpty()) {
        // The callback may end the run that owns this object, so no member is touched after the
        // call.
        settle({});
        return {};
    }
    ToolStart how;
    how.streams = ToolStart::Streams::OutputOnly;
    ToolJob* job = nullptr;
    try {
        job = runner.start(QStringLiteral("exiftool"), arguments(expected), how);
    } catch (const std::runtime_error&) {
        settle({});
        return {};
    }
    // The lambda holds copies of the file list and the callback, so it does not need this object
    // to live until exiftool ends.
    QObject::connect(job, &ToolJob::ended, context,
                     [job, files, settle] { settle(parseReadback(job->outcome().output, files)); });
    return job;
}

Settlement AfterRun::settle(const QHash<QString, FileReading>& readings,
                            const QList<ExpectedTag>& expected,
                            const QList<PhotoVerdict>& runVerdicts) const {
    const auto reading = [&](const QString& file) {
        const auto found = readings.constFind(file);
        return found == readings.cend() ? nullptr : &*found;
    };
    QHash<QString, PhotoVerdict> verdicts;
    for (qsizetype i = 0; i < paths_.size() && i < runVerdicts.size(); ++i)
        verdicts.insert(paths_[i], runVerdicts[i]);
    for (const QString& photo : inDoubt_) {
        // What the photo holds decides; a photo found not written keeps exiftool's own reason
        // where it gave one.
        const PhotoVerdict held = judgeReadback(reading(photo), expected);
        PhotoVerdict& verdict = verdicts[photo];
        // The verdict is replaced when either side says written: new values found in the photo win
        // over a reported failure, and their absence overturns a reported success. With both
        // negative the earlier reason stays.
        if (held.written || verdict.written) verdict = held;
    }

    Settlement settlement;
    for (const QString& photo : leftovers_) {
        const PhotoRecord before = before_.photos.value(photo);
        const QString temp = exiftoolTempPath(photo);
        // Read before any rename, this still describes the photo's bytes once a restore has moved
        // the temporary file over it.
        const FileReading* tempReading = reading(temp);
        LeftoverEvidence evidence{before, FileStamp::of(photo), false, std::nullopt};
        if (!before.tempBefore) {
            evidence.sameBytes = sameBytes(photo, temp);
            if (tempReading) evidence.tempComplete = tempReading->complete();
        }
        const RecoveryAction action = decideRecovery(evidence);
        const RecoveryOutcome outcome = applyRecovery(photo, action, before);
        if (!outcome.text.isEmpty())
            settlement.notes << photo + QStringLiteral(": ") + outcome.text;
        if (!outcome.written) continue;
        PhotoVerdict& verdict = verdicts[photo];
        switch (action) {
            case RecoveryAction::RestoreFromTemp:
                // The photo now holds the temporary file's bytes: judged by what exiftool put
                // there.
                verdict = *outcome.written ? judgeReadback(tempReading, expected)
                                           : PhotoVerdict{false, outcome.text};
                break;
            case RecoveryAction::LeaveBoth:
                verdict = {false, outcome.text};
                break;
            default:
                // A photo read back was judged by what it holds, which the removal did not change.
                if (!reading(photo))
                    verdict = {*outcome.written, *outcome.written ? QString() : crashedReason()};
        }
    }
    // A path with no verdict, as when fewer run verdicts than paths came in, counts as not
    // written.
    for (const QString& path : paths_)
        settlement.verdicts << verdicts.value(path, {false, crashedReason()});
    return settlement;
}

QString temporaryFilesNote(const QStringList& notes) {
    // The first dash stands in the heading text because join() adds one only between notes.
    return QStringLiteral("File temporanei di exiftool:\n- ") + notes.join(QStringLiteral("\n- "));
}
