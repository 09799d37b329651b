#include "tools/residentexiftool.h"

#include <stdexcept>

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>

#include "tools/toolrunner.h"

namespace {

const QString kExiftool = QStringLiteral("exiftool");

// Reads its input until the end, which comes when this program ends however it ends, then kills
// the resident exiftool whose process id it was given.
const QString kLifelineScript = QStringLiteral("while read -r _; do :; done; kill -KILL \"$1\"");

// exiftool trims leading blanks from each input line, takes a line starting with "#" as a comment
// and reads a line starting with "-" as an option before the command runs.
bool plainLineCarries(const QString& argument) {
    static const QRegularExpression safeOption(QStringLiteral("^-[A-Za-z0-9-]+$"));
    static const QRegularExpression control(QStringLiteral("^-(execute[0-9]*|stay_open)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (argument.isEmpty() || argument.contains(u'\n') || argument.contains(u'\r')) return false;
    const QChar first = argument.front();
    if (first.isSpace() || first == u'#') return false;
    if (first == u'-')
        return safeOption.match(argument).hasMatch() && !control.match(argument).hasMatch();
    return true;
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

// Lets the runner's cancel() stop exiftool while a caller waits for its answer.
class CancelScope {
  public:
    CancelScope(QProcess*& running, bool& cancelRequested, QProcess* process)
        : running_(running), outer_(running), cancelRequested_(cancelRequested) {
        running_ = process;
        cancelRequested_ = false;
    }
    ~CancelScope() { running_ = outer_; }
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    QProcess*& running_;
    QProcess* outer_;
    bool& cancelRequested_;
};

}  // namespace

ResidentExiftool::ResidentExiftool(const ToolRunner& tools) : tools_(tools) {}

ResidentExiftool::~ResidentExiftool() { stop(); }

bool ResidentExiftool::canCarry(const QStringList& arguments) {
    for (const QString& argument : arguments)
        if (!plainLineCarries(argument) && !escapedLineCarries(argument)) return false;
    return true;
}

QByteArray ResidentExiftool::commandLines(const QStringList& arguments, int ticket) {
    QByteArray lines;
    for (const QString& argument : arguments) lines += argumentLine(argument);
    // The error stream has no ready mark of its own: "-echo4" writes one there after the command.
    const QByteArray number = QByteArray::number(ticket);
    return lines + "-echo4\n{ready" + number + "}\n-execute" + number + '\n';
}

qint64 ResidentExiftool::processId() const {
    return exiftool_ && exiftool_->state() != QProcess::NotRunning ? exiftool_->processId() : 0;
}

qint64 ResidentExiftool::lifelineProcessId() const {
    return lifeline_ && lifeline_->state() != QProcess::NotRunning ? lifeline_->processId() : 0;
}

void ResidentExiftool::start() {
    stop();
    auto exiftool = std::make_unique<QProcess>();
    tools_.start(*exiftool, kExiftool, {"-stay_open", "True", "-@", "-"});

    auto lifeline = std::make_unique<QProcess>();
    lifeline->setStandardOutputFile(QProcess::nullDevice());
    lifeline->setStandardErrorFile(QProcess::nullDevice());
    lifeline->start(
        QStringLiteral("/bin/sh"),
        {"-c", kLifelineScript, "lentara-lifeline", QString::number(exiftool->processId())},
        QIODevice::WriteOnly);
    if (!lifeline->waitForStarted(-1)) {
        exiftool->kill();
        exiftool->waitForFinished(-1);
        throw std::runtime_error(QStringLiteral("Impossibile avviare \"/bin/sh\": %1")
                                     .arg(lifeline->errorString())
                                     .toUtf8()
                                     .toStdString());
    }
    // Once exiftool has ended its process id may be reused: the lifeline must not outlive it.
    QProcess* line = lifeline.get();
    QObject::connect(exiftool.get(), &QProcess::finished, line, [line] { line->kill(); });

    exiftool_ = std::move(exiftool);
    lifeline_ = std::move(lifeline);
    output_.clear();
    errors_.clear();
    pending_.removeIf([](const Pending& p) { return p.sent; });
}

void ResidentExiftool::stop() {
    if (lifeline_) {
        lifeline_->kill();
        lifeline_->waitForFinished(-1);
        lifeline_.reset();
    }
    if (exiftool_) {
        exiftool_->kill();  // it only reads photos: nothing is left half done
        exiftool_->waitForFinished(-1);
        exiftool_.reset();
    }
}

int ResidentExiftool::send(const QStringList& arguments) {
    const int ticket = nextTicket_++;
    if (!canCarry(arguments)) {
        pending_.append({ticket, arguments, false});
        return ticket;
    }
    // Asked every time: an exiftool removed or replaced meanwhile fails or serves as a new run
    // would.
    const QString program = tools_.resolve(kExiftool);
    if (!exiftool_ || exiftool_->state() == QProcess::NotRunning || program != program_) start();
    program_ = program;
    exiftool_->write(commandLines(arguments, ticket));
    exiftool_->waitForBytesWritten(-1);  // in exiftool's hands before the caller moves on
    pending_.append({ticket, arguments, true});
    return ticket;
}

void ResidentExiftool::drain() {
    output_ += exiftool_->readAllStandardOutput();
    errors_ += exiftool_->readAllStandardError();
}

bool ResidentExiftool::takeAnswer(int ticket, QByteArray& answer) {
    const QByteArray mark = readyMark(ticket);
    const qsizetype outputEnd = lineStartOf(output_, mark);
    const qsizetype errorsEnd = lineStartOf(errors_, mark);
    if (outputEnd < 0 || errorsEnd < 0) return false;
    // A one-shot run writes its errors unbuffered as they occur and its output when it ends.
    answer = errors_.left(errorsEnd) + output_.left(outputEnd);
    output_.remove(0, outputEnd + mark.size());
    errors_.remove(0, errorsEnd + mark.size());
    return true;
}

bool ResidentExiftool::waitForAnswer(int ticket, QByteArray& answer) {
    QProcess& exiftool = *exiftool_;
    const CancelScope scope(tools_.running_, tools_.cancelRequested_, &exiftool);
    for (;;) {
        drain();
        if (takeAnswer(ticket, answer)) return true;
        if (exiftool.state() == QProcess::NotRunning) break;
        if (tools_.eventsWhileWaiting_) {
            QEventLoop loop;
            QObject::connect(&exiftool, &QProcess::readyReadStandardOutput, &loop,
                             &QEventLoop::quit);
            QObject::connect(&exiftool, &QProcess::readyReadStandardError, &loop,
                             &QEventLoop::quit);
            QObject::connect(&exiftool, &QProcess::finished, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            const bool outputDone = lineStartOf(output_, readyMark(ticket)) >= 0;
            exiftool.setReadChannel(outputDone ? QProcess::StandardError
                                               : QProcess::StandardOutput);
            exiftool.waitForReadyRead(-1);
        }
    }
    if (tools_.cancelRequested_) {
        stop();
        throw std::runtime_error(QStringLiteral("Operazione interrotta: \"%1\" è stato fermato.")
                                     .arg(tools_.toolPath(kExiftool))
                                     .toUtf8()
                                     .toStdString());
    }
    return false;
}

void ResidentExiftool::receive(int ticket, const QString& captureFile) {
    discard(ticket - 1);  // answers nobody waited for come first
    if (pending_.isEmpty() || pending_.front().ticket != ticket)
        throw std::logic_error("readout ticket not pending");
    const Pending command = pending_.takeFirst();
    const QStringList& arguments = command.arguments;
    const bool sent = command.sent;

    QByteArray answer;
    bool answered = sent && exiftool_ && waitForAnswer(ticket, answer);
    if (sent && !answered) {
        // It ended on its own: a new one answers, and keeps serving the later selections.
        start();
        exiftool_->write(commandLines(arguments, ticket));
        answered = waitForAnswer(ticket, answer);
        if (!answered) stop();
    }
    if (!answered) {
        tools_.captureRun(kExiftool, arguments, captureFile, true);
        return;
    }
    tools_.writeCaptureFile(captureFile, answer);
}

void ResidentExiftool::discard(int ticket) {
    while (!pending_.isEmpty() && pending_.front().ticket <= ticket) {
        const Pending command = pending_.takeFirst();
        QByteArray dropped;
        if (command.sent && exiftool_ && !waitForAnswer(command.ticket, dropped)) break;
    }
}

void ResidentExiftool::captureRun(const QStringList& arguments, const QString& captureFile) {
    receive(send(arguments), captureFile);
}
