#include "tools/toolrunner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "formats/failure.h"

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

// Whether the child has ended, though its end may not have been handled yet: a zombie, or one
// collected already by the process support.
bool childHasEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

}  // namespace

// ---- ToolJob

ToolJob::ToolJob(ToolRunner& runner, QString tool, const ToolStart& how)
    : QObject(&runner), runner_(runner), tool_(std::move(tool)), how_(how) {}

ToolJob::~ToolJob() {
    if (running()) {
        kill();
        // Nobody waits for the killed tool: its process object goes once the system has
        // collected it (or with the application), and it reports to nobody.
        QProcess* process = process_.release();
        process->disconnect(this);
        process->setParent(QCoreApplication::instance());
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    setBusy(false);
    runner_.forget(this);
}

bool ToolJob::running() const {
    return process_ && !finished_ && process_->state() != QProcess::NotRunning;
}

qint64 ToolJob::processId() const { return running() ? process_->processId() : 0; }

void ToolJob::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    runner_.changeBusy(busy ? 1 : -1);
}

void ToolJob::launch(const QString& program, const QStringList& arguments) {
    process_ = std::make_unique<QProcess>();
    QProcess& process = *process_;
    switch (how_.streams) {
        case ToolStart::Streams::Merged:
            process.setProcessChannelMode(QProcess::MergedChannels);
            break;
        case ToolStart::Streams::OutputOnly:
            process.setStandardErrorFile(QProcess::nullDevice());  // never read, never stalls
            break;
        case ToolStart::Streams::Separate:
            connect(&process, &QProcess::readyReadStandardError, this,
                    [this] { emit errorOutput(process_->readAllStandardError()); });
            break;
    }
    const bool ownGroup = how_.ownProcessGroup;
    process.setChildProcessModifier([ownGroup] {
        restoreDefaultSignals();
        if (ownGroup) ::setpgid(0, 0);
    });
    connect(&process, &QProcess::readyReadStandardOutput, this, &ToolJob::drain);
    connect(&process, &QProcess::finished, this, &ToolJob::finish);
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A refusal inside start() is thrown to the caller there, who has no job to hear from.
        if (error != QProcess::FailedToStart || launching_) return;
        outcome_.startError =
            QStringLiteral("Impossibile avviare \"%1\": %2")
                .arg(process_->program(), startFailureReason(process_->errorString()));
        finish();
    });
    setBusy(how_.countsAsBusy);
    // Read-write: the tool gets an open standard input (written to only by the resident exiftool).
    launching_ = true;
    process.start(program, arguments, QIODevice::ReadWrite);
    launching_ = false;
    if (process.state() != QProcess::NotRunning) return;
    // The system refused before the child existed.
    const QString reason = process.errorString();
    finished_ = true;
    setBusy(false);
    if (reason.contains(QLatin1String("fork"))) fail(QStringLiteral("Failed to Fork process"));
    if (!reason.startsWith(QLatin1String("exec")) && !pipesAvailable())
        fail(QStringLiteral("Failed to create pipes"));
    fail(QStringLiteral("Impossibile avviare \"%1\": %2").arg(program, startFailureReason(reason)));
}

void ToolJob::keep(const QByteArray& chunk) {
    if (capture_) {
        capture_->append(chunk);
    } else if (how_.keepOutput) {
        const qint64 room = ToolRunner::kOutputKept - outcome_.output.size();
        if (room > 0) outcome_.output.append(chunk.left(room));
    }
    outcome_.outputBytes += chunk.size();
}

void ToolJob::drain() {
    if (!process_) return;
    const QByteArray chunk = process_->readAllStandardOutput();
    if (chunk.isEmpty()) return;
    keep(chunk);
    emit output(chunk);
}

void ToolJob::write(const QByteArray& bytes) {
    if (running()) process_->write(bytes);
}

void ToolJob::cancel() {
    if (!running() || interruptSent_) return;
    const pid_t pid = pid_t(process_->processId());
    // A tool that has ended on its own, its end not yet handled, was not stopped: its outcome
    // stays what it made of it.
    if (childHasEnded(pid)) return;
    interruptSent_ = true;
    // An interrupt first: exiftool defers it while it copies a photo back in place, so stopping
    // it never leaves a half-written photo. A tool that ignores it is killed after the grace time.
    ::kill(pid, SIGINT);
    QTimer::singleShot(runner_.interruptGrace(), Qt::PreciseTimer, this, [this] {
        if (running()) kill();
    });
}

void ToolJob::kill() {
    if (!running()) return;
    const pid_t pid = pid_t(process_->processId());
    if (how_.ownProcessGroup) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

void ToolJob::finish() {
    if (finished_) return;
    finished_ = true;
    if (outcome_.started()) {
        drain();  // what the tool wrote just before it ended
        outcome_.crashed = process_->exitStatus() == QProcess::CrashExit;
        outcome_.exitCode = outcome_.crashed ? -1 : process_->exitCode();
        // The interrupt reached it running: exiftool then ends with a status of its own (1), not
        // by the signal, after the photo under way.
        outcome_.cancelled = interruptSent_;
    }
    if (capture_) {
        try {
            capture_->finish();
        } catch (const std::runtime_error& error) {
            outcome_.captureError = QString::fromUtf8(error.what());
        }
    }
    setBusy(false);
    emit ended();
    deleteLater();
}

// ---- ToolRunner

QString temporaryDirectory(const EnvironmentLookup& environment) {
    QString directory;
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        directory = environment(name);
        if (!directory.isEmpty()) break;
    }
    if (directory.isEmpty()) directory = QStringLiteral("/tmp/");
    if (!directory.endsWith(u'/') && !directory.endsWith(u'\\')) directory += u'/';
    return directory;
}

QString temporaryDirectory() {
    return temporaryDirectory([](const char* name) { return qEnvironmentVariable(name); });
}

ToolRunner::ToolRunner(QString toolDirectory, QString temporaryDirectory, QObject* parent)
    : QObject(parent),
      toolDirectory_(std::move(toolDirectory)),
      temporaryDirectory_(std::move(temporaryDirectory)) {}

ToolRunner::~ToolRunner() {
    // The jobs are children: each kills a tool still running as it goes.
    for (const QPointer<ToolJob>& job : std::exchange(jobs_, {})) delete job.data();
}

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

ToolJob* ToolRunner::start(const QString& tool, const QStringList& arguments,
                           const ToolStart& how) {
    const QString program = resolve(tool);
    // A bare name would make QProcess search PATH itself; the file found here is the one meant.
    const QString started = program.contains(QLatin1Char('/')) ? program : "./" + program;
    auto job = std::unique_ptr<ToolJob>(new ToolJob(*this, tool, how));
    job->launch(started, arguments);
    jobs_.emplace_back(job.get());
    return job.release();
}

ToolJob* ToolRunner::startCapture(const QString& tool, const QStringList& arguments,
                                  const QString& captureFile, bool withErrors) {
    // Emptied before the tool starts, even if it then fails to.
    auto capture = std::make_unique<CaptureFile>(captureFile);
    ToolStart how;
    how.streams = withErrors ? ToolStart::Streams::Merged : ToolStart::Streams::OutputOnly;
    how.keepOutput = false;
    const QString program = resolve(tool);
    const QString started = program.contains(QLatin1Char('/')) ? program : "./" + program;
    auto job = std::unique_ptr<ToolJob>(new ToolJob(*this, tool, how));
    job->capture_ = std::move(capture);
    job->launch(started, arguments);
    jobs_.emplace_back(job.get());
    return job.release();
}

QString ToolRunner::captureFailure(const ToolJob& job) const {
    const ToolOutcome& outcome = job.outcome();
    if (!outcome.started()) return outcome.startError;
    if (outcome.cancelled)
        return QStringLiteral("Operazione interrotta: \"%1\" è stato fermato.")
            .arg(toolPath(job.tool()));
    return outcome.captureError;
}

void ToolRunner::writeCaptureFile(const QString& captureFile, const QByteArray& bytes) const {
    CaptureFile capture(captureFile);
    capture.append(bytes);
    capture.finish();
}

void ToolRunner::cancelAll() {
    for (const QPointer<ToolJob>& job : std::vector(jobs_))
        if (job && job->busy_) job->cancel();
}

void ToolRunner::changeBusy(int delta) {
    const bool was = busy();
    busy_ += delta;
    if (was != busy()) emit busyChanged(busy());
}

void ToolRunner::forget(ToolJob* job) {
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                               [job](const QPointer<ToolJob>& p) { return !p || p == job; }),
                jobs_.end());
}

// ---- ParallelRun

ParallelRun::ParallelRun(qsizetype runs, QObject* parent)
    : QObject(parent), outcomes_(std::size_t(runs)), tried_(std::size_t(runs), false) {}

bool ParallelRun::started(int run) const {
    return tried_[std::size_t(run)] && outcomes_[std::size_t(run)].started();
}

// ---- ParallelToolRun

ParallelToolRun::ParallelToolRun(ToolRunner& runner, QString tool, QList<QStringList> runs,
                                 int atOnce, QObject* parent)
    : ParallelRun(runs.size(), parent),
      runner_(runner),
      tool_(std::move(tool)),
      runs_(std::move(runs)),
      atOnce_(std::max(atOnce, 1)),
      jobs_(std::size_t(runs_.size())) {}

ParallelToolRun::~ParallelToolRun() {
    for (const QPointer<ToolJob>& job : jobs_) delete job.data();
}

void ParallelToolRun::start() {
    startMore();
    if (running_ == 0 && !finished_) {
        finished_ = true;
        QTimer::singleShot(0, this, [this] { emit finished(); });
    }
}

void ParallelToolRun::startMore() {
    while (!cancelled_ && next_ < runs_.size() && running_ < atOnce_) {
        const int index = int(next_++);
        tried_[std::size_t(index)] = true;
        ToolJob* job = nullptr;
        try {
            job = runner_.start(tool_, runs_[index]);
        } catch (const std::runtime_error& error) {
            outcomes_[std::size_t(index)].startError = QString::fromUtf8(error.what());
            continue;
        }
        ++running_;
        jobs_[std::size_t(index)] = job;
        connect(job, &ToolJob::output, this,
                [this, index](const QByteArray& chunk) { emit runOutput(index, chunk); });
        connect(job, &ToolJob::ended, this, [this, index, job] {
            outcomes_[std::size_t(index)] = job->outcome();
            ended(index);
        });
    }
}

void ParallelToolRun::ended(int run) {
    --running_;
    emit runEnded(run);
    startMore();
    if (running_ == 0 && !finished_) {
        finished_ = true;
        emit finished();
    }
}

void ParallelToolRun::cancel() {
    cancelled_ = true;
    for (const QPointer<ToolJob>& job : jobs_)
        if (job) job->cancel();
}

QString toolDirectoryFromStartPath(const QString& startPath) {
    const qsizetype slash = startPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype backslash = startPath.lastIndexOf(QLatin1Char('\\'));
    return startPath.left(std::max(slash, backslash) + 1);
}

void releaseLater(std::unique_ptr<ParallelRun> run, QObject* listener) {
    if (!run) return;
    run->disconnect(listener);
    run.release()->deleteLater();
}
