/*
 * Words the messages for files that cannot be opened, read or created, and throws them through
 * fail().
 */
#include "formats/failure.h"

#include <cstring>
#include <stdexcept>

#include <QFile>

void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString unableToOpen(const QString& path, const QString& reason) {
    return QStringLiteral("Unable to open file \"%1\": %2").arg(path, reason);
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    QByteArray text;
    // A read error does not show in what readAll() returns, so the file's error state is checked
    // right after it.
    if (!file.open(QIODevice::ReadOnly) || (text = file.readAll(), file.error() != QFile::NoError))
        fail(unableToOpen(path, file.errorString()));
    return text;
}

QString unableToCreate(const QString& path, const QString& reason) {
    return QStringLiteral("Unable to create file \"%1\": %2").arg(path, reason);
}
