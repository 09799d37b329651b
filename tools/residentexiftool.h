#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "tools/runfiles.h"

class ToolJob;
class ToolRunner;

// The readout's exiftool, kept running between selections ("-stay_open True -@ -") so a selection
// does not pay for its start. Commands are handed over at once and answered by signals, in the
// order given; each answer holds the same bytes a one-shot run with its error stream merged would
// write. It is started with this program's exiftool configuration (exiftoolconfig.h), so it ends
// with its input, that is with this program, however the program ends.
class ResidentExiftool : public QObject {
    Q_OBJECT
  public:
    // configuration: Perl of the owner's own for exiftool to load (exiftoolConfigText()).
    explicit ResidentExiftool(ToolRunner& tools, QByteArray configuration = {},
                              QObject* parent = nullptr);
    ~ResidentExiftool() override;

    // Hands one command to exiftool, started first when none runs, and returns its ticket at
    // once. Arguments the input stream cannot carry unchanged are answered by a one-shot run.
    // Throws (the runner's user-visible message) when exiftool cannot be found or started. An
    // exiftool that ends before answering is started again for the commands it left, once; when
    // that one ends too, one-shot runs answer them. One stopped through the runner (cancelAll)
    // fails them as cancel() does.
    int send(const QStringList& arguments);
    // Commands handed over and not yet answered.
    int waiting() const { return int(pending_.size()); }
    // Stops exiftool: the commands not yet answered fail with "Operazione interrotta: ...".
    void cancel();
    // Ends exiftool, if running; commands not yet answered are dropped unanswered.
    void stop();
    // Process id of exiftool; 0 when not running.
    qint64 processId() const;

    // Whether exiftool's argument stream carries every argument unchanged.
    static bool canCarry(const QStringList& arguments);
    // The lines that hand arguments to exiftool's input, each unchanged when canCarry().
    static QByteArray argumentLines(const QStringList& arguments);
    // The lines that hand one command with its ticket to exiftool.
    static QByteArray commandLines(const QStringList& arguments, int ticket);

  signals:
    void answered(int ticket, const QByteArray& answer);
    void failed(int ticket, const QString& message);

  private:
    struct Pending {
        int ticket;
        QStringList arguments;
        bool resident;  // false: answered by a one-shot run
    };
    // Call when config_ is ready().
    void start();
    void hand(const Pending& command);
    void takeAnswers();
    void residentEnded(bool stopped);
    QString stoppedMessage() const;
    void oneShot(const Pending& command);
    void updateBusy();

    ToolRunner& tools_;
    QPointer<ToolJob> exiftool_;
    KeptConfiguration config_;
    QString program_;  // the file the running exiftool was started from
    QByteArray output_;
    QByteArray errors_;
    QList<Pending> pending_;
    QList<QPointer<ToolJob>> oneShots_;
    bool restarted_ = false;  // the commands left by an exiftool that ended were handed again
    int nextTicket_ = 1;
};
