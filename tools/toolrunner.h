#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <vector>

class QProcess;

// What a waiting run learned of the tool's end.
struct ToolOutcome {
    int exitCode = 0;        // -1 when crashed
    bool crashed = false;    // ended by a signal
    bool cancelled = false;  // stopped on the user's request
    QByteArray output;       // standard output and error together, bounded (head kept)
    qint64 outputBytes = 0;  // every byte the tool wrote, kept or not
};

// One run of parallelRuns: its end, or why it was not started.
struct ParallelOutcome {
    bool started = false;
    QString startError;   // why it could not start; empty when it started or was never tried
    ToolOutcome outcome;  // when started
};

// Starts exiftool and dcraw from the tool directory, without a shell: every argument reaches the
// tool as it is. Failures throw std::runtime_error with the user-visible message in UTF-8.
class ToolRunner {
  public:
    explicit ToolRunner(QString toolDirectory);

    // Tool directory followed directly by the tool name.
    QString toolPath(const QString& tool) const;
    // The file to start: the tool path, else the first PATH directory joined with the tool path
    // that holds it. Throws "Executable not found: \"<tool path>\"".
    QString resolve(const QString& tool) const;

    // Starts the tool and returns when it has ended, with its exit status and output.
    ToolOutcome waitingRun(const QString& tool, const QStringList& arguments) const;

    // Starts the tool once for each argument list, at most atOnce (at least 1) running at the same
    // time, in the order of the lists, and returns when every started run has ended, an outcome
    // per list. Events are handled meanwhile (user input too only while eventsWhileWaiting).
    // onOutput receives each run's output (standard output and error together) as it arrives,
    // onEnd each run's end. When the first run cannot start this throws and nothing ran; a later
    // run that cannot start keeps its reason in startError. After cancel() no further run starts.
    std::vector<ParallelOutcome> parallelRuns(
        const QString& tool, const QList<QStringList>& runs, int atOnce,
        const std::function<void(int run, const QByteArray& chunk)>& onOutput = {},
        const std::function<void(int run)>& onEnd = {}) const;

    // Creates captureFile afresh (never through a symbolic link, never another user's file), then
    // starts the tool and copies its standard output (and error, when withErrors) into the file
    // until the tool has ended.
    void captureRun(const QString& tool, const QStringList& arguments, const QString& captureFile,
                    bool withErrors) const;
    // Creates captureFile afresh the same safe way and writes bytes into it.
    void writeCaptureFile(const QString& captureFile, const QByteArray& bytes) const;

    // When set, the runner waits in an event loop so the window keeps painting; the caller holds
    // user input back meanwhile. When unset it blocks in the system without spinning.
    void setEventsWhileWaiting(bool enabled) { eventsWhileWaiting_ = enabled; }

    // Stops the tool of the run under way, if any, or every tool of parallel runs under way: an
    // interrupt (SIGINT), then a kill once the grace time has passed; meant for a slot that runs
    // while the runner waits with events. The waiting run then returns with cancelled set (and so
    // does every started parallel run); the capture run throws "Operazione interrotta: ...".
    void cancel();
    // How long a stopped tool may take to end after the interrupt before it is killed.
    void setInterruptGrace(int milliseconds) { interruptGraceMs_ = milliseconds; }

    // How much of a waiting run's output is kept in memory; the rest is counted and dropped.
    static constexpr qint64 kOutputKept = 4 * 1024 * 1024;
    static constexpr int kInterruptGraceMs = 10000;

  private:
    // The readout's resident exiftool starts like a run of this runner and is stopped by cancel().
    friend class ResidentExiftool;

    // Starts the tool configured in process, or throws the user-visible reason.
    void start(QProcess& process, const QString& tool, const QStringList& arguments) const;
    // Returns when the tool has ended, handing every chunk of output to sink as it arrives.
    void waitForEnd(QProcess& process, const std::function<void(const QByteArray&)>& sink) const;

    QString toolDirectory_;
    bool eventsWhileWaiting_ = false;
    int interruptGraceMs_ = kInterruptGraceMs;
    mutable QProcess* running_ = nullptr;  // the tool of the run under way
    mutable bool cancelRequested_ = false;
    mutable std::vector<QProcess*>* parallel_ = nullptr;  // the tools of parallel runs under way
    mutable bool parallelCancelled_ = false;
};

// Directory part of a start path: up to and including its last "/" (a backslash counts too).
QString toolDirectoryFromStartPath(const QString& startPath);
