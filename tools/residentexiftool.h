#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class ToolRunner;

// The readout's exiftool, kept running between selections ("-stay_open True -@ -") so a selection
// does not pay for its start. Each command's answer is written into a capture file with the same
// bytes a one-shot run with its error stream merged would write. A lifeline process ends exiftool
// when this program ends in any way, a kill included: exiftool itself does not end when its input
// does. Failures throw std::runtime_error with the runner's user-visible messages.
class ResidentExiftool {
  public:
    explicit ResidentExiftool(const ToolRunner& tools);
    ~ResidentExiftool();
    ResidentExiftool(const ResidentExiftool&) = delete;
    ResidentExiftool& operator=(const ResidentExiftool&) = delete;

    // Hands one command to exiftool, started first when none runs, and returns at once with the
    // command's ticket. Arguments the input stream cannot carry unchanged are kept for a one-shot
    // run at receive(). Throws when exiftool cannot be started.
    int send(const QStringList& arguments);
    // Waits for the answer of a ticket and writes it into captureFile, created afresh. Answers of
    // earlier tickets not received are dropped. An exiftool that ended meanwhile is started again
    // for this command once; when that one ends too, a one-shot run answers. Stopped through the
    // runner's cancel(), it throws "Operazione interrotta: ...".
    void receive(int ticket, const QString& captureFile);
    // Waits for the answers up to ticket and drops them.
    void discard(int ticket);
    // send() and receive() in one.
    void captureRun(const QStringList& arguments, const QString& captureFile);

    // Ends exiftool, if running.
    void stop();
    // Process ids of exiftool and of its lifeline; 0 when not running.
    qint64 processId() const;
    qint64 lifelineProcessId() const;

    // Whether exiftool's argument stream carries every argument unchanged.
    static bool canCarry(const QStringList& arguments);
    // The lines that hand one command with its ticket to exiftool.
    static QByteArray commandLines(const QStringList& arguments, int ticket);

  private:
    struct Pending {
        int ticket;
        QStringList arguments;
        bool sent;  // false: answered by a one-shot run
    };
    void start();
    // Collects output until the answer of ticket is complete; false when exiftool ended first.
    bool waitForAnswer(int ticket, QByteArray& answer);
    bool takeAnswer(int ticket, QByteArray& answer);
    void drain();

    const ToolRunner& tools_;
    std::unique_ptr<QProcess> exiftool_;
    std::unique_ptr<QProcess> lifeline_;
    QString program_;  // the file the running exiftool was started from
    QByteArray output_;
    QByteArray errors_;
    QList<Pending> pending_;
    int nextTicket_ = 1;
};
