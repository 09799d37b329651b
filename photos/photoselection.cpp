#include "photos/photoselection.h"

#include "photos/photoextension.h"

bool updateButtonRule(qint32 checkedcount, int lensItemIndex) {
    return checkedcount >= 1 && lensItemIndex != -1;
}

bool PhotoSelection::scan(const std::optional<QString>& chosenFolder, int lensItemIndex) {
    if (!chosenFolder) return false;
    chosenFolder_ = *chosenFolder;
    lister_.setDirectory(chosenFolder_);
    photos_.clear();
    for (const QString& name : lister_.items()) {
        if (isPhotoExtension(photoExtension(name))) photos_.add(name);
    }
    // Recounting here keeps the count and the update button true to the ticks just dropped.
    recount(lensItemIndex);
    return true;
}

const PhotoCount& PhotoSelection::recount(int lensItemIndex) {
    ++recounts_;
    qint32 checked = 0;
    for (int row = 0; row < photos_.count(); ++row) {
        if (photos_.isChecked(row)) ++checked;
        if (!keepsAnalogEntries(photoExtension(photos_.name(row)))) count_.analog = false;
    }
    count_.checkedcount = checked;
    count_.caption = QStringLiteral("Elementi selezionati: ") + QString::number(checked);
    count_.updateEnabled = updateButtonRule(checked, lensItemIndex);
    return count_;
}

QString PhotoSelection::photoPath(int row) const {
    return lister_.directory() + QLatin1Char('/') + photos_.name(row);
}

QStringList PhotoSelection::checkedPaths() const {
    QStringList paths;
    for (int row = 0; row < photos_.count(); ++row) {
        if (photos_.isChecked(row)) paths.append(photoPath(row));
    }
    return paths;
}

void PhotoSelection::resetAfterUpdate() {
    photos_.uncheckAll();
    photos_.setSelected(-1);
    count_.checkedcount = 0;
    count_.updateEnabled = false;
}
