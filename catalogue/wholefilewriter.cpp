#include "catalogue/wholefilewriter.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace {

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

WholeFileWriter::WholeFileWriter(const QString& path) : path_(path), file_(path) {
    if (path.isEmpty()) fail(systemText(ENOENT));
    // QSaveFile words a read-only file its own way; the user reads the system's reason.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0 &&
        errno != ENOENT)
        fail(systemText(errno));
    file_.setDirectWriteFallback(true);
    // Unbuffered: QSaveFile commits even when a buffered flush wrote only part of the file, so
    // every write is checked here and a short one abandons the new file.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(file_.errorString());
}

void WholeFileWriter::write(const char* data, qsizetype size) {
    while (size > 0) {
        const qint64 count = file_.write(data, size);
        // The retry after a short write gives the reason.
        if (count <= 0) fail(file_.errorString());
        data += count;
        size -= qsizetype(count);
    }
}

void WholeFileWriter::commit() {
    if (!file_.commit()) fail(file_.errorString());
}

void WholeFileWriter::fail(const QString& reason) const {
    throw std::runtime_error(
        QStringLiteral("Unable to create file \"%1\": %2").arg(path_, reason).toStdString());
}
