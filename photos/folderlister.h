#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The path of a name listed in a folder: the folder, "/", then the name as listed.
QString listedPath(const QString& folder, const QString& name);

// The invisible folder lister `FLB1`: the plain files of one folder, sorted without regard to
// case by the locale's collation.
class FolderLister {
  public:
    // Reads the folder, every time: the same folder again may have gained or lost photos, or been
    // replaced. The empty value reads the root folder "/".
    void setDirectory(const QString& directory);

    // The folder read last, exactly as it was set; empty before the first read.
    QString directory() const { return directory_.value_or(QString()); }
    bool hasRead() const { return directory_.has_value(); }
    const QStringList& items() const { return items_; }

    // One reading of a folder. Kept: names of regular files, symbolic links followed. Skipped:
    // directories, sockets, FIFOs, devices, dangling links, and hidden names (two or more
    // characters, "." first and not "." second). Sorted by the upper-cased name with the C
    // library's collation for the current locale; of names that compare equal only the one read
    // first stays. A folder that is missing or cannot be read gives no names.
    static QStringList read(const QString& directory);

  private:
    std::optional<QString> directory_;
    QStringList items_;
};

// Whether a bare file name is hidden for the folder lister.
bool isHiddenName(const QString& name);
