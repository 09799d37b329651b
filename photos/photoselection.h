#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "photos/folderlister.h"
#include "photos/photolist.h"

// What the last recount shows: `Label1` gets the caption, `Cmake` and `Cmode` are enabled while
// analog holds and otherwise disabled and unticked. checkedcount feeds the update button rule.
struct PhotoCount {
    qint32 checkedcount = 0;
    QString caption = QStringLiteral("Foto selezionate: 0");
    bool analog = false;
};

// The folder scan and photo selection: the folder chosen last, the lister `FLB1`, the photo list
// `clb1` and the count of ticked photos.
class PhotoSelection {
  public:
    PhotoList& photos() { return photos_; }
    const PhotoList& photos() const { return photos_; }
    const FolderLister& lister() const { return lister_; }
    const PhotoCount& count() const { return count_; }

    // The folder chosen last; empty before the first choice. The folder dialog opens there.
    const QString& chosenFolder() const { return chosenFolder_; }

    // `Button3Click` once the folder dialog has answered. A cancelled dialog (nullopt) changes
    // nothing. Otherwise the lister reads the folder (again, when it is the same one), the photo
    // list is rebuilt from its names whose extension is in `tt`, all unticked and none selected,
    // and the photos are recounted. Returns whether anything changed.
    bool scan(const std::optional<QString>& chosenFolder);

    // `clb1ClickCheck`: counts the ticks and decides the caption and the analogue camera entries.
    const PhotoCount& recount();
    // How many recounts have run: one per change of ticks, however many photos it touched.
    int recounts() const { return recounts_; }

    // After an update run that ran: the written photos (list lines) are unticked and none is
    // selected. When every ticked photo was written the count is 0 and the caption stays as it
    // was; otherwise the photos not written stay ticked and are recounted.
    void applyUpdate(const QList<int>& written, bool allWritten);

  private:
    QString chosenFolder_;
    FolderLister lister_;
    PhotoList photos_;
    PhotoCount count_;
    int recounts_ = 0;
};
