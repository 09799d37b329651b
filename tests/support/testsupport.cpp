/*
 * Writes and reads sandbox files, generates shell scripts that stand in for tools, builds a
 * minimal X3F file, and waits for processes and conditions. A script from writeFakeTool() leaves
 * its records beside itself, where recordedArguments() and recordedRuns() find them once it has
 * run. accountOfWrites() and progressingExiftool() only return shell text to be used as such a
 * script's body. waitUntil() handles Qt events while it waits; processEndsWithin() sleeps and
 * handles none.
 */
#include "support/testsupport.h"

#include <stdexcept>

#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace testsupport {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so recordedRuns() gives 0 before a tool's first
    // run and can be polled.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeFakeTool(const QString& dir, const QString& name, const QByteArray& body) {
    const QString path = dir + "/" + name;
    // Started resident ("-stay_open True -@ -"), it takes one command per "-execute" from its
    // input and runs the body for each as for a one-shot run, then writes the ready marks.
    QByteArray script =
        "#!/bin/sh\n"
        "run() {\n"
        "printf '%s\\0' \"$@\" > \"$0.args\"\n"
        "echo run >> \"$0.runs\"\n";
    // The body becomes the inside of run(). A resident command calls it in a subshell, so an
    // "exit" in the body ends that command and not the loop.
    script += body;
    // Each command runs in the background under "wait", since a shell puts off its traps until a
    // foreground command ends. Its input is the null device, or the body could swallow the
    // commands that follow. The line after "-echo4" is the mark for the error stream; "-execute7"
    // is answered with "{ready7}" on the output.
    script +=
        "\n}\n"
        // Started with a configuration first ("-config FILE"), as the program's exiftools are.
        "if [ \"$1\" = -config ]; then shift 2; fi\n"
        "if [ \"$1\" != -stay_open ]; then run \"$@\"; exit $?; fi\n"
        "trap 'kill $child 2>/dev/null; exit 130' INT TERM\n"
        "set --; mark=; echo4=\n"
        "while IFS= read -r line; do\n"
        "  case \"$line\" in\n"
        "    -execute*) (run \"$@\") </dev/null & child=$!; wait $child\n"
        "      printf '%s\\n' \"$mark\" >&2; printf '{ready%s}\\n' \"${line#-execute}\"\n"
        "      set --; mark= ;;\n"
        "    -echo4) echo4=1 ;;\n"
        "    *) if [ -n \"$echo4\" ]; then mark=$line; echo4=; else set -- \"$@\" \"$line\"; fi "
        ";;\n"
        "  esac\n"
        "done\n";
    writeFile(path, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner |
                                    QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

QByteArray accountOfWrites() {
    // These lines scan "$@" where they are inserted, so they belong ahead of the first call of
    // account. With no log named, account does nothing.
    return R"(log=
for a in "$@"; do case "$a" in lentaraverbose=*) log=${a#lentaraverbose=} ;; esac; done
account() { [ -z "$log" ] || printf '======== \001%s\n#lentara-end\n' "$1" >> "$log"; }
)";
}

QByteArray progressingExiftool() {
    // The blanks around $* let the option match as a whole word only. The options -efile3, -config
    // and -userParam take a value, which "next" skips so that it is not counted as a photo.
    return R"(case " $* " in *" -overwrite_original_in_place "*) ;; *) echo '[]'; exit 0 ;; esac
trap 'kill $held 2>/dev/null; exit 130' INT
)" + accountOfWrites() +
           R"(n=0; next=
for a in "$@"; do
  if [ -n "$next" ]; then next=; continue; fi
  case "$a" in -efile3|-config|-userParam) next=1; continue ;; -*) continue ;; esac
  n=$((n+1))
  echo "======== $a [$n/$#]"
  case "$a" in
    *broken*) echo "Error: broken down"; exit 2 ;;
    *hold*) sleep 600 & held=$!; wait $held ;;
  esac
  echo written >> "$a"
  account "$a"
done
printf '    %d image files updated\n' "$n"
)";
}

QByteArray unwritableX3f() {
    const auto le32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xff);
        return bytes;
    };
    const quint32 version = 0x00020000;
    QByteArray file = "FOVb" + le32(version) + QByteArray(32, '\0');  // 40-byte header
    // The header's 4 + 4 + 32 bytes put the sections at 40, 44 and 48 and the directory at 52, the
    // number the last four bytes hold.
    const quint32 dataStart = quint32(file.size());
    file += QByteArray(12, '\0');  // three 4-byte sections
    const quint32 directory = quint32(file.size());
    file += "SECd" + le32(version) + le32(3);
    for (quint32 i = 0; i < 3; ++i) file += le32(dataStart + 4 * i) + le32(4) + "DATA";
    return file + le32(directory);  // the file ends with the directory's offset
}

QStringList withoutErrorList(QStringList arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("-efile3"));
    // A bracketed text returned in place of the arguments makes the caller's comparison fail with
    // the reason in view.
    if (at < 0 || at + 1 >= arguments.size()) return {QStringLiteral("<no -efile3 LISTFILE>")};
    arguments.remove(at, 2);
    if (arguments.removeAll(QStringLiteral("-progress")) != 1)
        return {QStringLiteral("<no -progress>")};
    return arguments;
}

QStringList recordedArguments(const QString& dir, const QString& name) {
    const QByteArray bytes = readFile(dir + "/" + name + ".args");
    QStringList arguments;
    qsizetype start = 0;
    // Each argument ends with a NUL. A run without arguments still prints one, so it reads back as
    // a single empty argument.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            arguments << QString::fromUtf8(bytes.mid(start, i - start));
            start = i + 1;
        }
    }
    return arguments;
}

int recordedRuns(const QString& dir, const QString& name) {
    return int(readFile(dir + "/" + name + ".runs").count("run\n"));
}

void writeCatalogue(const QString& toolDir, const QByteArray& lensLines) {
    writeFile(toolDir + "Lentara.csv", catalogueHeader + lensLines);
    writeFile(toolDir + "Lentara_empty.csv", catalogueHeader);
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        // Other exception types pass through to the caller.
        return error.what();
    }
    return "<no error>";
}

QString failureOf(const std::function<void()>& action) {
    const std::string message = messageOf(action);
    return message == "<no error>" ? QString() : QString::fromUtf8(message);
}

QString stageDir() { return QStringLiteral(LENTARA_STAGE_DIR); }

bool processEnded(qint64 pid) {
    // Signal 0 is not delivered; it only tests whether the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0) return true;
    // A zombie still accepts signal 0, so its state is asked of ps. An empty answer means that it
    // went between the two checks.
    QProcess ps;
    ps.start("ps", {"-o", "stat=", "-p", QString::number(pid)});
    ps.waitForFinished(-1);
    const QByteArray state = ps.readAllStandardOutput().trimmed();
    return state.isEmpty() || state.startsWith('Z');
}

bool processEndsWithin(qint64 pid, int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!processEnded(pid)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer tick;  // wakes the wait below, so the condition is asked at least every 10 ms
    tick.start(10);
    // The condition is asked before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // Sleeps until something happens: a busy wait would take the processor from the tools.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QStringList rowTexts(const QAbstractItemModel& model) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, 0).data().toString();
    return texts;
}

std::set<int> checkedRows(const QAbstractItemModel& model) {
    std::set<int> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked) rows.insert(row);
    return rows;
}

}  // namespace testsupport
