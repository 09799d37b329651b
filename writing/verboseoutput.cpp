/*
 * Cuts a run's merged output into lines as chunks arrive and drops those that only report verbose
 * detail. VerboseOutputFilter sends each chunk through its MergedLineSplitter and tests every line
 * that comes back with keeps(). Text without a line end waits in partial_ for the next chunk, so
 * finish() has to follow the last take() or an unended last line is lost.
 */
#include "writing/verboseoutput.h"

#include <QRegularExpression>

namespace {

// The closing counts, indented: "N image files updated", "N files weren't updated due to errors",
// "N directories scanned".
bool isCount(const QByteArray& line) {
    // The number has to come first after the indent: "    2 image files updated" matches, "
    // Copying 2 image data blocks" does not.
    static const QRegularExpression count(
        QStringLiteral(R"(^\s*\d+ (image files?|files?|director(y|ies)) )"));
    return count.match(QString::fromUtf8(line)).hasMatch();
}

bool startsWithAny(const QByteArray& line, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes)
        if (line.startsWith(prefix)) return true;
    return false;
}

}  // namespace

MergedLineSplitter::MergedLineSplitter(const QStringList& paths) {
    for (const QString& path : paths) paths_ << path.toUtf8();
}

// With /f/a.jpg among the paths, "Writing IFWarning: x - /f/a.jpg\nD0:Artist\n" gives "Warning: x
// - /f/a.jpg" first; "Writing IF" stays in partial_, the next pass appends "D0:Artist", and
// "Writing IFD0:Artist" comes out whole.
QList<QByteArray> MergedLineSplitter::take(const QByteArray& chunk) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = chunk.indexOf('\n', start);
        if (end < 0) break;
        partial_ += chunk.mid(start, end - start);
        start = end + 1;
        // Tested on the joined line, not on the chunk, so a "\r" that ended the previous chunk is
        // removed too.
        if (partial_.endsWith('\r')) partial_.chop(1);
        bool cut = false;
        // A line of its own may name a file and hold "Error" further on, as "Warning: [minor]
        // Error reading PreviewImage - /f/a.jpg".
        const bool ownLine = startsWithAny(partial_, {"Error", "Warning"});
        for (const char* mark : {"Error", "Warning: "}) {
            if (ownLine) break;
            const qsizetype at = partial_.indexOf(mark, 1);
            if (at <= 0) continue;
            const QByteArray tail = partial_.mid(at);
            for (const QByteArray& path : paths_) {
                // Without a path after the mark, the word may just be part of a tag's value, and
                // the line stays whole.
                if (tail.contains(path)) {
                    lines << tail;
                    partial_.truncate(at);
                    cut = true;
                    break;
                }
            }
            if (cut) break;
        }
        if (!cut) {
            lines << partial_;
            partial_.clear();
        }
    }
    partial_ += chunk.mid(start);
    return lines;
}

QByteArray MergedLineSplitter::finish() {
    QByteArray last;
    last.swap(partial_);
    return last;
}

VerboseOutputFilter::VerboseOutputFilter(const QStringList& paths) : lines_(paths) {}

bool VerboseOutputFilter::keeps(const QByteArray& line) {
    if (line.isEmpty()) return false;
    if (line.startsWith(' ') || line.startsWith('\t')) return isCount(line);
    return !startsWithAny(line, {"Writing ", "Rewriting ", "Creating ", "Editing ", "Deleting ",
                                 "Copying ", "JPEG "});
}

QByteArray VerboseOutputFilter::take(const QByteArray& chunk) {
    QByteArray kept;
    for (const QByteArray& line : lines_.take(chunk)) {
        if (keeps(line)) kept += line + '\n';
    }
    return kept;
}

QByteArray VerboseOutputFilter::finish() {
    const QByteArray last = lines_.finish();
    return keeps(last) ? last : QByteArray();
}
