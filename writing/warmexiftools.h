#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "tools/runfiles.h"
#include "tools/toolrunner.h"

// The writing runs' exiftools, kept running between runs so that a run does not pay for their
// start: one per processor core (more when a run asks for more at once), each "exiftool -config
// <configuration> -stay_open True -@ -" with its standard error merged into its output, a command
// at a time ("-executeN", answered by a line
// "{readyN}"). Each ends with its input, that is with this program however it ends
// (exiftoolconfig.h). A writer that died (killed, crashed, interrupted by "Interrompi") is
// started again at the next run.
class WarmExiftools : public QObject {
    Q_OBJECT
  public:
    // configuration: the exiftool configuration every writer loads (exactValuesConfigText()).
    WarmExiftools(ToolRunner& runner, QByteArray configuration, int size,
                  QObject* parent = nullptr);
    ~WarmExiftools() override;

    int size() const { return int(writers_.size()); }
    // Starts the writers not running. One that cannot start is left for the run, which says why.
    void warmUp();
    // Ends every writer.
    void stop();
    // Process ids of the writers running.
    QList<qint64> processIds() const;

    // Runs each command on a writer, at most atOnce at a time; a command exiftool's input cannot
    // carry (ResidentExiftool::canCarry) runs as a tool of its own. The commands must not name a
    // configuration: the writers have theirs.
    std::unique_ptr<ParallelRun> run(QList<QStringList> commands, int atOnce);

  private:
    friend class WarmRun;
    struct Writer {
        QPointer<ToolJob> job;
        bool busy = false;
    };
    // A writer ready for a command, started when needed; throws the runner's message when
    // exiftool cannot be started.
    ToolJob* writer(int index);
    // {"-config", file} of the writers' configuration. Throws when the file cannot be made: a
    // writer without it would neither tell the old values nor end with this program.
    QStringList configuration();

    ToolRunner& runner_;
    KeptConfiguration configuration_;
    std::vector<Writer> writers_;
    int nextTicket_ = 1;
};
