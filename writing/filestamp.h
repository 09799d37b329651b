#pragma once

#include <QString>
#include <QtGlobal>

// A file's length and modification time (nanoseconds), or that it does not exist: how a run tells
// whether a photo changed, before and after exiftool, and since the run that the undo puts back.
struct FileStamp {
    bool exists = false;
    qint64 size = -1;
    qint64 modifiedNs = -1;

    static FileStamp of(const QString& path);  // follows no symbolic link
    bool operator==(const FileStamp&) const = default;
};
