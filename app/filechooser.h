#pragma once

#include <QString>

class Dialogs;

// A folder or file chooser that remembers the name chosen last and opens there the next time
// (the window's `sd1`, `sv1` and `odob`).
class FileChooser {
  public:
    enum class Kind { Folder, SaveFile, OpenFile };

    FileChooser(Kind kind, Dialogs& dialogs) : kind_(kind), dialogs_(dialogs) {}

    // Shows the chooser. True when the user confirmed: fileName() is then the chosen path (a
    // file name without extension that names no existing file gets ".obi"). A cancel keeps the
    // name chosen before.
    bool execute();
    const QString& fileName() const { return fileName_; }

  private:
    Kind kind_;
    Dialogs& dialogs_;
    QString fileName_;
};
