/*
 * Reads a path's length and modification time with lstat, so that two stamps taken at different
 * moments show whether the file changed.
 */
#include "writing/filestamp.h"

#include <sys/stat.h>

#include <QFile>

FileStamp FileStamp::of(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
#ifdef __APPLE__
    const timespec& modified = status.st_mtimespec;
#else
    const timespec& modified = status.st_mtim;
#endif
    return {true, qint64(status.st_size), qint64(modified.tv_sec) * 1000000000 + modified.tv_nsec};
}
