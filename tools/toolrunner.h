#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QProcess;
class CaptureFile;
class ToolRunner;

// Reads one environment variable; an unset variable reads as empty.
using EnvironmentLookup = std::function<QString(const char* name)>;

// The folder for every file this program keeps while it runs (the preview's capture files, a
// run's error lists, logs and exiftool configuration): TEMP, else TMP, else TMPDIR, else "/tmp/";
// always ends in a separator ("/" appended unless it ends in "/" or a backslash).
QString temporaryDirectory(const EnvironmentLookup& environment);
QString temporaryDirectory();  // from the process environment

// What a run learned of the tool's end.
struct ToolOutcome {
    int exitCode = 0;        // -1 when crashed
    bool crashed = false;    // ended by a signal
    bool cancelled = false;  // stopped on request: the interrupt (or the kill after it) ended it
    QString startError;      // why the tool could not start; then it never ran
    QString captureError;    // a capture run's file could not be written to its end
    QByteArray output;       // standard output and error together, bounded (head kept)
    qint64 outputBytes = 0;  // every byte the tool wrote, kept or not

    bool started() const { return startError.isEmpty(); }
    // Ended by a signal: seen by the system, or told by a wrapper script that reports a death by
    // signal n as its own status 128 + n, as shells do. A tool stopped on request that says so
    // with that status has ended the way it was asked to.
    bool endedBySignal() const {
        return crashed || (!cancelled && exitCode > 128 && exitCode <= 128 + 64);
    }
};

// How a tool is started.
struct ToolStart {
    enum class Streams {
        Merged,      // standard error joins the output, interleaved as the tool writes
        OutputOnly,  // standard error goes to the null device, so it never stalls the tool
        Separate,    // standard error comes apart, through errorOutput
    };
    Streams streams = Streams::Merged;
    bool keepOutput = true;        // keep the bounded output in the outcome
    bool ownProcessGroup = false;  // the tool and its children form a group ended as one
    bool countsAsBusy = true;      // the runner counts it busy until it ends
};

// One run of an outside tool beside the window: it reports its output and its end by signals,
// and can be stopped. It belongs to the runner and is deleted soon after it has reported its end,
// so a caller keeps it in a QPointer.
class ToolJob : public QObject {
    Q_OBJECT
  public:
    ~ToolJob() override;

    bool running() const;
    qint64 processId() const;
    const ToolOutcome& outcome() const { return outcome_; }
    const QString& tool() const { return tool_; }

    // Writes bytes to the tool's standard input (the resident exiftool's commands).
    void write(const QByteArray& bytes);
    // Stops the tool: an interrupt (SIGINT), then a kill once the runner's grace time has passed.
    // A tool that has ended meanwhile is left alone: its outcome stays what the tool made of it.
    void cancel();
    // Ends the tool at once (and its group when it has one): for a tool that only reads.
    void kill();
    // Whether the runner counts this job busy (a resident tool is busy only while it has work).
    void setBusy(bool busy);

  signals:
    void output(const QByteArray& chunk);       // standard output (and error when merged)
    void errorOutput(const QByteArray& chunk);  // standard error, when kept apart
    void ended();  // outcome() is final; the job is deleted once control returns to the loop

  private:
    friend class ToolRunner;
    ToolJob(ToolRunner& runner, QString tool, const ToolStart& how);

    void launch(const QString& program, const QStringList& arguments);
    void drain();
    void finish();
    void keep(const QByteArray& chunk);

    ToolRunner& runner_;
    QString tool_;
    ToolStart how_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<CaptureFile> capture_;
    ToolOutcome outcome_;
    bool interruptSent_ = false;
    bool busy_ = false;
    bool finished_ = false;
    bool launching_ = false;  // inside QProcess::start()
};

// Starts exiftool and dcraw from the tool directory, without a shell: every argument reaches the
// tool as it is. Nothing here waits for a tool: every run reports by signals. The runner owns the
// runs under way: it counts those with work (busy) and can stop them all.
class ToolRunner : public QObject {
    Q_OBJECT
  public:
    // temporaryDirectory (ending in "/"): where runs keep their files (temporaryDirectory()).
    explicit ToolRunner(QString toolDirectory, QString temporaryDirectory = ::temporaryDirectory(),
                        QObject* parent = nullptr);
    ~ToolRunner() override;

    // Tool directory followed directly by the tool name.
    QString toolPath(const QString& tool) const;
    const QString& temporaryDirectory() const { return temporaryDirectory_; }
    // The file to start: the tool path, else the first PATH directory joined with the tool path
    // that holds it. Throws "Executable not found: \"<tool path>\"".
    QString resolve(const QString& tool) const;

    // Starts the tool and returns its job at once. Throws (std::runtime_error, the user-visible
    // message) when the tool is not found or the system cannot start a process; a tool that
    // cannot be executed ends its job with startError instead.
    ToolJob* start(const QString& tool, const QStringList& arguments, const ToolStart& how = {});
    // The same, copying the tool's output (and errors, when withErrors) into captureFile, created
    // afresh first (never through a link, never another user's file): a refused file throws and
    // the tool does not start. A cancelled capture or one whose file could not be written ends
    // with captureFailure() set.
    ToolJob* startCapture(const QString& tool, const QStringList& arguments,
                          const QString& captureFile, bool withErrors);
    // Creates captureFile afresh the same safe way and writes bytes into it.
    void writeCaptureFile(const QString& captureFile, const QByteArray& bytes) const;
    // The user-visible failure of an ended capture run, empty when it went through.
    QString captureFailure(const ToolJob& job) const;

    // Runs with work under way; busyChanged tells when that goes from none to some and back.
    int busyCount() const { return busy_; }
    bool busy() const { return busy_ > 0; }
    // Stops every run under way, as ToolJob::cancel does.
    void cancelAll();

    // How long a stopped tool may take to end after the interrupt before it is killed.
    void setInterruptGrace(int milliseconds) { interruptGraceMs_ = milliseconds; }
    int interruptGrace() const { return interruptGraceMs_; }

    // How much of a run's output is kept in memory; the rest is counted and dropped.
    static constexpr qint64 kOutputKept = 4 * 1024 * 1024;
    static constexpr int kInterruptGraceMs = 10000;

  signals:
    void busyChanged(bool busy);

  private:
    friend class ToolJob;
    void changeBusy(int delta);
    void forget(ToolJob* job);

    QString toolDirectory_;
    QString temporaryDirectory_;
    int interruptGraceMs_ = kInterruptGraceMs;
    int busy_ = 0;
    std::vector<QPointer<ToolJob>> jobs_;
};

// Runs of one tool, one for each argument list, at most a number of them at the same time, in the
// order of the lists: each run's output and end are reported and, once every started run has
// ended, finished(). A run that cannot start keeps its reason in startError; after cancel() no
// further run starts and every running one is stopped.
class ParallelRun : public QObject {
    Q_OBJECT
  public:
    explicit ParallelRun(qsizetype runs, QObject* parent = nullptr);

    // Starts the first runs; finished() may come before this returns when none could start.
    virtual void start() = 0;
    virtual void cancel() = 0;
    const std::vector<ToolOutcome>& outcomes() const { return outcomes_; }
    // Whether the list was handed to a tool (false: never tried, or it could not start).
    bool started(int run) const;

  signals:
    void runOutput(int run, const QByteArray& chunk);
    void runEnded(int run);
    void finished();

  protected:
    std::vector<ToolOutcome> outcomes_;
    std::vector<bool> tried_;
};

// The runs, each a tool started for it.
class ParallelToolRun : public ParallelRun {
    Q_OBJECT
  public:
    ParallelToolRun(ToolRunner& runner, QString tool, QList<QStringList> runs, int atOnce,
                    QObject* parent = nullptr);
    ~ParallelToolRun() override;

    void start() override;
    void cancel() override;
    bool cancelRequested() const { return cancelled_; }

  private:
    void startMore();
    void ended(int run);

    ToolRunner& runner_;
    QString tool_;
    QList<QStringList> runs_;
    int atOnce_;
    qsizetype next_ = 0;
    int running_ = 0;
    bool cancelled_ = false;
    bool finished_ = false;
    std::vector<QPointer<ToolJob>> jobs_;
};

// Lets go of a run, possibly from within one of its own signals: the listener hears no more of
// it, and it is deleted once that signal has returned.
void releaseLater(std::unique_ptr<ParallelRun> run, QObject* listener);

// Directory part of a start path: up to and including its last "/" (a backslash counts too).
QString toolDirectoryFromStartPath(const QString& startPath);
