#pragma once

#include <QSaveFile>
#include <QString>

// Writes a file whole: into a new file beside the old one, renamed over it once complete, so a
// failure or a kill half way leaves the old file byte for byte. Where the folder takes no new
// file, an existing file that may be written is rewritten in place instead. Every failure throws
// "Unable to create file \"<path>\": <the system's reason>"; the old file then stays unless it
// was being rewritten in place.
class WholeFileWriter {
  public:
    explicit WholeFileWriter(const QString& path);

    void write(const char* data, qsizetype size);
    // Puts the new file in place.
    void commit();

  private:
    [[noreturn]] void refuse(const QString& reason) const;

    QString path_;
    QSaveFile file_;
};
