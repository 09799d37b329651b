#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "writing/exiftoolreport.h"
#include "writing/readback.h"

class ToolRunner;
class WarmExiftools;

// The one engine under both writing runs, the update and its undo: exiftool processes over the
// photos, several at once, each with its "-efile3" list and "-progress" lines; the progress
// counted; a stop on request; every photo judged from exiftool's own account, those it leaves in
// doubt (a death, an interrupt in mid-photo) read back by one more exiftool and judged by what
// they hold; the temporary files exiftool leaves beside a photo settled by evidence
// (runrecovery.h). A plan says what to write and how each process's account reads.

// One exiftool process: its arguments are before, then the error list's options ("-efile3 LIST
// -progress"), then after.
struct WritingProcess {
    QStringList before;
    QStringList after;
    QStringList photos;       // each once, in order
    qsizetype progressLines;  // "-progress" lines it prints: one per photo and command
};

struct WritingPlan {
    enum class Account {
        OneCommand,  // one command over its photos: its closing counts must agree with its names
        Commands,    // several commands joined by "-execute": each photo by its own lines
    };
    QList<WritingProcess> processes;
    int atOnce = 1;
    // The exiftool configuration every process loads ("-config <file>"), first on its command
    // line; the warm exiftools have theirs.
    QStringList configuration;
    Account account = Account::OneCommand;
    // What every photo written must hold afterwards, for one left in doubt.
    QList<ExpectedTag> expected;
};

struct WritingResult {
    bool started = false;  // some exiftool started; otherwise startError says why none could
    QString startError;
    int processesStarted = 0;
    QHash<QString, PhotoVerdict> verdicts;  // every photo of the plan
    QStringList notes;                      // "<photo>: <what>" for each temporary file settled
    QStringList warnings;                   // every warning line exiftool wrote, in order
};

class WritingRun : public QObject {
    Q_OBJECT
  public:
    // writers: exiftools kept running between runs, to run the processes' commands on; none:
    // an exiftool started for each process.
    explicit WritingRun(ToolRunner& runner, WarmExiftools* writers = nullptr,
                        QObject* parent = nullptr);
    ~WritingRun() override;

    // Starts the processes and returns at once; finished() follows, queued, once every photo has
    // its verdict.
    void start(const WritingPlan& plan);
    // Every exiftool is interrupted, and the read-back too: the photos not reached stay as they
    // are.
    void cancel();

    bool running() const { return running_; }
    const WritingResult& result() const { return result_; }

  signals:
    void progress(int done, int total);
    void finished();

  private:
    struct Run;
    void judge();
    void judgeProcess(int index, QStringList& inDoubt);
    void settle(const QHash<QString, FileReading>& readings);
    void finish();

    ToolRunner& runner_;
    WarmExiftools* writers_;
    bool running_ = false;
    WritingResult result_;
    std::unique_ptr<Run> run_;
};
