/*
 * Keeps the photo list, its ticks and the count shown for them in step. A scan rebuilds the list
 * and then recounts; a partly written update unticks what was written and recounts, while a
 * complete one clears all ticks and sets the count to 0 itself.
 */
#include "photos/photoselection.h"

#include "photos/photoextension.h"

bool PhotoSelection::scan(const std::optional<QString>& chosenFolder) {
    if (!chosenFolder) return false;
    chosenFolder_ = *chosenFolder;
    lister_.setDirectory(chosenFolder_);
    photos_.clear();
    for (const QString& name : lister_.items()) {
        if (isPhotoExtension(photoExtension(name))) photos_.add(name);
    }
    // Recounting here keeps the count true to the ticks just dropped.
    recount();
    return true;
}

const PhotoCount& PhotoSelection::recount() {
    ++recounts_;
    qint32 checked = 0;
    for (int row = 0; row < photos_.count(); ++row) {
        if (photos_.isChecked(row)) ++checked;
        if (!keepsAnalogEntries(photoExtension(photos_.name(row)))) count_.analog = false;
    }
    count_.checkedcount = checked;
    count_.caption = QStringLiteral("Elementi selezionati: ") + QString::number(checked);
    return count_;
}

void PhotoSelection::applyUpdate(const QList<int>& written, bool allWritten) {
    // These numbers are rows of the current list, so no scan may come between the update run and
    // this call.
    for (const int line : written) photos_.setChecked(line, false);
    photos_.setSelected(-1);
    if (allWritten) {
        photos_.uncheckAll();
        count_.checkedcount = 0;
    } else {
        recount();
    }
}
