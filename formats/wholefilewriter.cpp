#include "formats/wholefilewriter.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "formats/failure.h"

WholeFileWriter::WholeFileWriter(const QString& path) : path_(path), file_(path) {
    if (path.isEmpty()) refuse(systemText(ENOENT));
    // QSaveFile words a read-only file its own way; the user reads the system's reason.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0 &&
        errno != ENOENT)
        refuse(systemText(errno));
    file_.setDirectWriteFallback(true);
    // Unbuffered: QSaveFile commits even when a buffered flush wrote only part of the file, so
    // every write is checked here and a short one abandons the new file.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) refuse(file_.errorString());
}

void WholeFileWriter::write(const char* data, qsizetype size) {
    while (size > 0) {
        const qint64 count = file_.write(data, size);
        // The retry after a short write gives the reason.
        if (count <= 0) refuse(file_.errorString());
        data += count;
        size -= qsizetype(count);
    }
}

void WholeFileWriter::commit() {
    if (!file_.commit()) refuse(file_.errorString());
}

void WholeFileWriter::refuse(const QString& reason) const { ::fail(unableToCreate(path_, reason)); }
