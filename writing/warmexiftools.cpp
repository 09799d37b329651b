/*
 * Runs a list of exiftool commands over a pool of processes that outlive the run. WarmRun takes
 * the commands in order and hands each to an idle writer, or starts a separate process for one the
 * input cannot carry; whichever way a command ends, ended() reports it and calls startMore() for
 * the next. A writer's output is cut at the ready line bearing the command's ticket, since the
 * process itself does not end there. Run and pool share the writers' busy flags, set in hand() and
 * cleared in release(), so the pool must outlive a run with commands under way.
 */
#include "writing/warmexiftools.h"

#include <algorithm>
#include <stdexcept>

#include <QTimer>

#include "tools/residentexiftool.h"
#include "tools/runfiles.h"

namespace {

const QString kTool = QStringLiteral("exiftool");

// The ticket comes from the pool's counter, which goes on from run to run, so the answer to one
// command cannot be taken for another's.
QByteArray readyLine(int ticket) { return "{ready" + QByteArray::number(ticket) + "}\n"; }

}  // namespace

// The commands of one run over the writers; a command the input cannot carry runs as a tool of
// its own, as ParallelToolRun would run it.
class WarmRun : public ParallelRun {
  public:
    // At least one at a time, or startMore() would never take a command. states_ is sized once and
    // never grows, so references into it stay valid while further commands start.
    WarmRun(WarmExiftools& pool, QList<QStringList> commands, int atOnce)
        : ParallelRun(commands.size()),
          pool_(pool),
          commands_(std::move(commands)),
          atOnce_(std::max(atOnce, 1)),
          states_(std::size_t(commands_.size())) {}
    ~WarmRun() override {
        for (State& state : states_) {
            if (state.job) disconnect(state.job, nullptr, this, nullptr);
            // A one-shot tool belongs to this run and goes with it; a writer's job belongs to the
            // pool and stays.
            if (state.oneShot) delete state.job.data();
        }
    }

    void start() override {
        startMore();
        // Nothing is under way when the list is empty or no command could start, so no ending will
        // come to report the finish. The timer puts the signal off until the caller is back in the
        // event loop.
        if (running_ == 0 && !finished_) {
            finished_ = true;
            QTimer::singleShot(0, this, [this] { emit finished(); });
        }
    }

    void cancel() override {
        // Keeps startMore() from taking further commands; those under way still end through their
        // own signals, which finish the run.
        cancelled_ = true;
        for (const State& state : states_)
            if (state.job && state.running) state.job->cancel();
    }

  private:
    struct State {
        QPointer<ToolJob> job;
        int writer = -1;  // -1: a tool of its own
        int ticket = 0;
        bool running = false;
        bool oneShot = false;
        QByteArray pending;  // a line not yet complete, which may be the ready line
    };

    void startMore() {
        while (!cancelled_ && next_ < commands_.size() && running_ < atOnce_) {
            const int index = int(next_);
            const bool carried = ResidentExiftool::canCarry(commands_[index]);
            const int writer = carried ? idleWriter() : -1;
            if (carried && writer < 0) return;  // every writer busy: a later end starts it
            // Moved on only once a writer is found, so a command that has to wait stays next in
            // line, and before the start, so one that fails to start is not tried again.
            ++next_;
            tried_[std::size_t(index)] = true;
            try {
                if (carried)
                    hand(index, writer);
                else
                    runAlone(index);
            } catch (const std::runtime_error& error) {
                // A failed start does not count as running, and the loop goes on with the next
                // command.
                outcomes_[std::size_t(index)].startError = QString::fromUtf8(error.what());
                continue;
            }
            ++running_;
        }
    }

    // An idle writer; the pool grows to as many as the run has at once.
    int idleWriter() {
        for (int i = 0; i < pool_.size(); ++i)
            if (!pool_.writers_[std::size_t(i)].busy) return i;
        // With 4 writers, all busy, and a run of 6 at once, the fifth command adds a fifth slot.
        // Growing can move the slots in memory, so a writer is passed on by its index.
        if (pool_.size() >= atOnce_) return -1;
        pool_.writers_.emplace_back();
        return pool_.size() - 1;
    }

    void hand(int index, int writer) {
        // May throw, so it comes before the slot is marked busy: a failed start leaves the slot
        // free.
        ToolJob* job = pool_.writer(writer);
        State& state = states_[std::size_t(index)];
        state = State{job, writer, pool_.nextTicket_++, true, false, {}};
        pool_.writers_[std::size_t(writer)].busy = true;
        job->setBusy(true);
        // Connected before the command is written, so that none of its output is missed. Ticket 7
        // goes out as "-execute7" and is answered by "{ready7}".
        connect(job, &ToolJob::output, this,
                [this, index](const QByteArray& chunk) { output(index, chunk); });
        connect(job, &ToolJob::ended, this, [this, index] { died(index); });
        job->write(ResidentExiftool::argumentLines(commands_[index]) + "-execute" +
                   QByteArray::number(state.ticket) + '\n');
    }

    void runAlone(int index) {
        // The configuration goes first, as exiftool accepts "-config" only at the start of its
        // command line.
        ToolJob* job = pool_.runner_.start(kTool, pool_.configuration() + commands_[index]);
        states_[std::size_t(index)] = State{job, -1, 0, true, true, {}};
        connect(job, &ToolJob::output, this,
                [this, index](const QByteArray& chunk) { emit runOutput(index, chunk); });
        connect(job, &ToolJob::ended, this, [this, index, job] {
            // The process served this command alone, so its outcome is taken whole. release() is
            // not called: there is no writer, and the index -1 would reach outside the pool.
            outcomes_[std::size_t(index)] = job->outcome();
            ended(index);
        });
    }

    // Output of a command on a writer: complete lines are handed on as they come, up to the
    // ready line, which ends the command.
    void output(int index, const QByteArray& chunk) {
        State& state = states_[std::size_t(index)];
        ToolOutcome& outcome = outcomes_[std::size_t(index)];
        // A chunk may end anywhere: "{rea" waits here until "dy7}\n" completes the line.
        state.pending += chunk;
        const qsizetype lineEnd = state.pending.lastIndexOf('\n');
        if (lineEnd < 0) return;
        QByteArray lines = state.pending.left(lineEnd + 1);
        state.pending.remove(0, lineEnd + 1);
        const QByteArray ready = readyLine(state.ticket);
        // The ready line counts only as a whole line, either first in the text or right after a
        // line end.
        const qsizetype at = lines.startsWith(ready) ? 0 : lines.indexOf('\n' + ready);
        const bool done = at >= 0;
        // For "    1 image files updated\n{ready7}\n", at is 25, the "\n" before the ready line;
        // cutting at 26 keeps that line's end and drops the ready line.
        if (done) lines.truncate(at == 0 ? 0 : at + 1);
        keep(outcome, lines);
        if (!lines.isEmpty()) emit runOutput(index, lines);
        if (!done) return;
        // exiftool keeps its status from a command for the process's own end: a command whose
        // account holds an error failed, as its status would say.
        outcome.exitCode =
            outcome.output.startsWith("Error") || outcome.output.contains("\nError") ? 1 : 0;
        // Released first, because ended() starts the next command, which can then go to this same
        // writer.
        release(index);
        ended(index);
    }

    // The writer ended in the middle of the command: killed, crashed, or stopped by an interrupt.
    void died(int index) {
        State& state = states_[std::size_t(index)];
        ToolOutcome& outcome = outcomes_[std::size_t(index)];
        // No line end will come any more, so the unfinished line is handed on as it is.
        keep(outcome, state.pending);
        if (!state.pending.isEmpty()) emit runOutput(index, state.pending);
        const ToolOutcome& end = state.job->outcome();
        // Only these fields come from the job: writers start with keepOutput off, and the
        // command's output was gathered here by keep().
        outcome.crashed = end.crashed;
        outcome.exitCode = end.exitCode;
        outcome.cancelled = end.cancelled;
        release(index);
        ended(index);
    }

    static void keep(ToolOutcome& outcome, const QByteArray& lines) {
        // Counts all the bytes, though the text stops at the limit: with a limit of 100 and 90
        // held, 30 more bytes add 10 to the text and 30 to the count.
        outcome.outputBytes += lines.size();
        outcome.output += lines.left(
            std::max<qint64>(0, ToolRunner::kOutputKept - qint64(outcome.output.size())));
    }

    void release(int index) {
        State& state = states_[std::size_t(index)];
        state.running = false;
        if (state.job) {
            // The job lives on for other commands; still connected, their output would also be
            // taken as this command's.
            disconnect(state.job, nullptr, this, nullptr);
            state.job->setBusy(false);
        }
        pool_.writers_[std::size_t(state.writer)].busy = false;
    }

    void ended(int index) {
        states_[std::size_t(index)].running = false;
        --running_;
        emit runEnded(index);
        // Comes after runEnded, so a listener that calls cancel() there stops the next command
        // from starting.
        startMore();
        if (running_ == 0 && !finished_) {
            finished_ = true;
            emit finished();
        }
    }

    WarmExiftools& pool_;
    QList<QStringList> commands_;
    int atOnce_;
    std::vector<State> states_;
    qsizetype next_ = 0;
    int running_ = 0;
    bool cancelled_ = false;
    bool finished_ = false;
};

// Makes empty slots, at least one; a process is started only by warmUp() or by a command that
// needs it.
WarmExiftools::WarmExiftools(ToolRunner& runner, QByteArray configuration, int size,
                             QObject* parent)
    : QObject(parent),
      runner_(runner),
      configuration_(runner.temporaryDirectory(), std::move(configuration)),
      writers_(std::size_t(std::max(size, 1))) {}

WarmExiftools::~WarmExiftools() { stop(); }

void WarmExiftools::warmUp() {
    for (int i = 0; i < size(); ++i) {
        if (writers_[std::size_t(i)].busy) continue;
        try {
            writer(i);
        } catch (const std::runtime_error&) {
            return;  // the run that needs it says why
        }
    }
}

void WarmExiftools::stop() {
    for (Writer& writer : writers_) {
        // Ended with its input: a writer between commands has nothing under way.
        delete writer.job.data();
        // The slot itself stays, so size() is unchanged and a later command can start a new
        // process in it.
        writer = {};
    }
}

QList<qint64> WarmExiftools::processIds() const {
    QList<qint64> ids;
    for (const Writer& writer : writers_)
        if (writer.job && writer.job->running()) ids << writer.job->processId();
    return ids;
}

// Nothing starts until start() is called on the run, which leaves the caller time to connect its
// signals.
std::unique_ptr<ParallelRun> WarmExiftools::run(QList<QStringList> commands, int atOnce) {
    return std::make_unique<WarmRun>(*this, std::move(commands), atOnce);
}

QStringList WarmExiftools::configuration() {
    if (!configuration_.ready()) {
        QString failure = configuration_.failure() + QLatin1Char('.');
        // The full stop added above ensures there is a first character, even when the reason is
        // empty.
        failure[0] = failure[0].toUpper();
        throw std::runtime_error(failure.toStdString());
    }
    return configuration_.options();
}

ToolJob* WarmExiftools::writer(int index) {
    Writer& slot = writers_[std::size_t(index)];
    if (slot.job && slot.job->running()) return slot.job;
    // A job that has ended is removed before its replacement starts. The QPointer then turns null,
    // so if the start throws, the slot is left empty and can be tried again.
    delete slot.job.data();
    const QStringList arguments =
        configuration() + QStringList{QStringLiteral("-stay_open"), QStringLiteral("True"),
                                      QStringLiteral("-@"), QStringLiteral("-")};
    ToolStart how;
    // Errors have to arrive in the same stream as the ready line, as a command is judged from the
    // text before it.
    how.streams = ToolStart::Streams::Merged;
    how.keepOutput = false;
    how.ownProcessGroup = true;
    // A writer waiting for commands is not work under way; hand() and release() mark the job busy
    // for each command.
    how.countsAsBusy = false;
    slot.job = runner_.start(kTool, arguments, how);
    return slot.job;
}
