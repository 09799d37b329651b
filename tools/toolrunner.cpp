#include "tools/toolrunner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include "tools/failure.h"

namespace {

bool isStartableFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// Whether the system can still hand out the channels a child needs; used to tell a resource
// shortage apart from a tool that cannot be executed.
bool pipesAvailable() {
    int fds[4][2];
    int made = 0;
    while (made < 4 && ::pipe(fds[made]) == 0) ++made;
    for (int i = 0; i < made; ++i) {
        ::close(fds[i][0]);
        ::close(fds[i][1]);
    }
    return made == 4;
}

// QProcess prefixes the system's reason with the call that failed ("execvp: Permission denied").
QString startFailureReason(const QString& errorString) {
    const qsizetype colon = errorString.indexOf(QLatin1String(": "));
    if (errorString.startsWith(QLatin1String("exec")) && colon >= 0)
        return errorString.mid(colon + 2);
    return errorString;
}

// The capture file, opened the safe way: the names live in a shared temporary folder, so a link
// or a file someone else planted there must never be written through.
class CaptureFile {
  public:
    explicit CaptureFile(const QString& path) : path_(path) {
        const QByteArray native = QFile::encodeName(path);
        // O_NONBLOCK keeps a planted FIFO from blocking the open; it is cleared once checked.
        fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                     0666);
        if (fd_ < 0) refuse(errno);
        struct stat st {};
        if (::fstat(fd_, &st) != 0) refuse(errno);
        // A second link would let the emptying reach a file kept under another name.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink > 1) refuse(EPERM);
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) refuse(errno);
        if (::ftruncate(fd_, 0) != 0) refuse(errno);
    }
    ~CaptureFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Appends bytes; after the first failure further bytes are dropped and the error is kept.
    void append(const QByteArray& bytes) {
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (writeError_ == 0 && left > 0) {
            const ssize_t written = ::write(fd_, data, size_t(left));
            if (written < 0) {
                if (errno != EINTR) writeError_ = errno;
                continue;
            }
            data += written;
            left -= written;
        }
    }

    void finish() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && writeError_ == 0 && errno != EINTR) writeError_ = errno;
        if (writeError_ != 0)
            fail(QStringLiteral("Impossibile scrivere \"%1\": %2")
                     .arg(path_, systemText(writeError_)));
    }

  private:
    [[noreturn]] void refuse(int error) {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        fail(unableToOpen(path_, systemText(error)));
    }

    QString path_;
    int fd_ = -1;
    int writeError_ = 0;
};

// Runs in the child before the tool starts: a program started from a script's background job
// inherits SIGINT ignored, and the tool must get the interrupt that stops it.
void restoreDefaultSignals() {
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP) ::signal(number, SIG_DFL);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Marks the run under way for cancel(); nested runs restore the outer one.
class RunningGuard {
  public:
    RunningGuard(QProcess*& slot, bool& cancelRequested, QProcess& process)
        : slot_(slot),
          cancelRequested_(cancelRequested),
          outer_(slot),
          outerCancel_(cancelRequested) {
        slot_ = &process;
        cancelRequested_ = false;
    }
    ~RunningGuard() {
        QProcess* process = slot_;
        // A run left by an exception must not leave its tool behind.
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(-1);
        }
        slot_ = outer_;
        cancelRequested_ = outerCancel_;
    }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

  private:
    QProcess*& slot_;
    bool& cancelRequested_;
    QProcess* outer_;
    bool outerCancel_;
};

// An interrupt, then a kill once graceMs have passed.
void interrupt(QProcess* process, int graceMs) {
    ::kill(pid_t(process->processId()), SIGINT);
    QTimer::singleShot(graceMs, Qt::PreciseTimer, process, [process] { process->kill(); });
}

}  // namespace

ToolRunner::ToolRunner(QString toolDirectory) : toolDirectory_(std::move(toolDirectory)) {}

QString ToolRunner::toolPath(const QString& tool) const { return toolDirectory_ + tool; }

QString ToolRunner::resolve(const QString& tool) const {
    const QString path = toolPath(tool);
    if (isStartableFile(path)) return path;
    const QString searchPath = qEnvironmentVariable("PATH");
    for (const QString& directory : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate =
            directory.endsWith(QLatin1Char('/')) ? directory + path : directory + "/" + path;
        if (isStartableFile(candidate)) return candidate;
    }
    fail(QStringLiteral("Executable not found: \"%1\"").arg(path));
}

void ToolRunner::start(QProcess& process, const QString& tool, const QStringList& arguments) const {
    const QString program = resolve(tool);
    // A bare name would make QProcess search PATH itself; the file found here is the one meant.
    const QString started = program.contains(QLatin1Char('/')) ? program : "./" + program;
    process.setChildProcessModifier(restoreDefaultSignals);
    // Read-write: the tool gets an open standard input into which nothing is ever written.
    process.start(started, arguments, QIODevice::ReadWrite);
    if (process.waitForStarted(-1)) return;
    const QString reason = process.errorString();
    if (reason.contains(QLatin1String("fork"))) fail(QStringLiteral("Failed to Fork process"));
    if (!reason.startsWith(QLatin1String("exec")) && !pipesAvailable())
        fail(QStringLiteral("Failed to create pipes"));
    fail(QStringLiteral("Impossibile avviare \"%1\": %2").arg(program, startFailureReason(reason)));
}

void ToolRunner::waitForEnd(QProcess& process,
                            const std::function<void(const QByteArray&)>& sink) const {
    const auto drain = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        if (!chunk.isEmpty()) sink(chunk);
    };
    if (eventsWhileWaiting_) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, drain);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Nothing handles the end before exec() runs, so checking here cannot miss it. Input is
        // the caller's to hold back (the window lets only the stop dialog take it).
        if (process.state() != QProcess::NotRunning) loop.exec();
    } else {
        while (process.state() != QProcess::NotRunning) {
            drain();
            process.waitForReadyRead(-1);  // sleeps until output arrives or the tool ends
        }
    }
    drain();  // what the tool wrote just before it ended
}

ToolOutcome ToolRunner::waitingRun(const QString& tool, const QStringList& arguments) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    RunningGuard guard(running_, cancelRequested_, process);
    start(process, tool, arguments);

    ToolOutcome outcome;
    waitForEnd(process, [&outcome](const QByteArray& chunk) {
        const qint64 room = kOutputKept - outcome.output.size();
        if (room > 0) outcome.output.append(chunk.left(room));
        outcome.outputBytes += chunk.size();
    });
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = outcome.crashed ? -1 : process.exitCode();
    outcome.cancelled = cancelRequested_;
    return outcome;
}

std::vector<ParallelOutcome> ToolRunner::parallelRuns(
    const QString& tool, const QList<QStringList>& runs, int atOnce,
    const std::function<void(int, const QByteArray&)>& onOutput,
    const std::function<void(int)>& onEnd) const {
    std::vector<ParallelOutcome> outcomes(std::size_t(runs.size()));
    std::vector<std::unique_ptr<QProcess>> processes(std::size_t(runs.size()));
    std::vector<QProcess*> running;
    const auto outerParallel = std::exchange(parallel_, &running);
    const bool outerCancelled = std::exchange(parallelCancelled_, false);
    // A run left by an exception must not leave its tools behind.
    const auto cleanup = qScopeGuard([&] {
        for (QProcess* process : running) {
            process->kill();
            process->waitForFinished(-1);
        }
        parallel_ = outerParallel;
        parallelCancelled_ = outerCancelled;
    });

    QEventLoop loop;
    qsizetype next = 0;
    std::function<void()> startMore;
    const auto drain = [&](int index) {
        const QByteArray chunk = processes[std::size_t(index)]->readAllStandardOutput();
        if (chunk.isEmpty()) return;
        ToolOutcome& outcome = outcomes[std::size_t(index)].outcome;
        const qint64 room = kOutputKept - outcome.output.size();
        if (room > 0) outcome.output.append(chunk.left(room));
        outcome.outputBytes += chunk.size();
        if (onOutput) onOutput(index, chunk);
    };
    const auto ended = [&](int index) {
        QProcess& process = *processes[std::size_t(index)];
        ToolOutcome& outcome = outcomes[std::size_t(index)].outcome;
        drain(index);  // what the tool wrote just before it ended
        outcome.crashed = process.exitStatus() == QProcess::CrashExit;
        outcome.exitCode = outcome.crashed ? -1 : process.exitCode();
        outcome.cancelled = parallelCancelled_;
        running.erase(std::remove(running.begin(), running.end(), &process), running.end());
        if (onEnd) onEnd(index);
        startMore();
        if (running.empty()) loop.quit();
    };
    startMore = [&] {
        while (!parallelCancelled_ && next < runs.size() &&
               qsizetype(running.size()) < std::max(atOnce, 1)) {
            const int index = int(next++);
            auto& process = processes[std::size_t(index)];
            process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::MergedChannels);
            try {
                start(*process, tool, runs[index]);
            } catch (const std::runtime_error& error) {
                if (index == 0) throw;  // nothing ran: the error is the outcome
                outcomes[std::size_t(index)].startError = QString::fromUtf8(error.what());
                continue;
            }
            outcomes[std::size_t(index)].started = true;
            running.push_back(process.get());
            QProcess* raw = process.get();
            QObject::connect(raw, &QProcess::readyReadStandardOutput, &loop,
                             [&, index] { drain(index); });
            QObject::connect(
                raw, &QProcess::finished, &loop, [&, index] { ended(index); },
                Qt::QueuedConnection);
        }
    };
    startMore();
    // The ends are queued, so none is handled before exec() runs.
    if (!running.empty())
        loop.exec(eventsWhileWaiting_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return outcomes;
}

void ToolRunner::captureRun(const QString& tool, const QStringList& arguments,
                            const QString& captureFile, bool withErrors) const {
    QProcess process;
    if (withErrors)
        process.setProcessChannelMode(QProcess::MergedChannels);
    else
        process.setStandardErrorFile(QProcess::nullDevice());  // never read, so never stalls
    CaptureFile capture(captureFile);  // emptied before the tool starts, even if it then fails
    RunningGuard guard(running_, cancelRequested_, process);
    start(process, tool, arguments);

    waitForEnd(process, [&capture](const QByteArray& chunk) { capture.append(chunk); });
    if (cancelRequested_)
        fail(QStringLiteral("Operazione interrotta: \"%1\" è stato fermato.").arg(toolPath(tool)));
    capture.finish();
}

void ToolRunner::writeCaptureFile(const QString& captureFile, const QByteArray& bytes) const {
    CaptureFile capture(captureFile);
    capture.append(bytes);
    capture.finish();
}

void ToolRunner::cancel() {
    if (parallel_ && (!running_ || running_->state() == QProcess::NotRunning)) {
        parallelCancelled_ = true;
        for (QProcess* process : *parallel_) interrupt(process, interruptGraceMs_);
        return;
    }
    if (!running_ || running_->state() == QProcess::NotRunning) return;
    cancelRequested_ = true;
    // An interrupt first: exiftool defers it while it copies a photo back in place, so stopping
    // it never leaves a half-written photo. A tool that ignores it is killed after a grace period.
    interrupt(running_, interruptGraceMs_);
}

QString toolDirectoryFromStartPath(const QString& startPath) {
    const qsizetype slash = startPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype backslash = startPath.lastIndexOf(QLatin1Char('\\'));
    return startPath.left(std::max(slash, backslash) + 1);
}
