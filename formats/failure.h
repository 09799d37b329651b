#pragma once

#include <QByteArray>
#include <QString>

// The failures the user must read: thrown as std::runtime_error carrying the message in UTF-8, and
// shown by the window's error guard.
[[noreturn]] void fail(const QString& message);

// The system's words for an errno value.
QString systemText(int error);

// "Unable to open file \"<path>\": <reason>", for a file that cannot be read.
QString unableToOpen(const QString& path, const QString& reason);
// The whole content of a file; fails with unableToOpen when it cannot be read.
QByteArray readWholeFile(const QString& path);

// "Unable to create file \"<path>\": <reason>", for a file that cannot be written.
QString unableToCreate(const QString& path, const QString& reason);
