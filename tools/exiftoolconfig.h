#pragma once

#include <QByteArray>

// The configuration this program starts its exiftools with ("-config <file>", which exiftool takes
// only as its very first argument): Perl run as exiftool loads, before it reads any photo.
//
// - A resident exiftool ("-stay_open True -@ -") ends as soon as its input ends. exiftool itself
//   keeps polling a closed input for ever; but the input of an exiftool this program started is a
//   pipe whose only writer is this program, so it ends when the program does, however it ends: a
//   kill, a crash, an interrupt to its whole process group. Nothing outside exiftool is needed.
// - extra, Perl of the caller's own, follows (exactvalues.h).
// - "-config" sets aside the user's own ~/.ExifTool_config, so this one loads it last (from
//   $EXIFTOOL_HOME or $HOME, as exiftool looks for it).
QByteArray exiftoolConfigText(const QByteArray& extra = {});
