#pragma once

#include <QString>

// The files in which exiftool lists the photos it did not write ("-efile3") live in the temporary
// directory for the length of a run. A Lentara that is killed leaves them behind; their names
// carry the owner's process id so that a later start can tell which are orphans.

// The QTemporaryFile pattern for such a file of the process pid in dir:
// "<dir>/lentara-efile-<pid>-XXXXXX".
QString errorListPattern(const QString& dir, qint64 pid);

// Removes the files of dir named after that pattern whose owner process no longer exists; files
// of a running process (this one included) and names of any other form are left. Returns how
// many were removed.
int removeOrphanErrorLists(const QString& dir);
