/*
 * Shows the chooser that kind_ selects, starting from the name confirmed last, and stores a new
 * name only on confirmation.
 */
#include "app/filechooser.h"

#include <optional>

#include <QFileInfo>

#include "app/dialogs.h"
#include "catalogue/lenslist.h"

bool FileChooser::execute() {
    std::optional<QString> chosen;
    switch (kind_) {
        case Kind::Folder:
            // In the folder that holds the last choice, with that one proposed.
            chosen = dialogs_.chooseFolder(
                fileName_.isEmpty() ? QString() : QFileInfo(fileName_).path(), fileName_);
            break;
        case Kind::SaveFile:
            chosen = dialogs_.chooseSaveFile(fileName_);
            break;
        case Kind::OpenFile:
            chosen = dialogs_.chooseOpenFile(fileName_);
            break;
    }
    if (!chosen) return false;
    fileName_ = *chosen;
    // A folder stays exactly as chosen; file names go through the extension step, for opening as
    // well as for saving.
    if (kind_ != Kind::Folder) fileName_ = LensList::withObiExtension(fileName_);
    return true;
}
