#include "tools/residentexiftool.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include "tools/exiftoolconfig.h"
#include "tools/runfiles.h"
#include "tools/toolrunner.h"

namespace {

const QString kExiftool = QStringLiteral("exiftool");

// exiftool trims leading blanks from each input line, takes a line starting with "#" as a comment,
// one that is "-execute", "-stay_open" or "-@" as a step of its own, and drops the blanks before
// the "=" of an assignment and one blank after it (FilterArgfileLine): a line it would change does
// not carry its argument.
bool plainLineCarries(const QString& argument) {
    static const QRegularExpression control(QStringLiteral("^-(execute[0-9]*|stay_open|@)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression assignment(QStringLiteral("^(-[-:\\w]+#?)\\s*([-+<]?=) ?"));
    if (argument.isEmpty() || argument.contains(u'\n') || argument.contains(u'\r')) return false;
    const QChar first = argument.front();
    if (first.isSpace() || first == u'#') return false;
    if (first != u'-') return true;
    if (control.match(argument).hasMatch()) return false;
    const QRegularExpressionMatch match = assignment.match(argument);
    return !match.hasMatch() ||
           match.capturedLength() == match.capturedLength(1) + match.capturedLength(2);
}

// A "#[CSTR]" line takes C escapes, but exiftool then keeps a "$" or "@" escaped.
bool escapedLineCarries(const QString& argument) {
    return !argument.startsWith(u'-') && !argument.contains(u'$') && !argument.contains(u'@');
}

QByteArray argumentLine(const QString& argument) {
    const QByteArray bytes = argument.toUtf8();
    if (plainLineCarries(argument)) return bytes + '\n';
    QByteArray line = "#[CSTR]";
    for (const char c : bytes) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '"':
                line += "\\\"";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
        }
    }
    return line + '\n';
}

QByteArray readyMark(int ticket) { return "{ready" + QByteArray::number(ticket) + "}\n"; }

// Position of mark at the start of a line of text, or -1.
qsizetype lineStartOf(const QByteArray& text, const QByteArray& mark) {
    if (text.startsWith(mark)) return 0;
    const qsizetype at = text.indexOf('\n' + mark);
    return at < 0 ? -1 : at + 1;
}

}  // namespace

ResidentExiftool::ResidentExiftool(ToolRunner& tools, QByteArray configuration, QObject* parent)
    : QObject(parent),
      tools_(tools),
      config_(tools.temporaryDirectory(), exiftoolConfigText(configuration)) {}

ResidentExiftool::~ResidentExiftool() { stop(); }

bool ResidentExiftool::canCarry(const QStringList& arguments) {
    for (const QString& argument : arguments)
        if (!plainLineCarries(argument) && !escapedLineCarries(argument)) return false;
    return true;
}

QByteArray ResidentExiftool::argumentLines(const QStringList& arguments) {
    QByteArray lines;
    for (const QString& argument : arguments) lines += argumentLine(argument);
    return lines;
}

QByteArray ResidentExiftool::commandLines(const QStringList& arguments, int ticket) {
    QByteArray lines = argumentLines(arguments);
    // The error stream has no ready mark of its own: "-echo4" writes one there after the command.
    const QByteArray number = QByteArray::number(ticket);
    return lines + "-echo4\n{ready" + number + "}\n-execute" + number + '\n';
}

qint64 ResidentExiftool::processId() const { return exiftool_ ? exiftool_->processId() : 0; }

void ResidentExiftool::start() {
    stop();
    ToolStart how;
    how.streams = ToolStart::Streams::Separate;
    how.keepOutput = false;
    // A wrapper script's children go with it when the group is ended.
    how.ownProcessGroup = true;
    how.countsAsBusy = false;
    // Its configuration ends it with its input, that is with this program, however it ends.
    ToolJob* exiftool = tools_.start(
        kExiftool, config_.options() + QStringList{"-stay_open", "True", "-@", "-"}, how);
    exiftool_ = exiftool;
    output_.clear();
    errors_.clear();
    connect(exiftool, &ToolJob::output, this, [this](const QByteArray& chunk) {
        output_ += chunk;
        takeAnswers();
    });
    connect(exiftool, &ToolJob::errorOutput, this, [this](const QByteArray& chunk) {
        errors_ += chunk;
        takeAnswers();
    });
    connect(exiftool, &ToolJob::ended, this,
            [this, exiftool] { residentEnded(exiftool->outcome().cancelled); });
}

void ResidentExiftool::stop() {
    if (ToolJob* exiftool = exiftool_.data()) {
        disconnect(exiftool, nullptr, this, nullptr);
        exiftool_.clear();
        delete exiftool;  // killed with its group: it only reads photos, nothing is left half done
    }
    output_.clear();
    errors_.clear();
    pending_.removeIf([](const Pending& p) { return p.resident; });
}

void ResidentExiftool::updateBusy() {
    if (!exiftool_) return;
    const bool work =
        std::any_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.resident; });
    exiftool_->setBusy(work);
}

int ResidentExiftool::send(const QStringList& arguments) {
    Pending command{nextTicket_++, arguments, canCarry(arguments)};
    // Asked every time: an exiftool removed or replaced meanwhile fails or serves as a new run
    // would.
    const QString program = command.resident ? tools_.resolve(kExiftool) : QString();
    const bool fresh = !exiftool_ || !exiftool_->running() || program != program_;
    // One that cannot be configured (the temporary directory full) is not started: a one-shot
    // run answers, with the same bytes.
    if (command.resident && fresh && !config_.ready()) command.resident = false;
    if (!command.resident) {
        oneShot(command);
        return command.ticket;
    }
    if (fresh) {
        const QList<Pending> left = pending_;
        start();
        program_ = program;
        for (const Pending& earlier : left)
            if (earlier.resident) hand(earlier);
    }
    hand(command);
    return command.ticket;
}

void ResidentExiftool::hand(const Pending& command) {
    pending_.append(command);
    exiftool_->write(commandLines(command.arguments, command.ticket));
    updateBusy();
}

void ResidentExiftool::takeAnswers() {
    for (;;) {
        const auto next = std::find_if(pending_.begin(), pending_.end(),
                                       [](const Pending& p) { return p.resident; });
        if (next == pending_.end()) break;
        const QByteArray mark = readyMark(next->ticket);
        const qsizetype outputEnd = lineStartOf(output_, mark);
        const qsizetype errorsEnd = lineStartOf(errors_, mark);
        if (outputEnd < 0 || errorsEnd < 0) break;
        // A one-shot run writes its errors unbuffered as they occur and its output when it ends.
        const QByteArray answer = errors_.left(errorsEnd) + output_.left(outputEnd);
        output_.remove(0, outputEnd + mark.size());
        errors_.remove(0, errorsEnd + mark.size());
        const int ticket = next->ticket;
        pending_.erase(next);
        restarted_ = false;
        updateBusy();
        emit answered(ticket, answer);
    }
}

void ResidentExiftool::residentEnded(bool stopped) {
    exiftool_.clear();
    QList<Pending> left;
    for (const Pending& p : pending_)
        if (p.resident) left << p;
    pending_.removeIf([](const Pending& p) { return p.resident; });
    if (left.isEmpty()) return;
    // Stopped on request (the runner's cancelAll): its commands fail as after cancel(); started
    // again, it would only take up the command that hung.
    if (stopped) {
        for (const Pending& p : left) emit failed(p.ticket, stoppedMessage());
        return;
    }
    // It ended on its own: a new one answers, and keeps serving the later selections; when that
    // one ends too, one-shot runs answer.
    if (!restarted_ && config_.ready()) {
        restarted_ = true;
        try {
            start();
            for (const Pending& p : left) hand(p);
            return;
        } catch (const std::runtime_error& error) {
            for (const Pending& p : left) emit failed(p.ticket, QString::fromUtf8(error.what()));
            return;
        }
    }
    stop();
    for (Pending p : left) {
        p.resident = false;
        oneShot(p);
    }
}

void ResidentExiftool::oneShot(const Pending& command) {
    ToolJob* job = nullptr;
    try {
        job = tools_.start(kExiftool, command.arguments);
    } catch (const std::runtime_error& error) {
        const int ticket = command.ticket;
        const QString message = QString::fromUtf8(error.what());
        QMetaObject::invokeMethod(
            this, [this, ticket, message] { emit failed(ticket, message); }, Qt::QueuedConnection);
        return;
    }
    pending_.append(command);
    const int ticket = command.ticket;
    connect(this, &ResidentExiftool::destroyed, job, &ToolJob::kill);
    connect(job, &ToolJob::ended, this, [this, job, ticket] {
        pending_.removeIf([ticket](const Pending& p) { return p.ticket == ticket; });
        if (!job->outcome().started())
            emit failed(ticket, job->outcome().startError);
        else if (job->outcome().cancelled)
            emit failed(ticket, stoppedMessage());
        else
            emit answered(ticket, job->outcome().output);
    });
    oneShots_.removeIf([](const QPointer<ToolJob>& j) { return j.isNull(); });
    oneShots_.append(job);
}

QString ResidentExiftool::stoppedMessage() const {
    return QStringLiteral("Operazione interrotta: \"%1\" è stato fermato.")
        .arg(tools_.toolPath(kExiftool));
}

void ResidentExiftool::cancel() {
    QList<int> stopped;
    for (const Pending& p : pending_)
        if (p.resident) stopped << p.ticket;
    stop();  // it only reads photos: nothing is left half done
    for (const QPointer<ToolJob>& job : std::exchange(oneShots_, {}))
        if (job) job->cancel();
    const QString message = stoppedMessage();
    // Told once the caller's own step is over, as an answer would be.
    QMetaObject::invokeMethod(
        this,
        [this, stopped, message] {
            for (const int ticket : stopped) emit failed(ticket, message);
        },
        Qt::QueuedConnection);
}
