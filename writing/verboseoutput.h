#pragma once

#include <QByteArray>
#include <QStringList>

// exiftool's "-v4" adds about 1 KB of lines per photo to a writing run's output, while the run's
// verdict is read from the rest (the "========" progress lines, the error and warning lines, the
// closing counts at the very end). This keeps that rest out of the verbose lines, as the output
// arrives, so that the kept output stays as small as without "-v4". What "-v4" adds, checked with
// 12.57 over JPEG, TIFF and NEF files:
// - indented lines: "  Editing tags in: ...", "  Creating XMP", "    + IFD0:Artist = 'x'",
//   "  Copying 2 image data blocks", "  FileType = NEF", "    [nothing changed in JFIF]";
// - lines at the margin: "Writing IFD0:Artist", "Writing Canon:FNumber if tag exists" (once per
//   process), "Rewriting /f/a.jpg...", "Creating APP1:", "JPEG APP1 (3016 bytes)", "JPEG SOS".
// Kept: every other line at the margin, and the indented closing counts ("    2 image files
// updated", "    1 files weren't updated due to errors"). A standard error line that arrived in
// the middle of a verbose line and names one of the run's files is kept as a line of its own.
// Splits the merged output of one writing run into lines as it arrives. exiftool's standard error
// is not kept in step with its buffered standard output, so an error or warning line may land in
// the middle of a verbose line: a part of a line from "Error" or "Warning: " on (not at its start)
// that names one of the run's files is handed over as a line of its own, before the line it was
// cut from, which goes on with what follows it. Lines come without their end ("\n", "\r\n").
class MergedLineSplitter {
  public:
    // paths: the files of the run as passed to exiftool.
    explicit MergedLineSplitter(const QStringList& paths);

    // Takes the next chunk; returns the lines it completed.
    QList<QByteArray> take(const QByteArray& chunk);
    // The output has ended: the last line when it had no line end, else nothing.
    QByteArray finish();

  private:
    QList<QByteArray> paths_;
    QByteArray partial_;
};

class VerboseOutputFilter {
  public:
    // paths: the files of the run as passed to exiftool.
    explicit VerboseOutputFilter(const QStringList& paths);

    // Takes the next chunk; returns the complete lines kept (each ending in "\n").
    QByteArray take(const QByteArray& chunk);
    // The output has ended: the last line when it had no line end and is kept.
    QByteArray finish();

    // Whether a whole line (without its end) is kept.
    static bool keeps(const QByteArray& line);

  private:
    MergedLineSplitter lines_;
};
