/*
 * Drives ToolRunner, its jobs and ParallelToolRun with small shell scripts written into a
 * temporary folder, so that output, exit status, signals and start failures can be chosen for each
 * case. The helpers run and capture start a job and wait through jobwait until it ends; tests that
 * must act in between start the job themselves and wait afterwards. Small scoped classes change
 * state of the whole process or thread and put it back, because tests may share one process.
 * Counting the recorded runs of a fake shows whether it was started at all.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "jobwait.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

using testsupport::readFile;
using testsupport::recordedArguments;
using testsupport::recordedRuns;
using testsupport::writeFakeTool;
using testsupport::writeFile;

namespace {

// Takes the system's wording at run time instead of spelling it out, so the expected messages
// follow the C library and locale in use.
QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

using testsupport::failureOf;

// Bytes of every value, in an order that a lost, doubled or swapped chunk would disturb.
QByteArray patternBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern at a different
    // interval: byte 0 is 0, while byte 256 is 1792 + 1, which leaves 1 in the low eight bits.
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Sets an environment variable for a scope. The old state is read in the initialiser list, before
// the body overwrites it. An unset variable and an empty one both read as empty bytes, so had_
// remembers which it was and the destructor can unset the variable again.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    // The pointer is kept, not the text, so the name must outlive this object; the tests pass
    // string literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

class ScopedCurrentDir {
  public:
    explicit ScopedCurrentDir(const QString& dir) : old_(QDir::currentPath()) {
        QDir::setCurrent(dir);
    }
    ~ScopedCurrentDir() { QDir::setCurrent(old_); }

  private:
    QString old_;
};

class ScopedLimit {
  public:
    ScopedLimit(int resource, rlim_t current) : resource_(resource) {
        ::getrlimit(resource_, &old_);
        // Starts from the old limits so that the hard limit stays as it was. An ordinary user may
        // raise the soft limit again up to the hard one, which is what lets the destructor restore
        // it.
        rlimit limit = old_;
        limit.rlim_cur = current;
        ::setrlimit(resource_, &limit);
    }
    ~ScopedLimit() { ::setrlimit(resource_, &old_); }

  private:
    int resource_;
    rlimit old_{};
};

class ToolRunnerTest : public ::testing::Test {
  protected:
    // The tools folder is made here, after the runner was constructed with its path; the runner
    // needs no existing folder until something is looked up.
    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(QDir().mkpath(toolDir()));
    }

    QString toolDir() const { return sandbox.path() + "/tools"; }
    QString sandboxFile(const QString& name) const { return sandbox.path() + "/" + name; }
    // A fake tool that writes the given bytes to its standard output.
    void writeCatTool(const QString& name, const QByteArray& bytes, const QByteArray& after = {}) {
        // The bytes go into a file beside the script, which finds it as its own path plus
        // \".data\". That way zeros and quotes never pass through shell syntax. The text in after
        // runs once everything is written and can set the exit status.
        writeFile(toolDir() + "/" + name + ".data", bytes);
        writeFakeTool(toolDir(), name, "cat \"$0.data\"\n" + after);
    }
    ToolOutcome run(const QString& tool, const QStringList& arguments, const ToolStart& how = {}) {
        return jobwait::run(runner, tool, arguments, how);
    }
    // The capture run's failure, empty when it went through.
    QString capture(const QString& tool, const QStringList& arguments, const QString& file,
                    bool withErrors) {
        return jobwait::capture(runner, tool, arguments, file, withErrors);
    }

    // Must be declared before runner, whose initialiser calls toolDir() and so reads the sandbox
    // path. It also outlives the runner, since members are destroyed in reverse order.
    QTemporaryDir sandbox;
    ToolRunner runner{toolDir() + "/"};
};

TEST_F(ToolRunnerTest, EveryArgumentArrivesAsOneUnchangedArgument) {
    // Empty arguments at the start and in a row are the easiest to lose, and the shell characters
    // would be expanded or split if a shell saw them. The last case has arguments that look like
    // options.
    const std::vector<QStringList> cases = {
        {QStringLiteral("plain")},
        {QStringLiteral("/photos/with blanks/a b.jpg"), QStringLiteral("  outer blanks  ")},
        {QStringLiteral("-Artist=\"Anna Rossi\""), QStringLiteral("it's"), QStringLiteral("\"")},
        {QString(), QStringLiteral("between"), QString(), QString()},
        {QStringLiteral("$HOME"), QStringLiteral("`id`"), QStringLiteral("a;b|c&d>e"),
         QStringLiteral("*.jpg"), QStringLiteral("~")},
        {QStringLiteral("Niccolò Ürün 日本"), QStringLiteral("tab\there"),
         QStringLiteral("line\nbreak")},
        {QStringLiteral("-"), QStringLiteral("--"), QStringLiteral("-c")},
    };
    writeFakeTool(toolDir(), "exiftool");
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join('|').toStdString());
        run("exiftool", arguments);
        EXPECT_EQ(recordedArguments(toolDir(), "exiftool"), arguments);
        for (const bool withErrors : {false, true}) {
            EXPECT_EQ(capture("exiftool", arguments, sandboxFile("capture"), withErrors), "");
            EXPECT_EQ(recordedArguments(toolDir(), "exiftool"), arguments);
        }
    }
    // One plain run and two captures for each case: 7 cases make 21 runs.
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), int(cases.size()) * 3);
}

TEST_F(ToolRunnerTest, OutputArrivesCompleteAndInOrder) {
    // The sizes cover no output at all, both sides of 512, and more than the 65536 bytes a Linux
    // pipe holds by default. From 70000 on such a tool can finish only if the runner reads while
    // it is still writing.
    for (const qsizetype size : {0, 1, 511, 512, 513, 70000, 1 << 20}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = patternBytes(size);
        writeCatTool("dcraw", bytes);
        for (const bool withErrors : {false, true}) {
            // With a size of 0 this is the whole check: leftover text would show that the file was
            // not emptied.
            writeFile(sandboxFile("capture"), "left from an earlier run");
            EXPECT_EQ(capture("dcraw", {"-c", "-e", "x.NEF"}, sandboxFile("capture"), withErrors),
                      "");
            EXPECT_TRUE(readFile(sandboxFile("capture")) == bytes);
        }
        // The output signal carries the same bytes as the outcome keeps.
        ToolJob* job = runner.start("dcraw", {});
        QByteArray signalled;
        // Connected before any event is handled, so that the first chunk cannot slip past.
        QObject::connect(job, &ToolJob::output,
                         [&signalled](const QByteArray& chunk) { signalled += chunk; });
        const ToolOutcome outcome = jobwait::waitForEnd(runner, job).outcome;
        EXPECT_TRUE(outcome.output == bytes);
        EXPECT_TRUE(signalled == bytes);
        EXPECT_EQ(outcome.outputBytes, size);
    }
}

TEST_F(ToolRunnerTest, BytesWrittenJustBeforeTheEndAreKept) {
    const QByteArray bytes = patternBytes(200000);
    for (const int exitCode : {0, 1, 3, 255}) {
        SCOPED_TRACE(exitCode);
        // The tool ends right after its last write, so its end can be noticed while bytes still
        // wait in the channel. LAST is what would go missing if the runner stopped reading at that
        // moment.
        writeCatTool("exiftool", bytes, "printf LAST\nexit " + QByteArray::number(exitCode) + "\n");
        // Expected to succeed for 1, 3 and 255 as well: a capture does not turn the tool's exit
        // status into a failure.
        EXPECT_EQ(capture("exiftool", {}, sandboxFile("capture"), false), "");
        EXPECT_TRUE(readFile(sandboxFile("capture")) == bytes + "LAST");
        const ToolOutcome outcome = run("exiftool", {});
        EXPECT_TRUE(outcome.output == bytes + "LAST");
        EXPECT_EQ(outcome.exitCode, exitCode);
        EXPECT_FALSE(outcome.crashed);
        EXPECT_FALSE(outcome.cancelled);
    }
}

TEST_F(ToolRunnerTest, ErrorStreamIsMergedDroppedOrKeptApartAsAsked) {
    writeFakeTool(toolDir(), "exiftool",
                  "printf 'out 1\\n'\nprintf 'err 1\\n' >&2\nprintf 'out 2\\n'\n"
                  "printf 'err 2\\n' >&2\n");
    // Merged output keeps the order in which the four lines were written, because both streams
    // share one channel. Kept apart, the order holds just within each stream, so the last check
    // compares the two separately.
    EXPECT_EQ(capture("exiftool", {}, sandboxFile("plain"), false), "");
    EXPECT_EQ(capture("exiftool", {}, sandboxFile("errors"), true), "");
    EXPECT_EQ(readFile(sandboxFile("plain")), QByteArray("out 1\nout 2\n"));
    EXPECT_EQ(readFile(sandboxFile("errors")), QByteArray("out 1\nerr 1\nout 2\nerr 2\n"));
    EXPECT_EQ(run("exiftool", {}).output, QByteArray("out 1\nerr 1\nout 2\nerr 2\n"));

    ToolStart apart;
    apart.streams = ToolStart::Streams::Separate;
    ToolJob* job = runner.start("exiftool", {}, apart);
    QByteArray errors;
    QObject::connect(job, &ToolJob::errorOutput,
                     [&errors](const QByteArray& chunk) { errors += chunk; });
    EXPECT_EQ(jobwait::waitForEnd(runner, job).outcome.output, QByteArray("out 1\nout 2\n"));
    EXPECT_EQ(errors, QByteArray("err 1\nerr 2\n"));
}

TEST_F(ToolRunnerTest, ChannelsNobodyReadsNeverStallTheTool) {
    // Three MiB more than a run keeps in memory, and far more than a pipe takes in before the
    // writer has to wait.
    const QByteArray bytes = patternBytes(ToolRunner::kOutputKept + 3 * 1024 * 1024);
    const QString data = sandboxFile("big.data");
    writeFile(data, bytes);
    const QByteArray catToErrors = "cat '" + data.toUtf8() + "' >&2\n";
    // The separate error stream of a plain capture is never read.
    writeFakeTool(toolDir(), "dcraw", catToErrors + "printf preview\n");
    // The fake prints preview after it has written everything to its error stream. Finding that
    // word in the file shows that the error channel did not fill up and block the tool.
    EXPECT_EQ(capture("dcraw", {}, sandboxFile("capture"), false), "");
    EXPECT_EQ(readFile(sandboxFile("capture")), QByteArray("preview"));

    // A run keeps the head of the output in memory and counts the rest; or only counts it.
    writeFakeTool(toolDir(), "exiftool", catToErrors + "exit 1\n");
    const ToolOutcome outcome = run("exiftool", {});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.outputBytes, bytes.size());
    // The kept part is the beginning, while outputBytes counts the part that was thrown away too.
    EXPECT_TRUE(outcome.output == bytes.left(ToolRunner::kOutputKept));
    ToolStart counted;
    counted.keepOutput = false;
    const ToolOutcome uncounted = run("exiftool", {}, counted);
    EXPECT_EQ(uncounted.outputBytes, bytes.size());
    EXPECT_TRUE(uncounted.output.isEmpty());
}

TEST_F(ToolRunnerTest, ToolInheritsEnvironmentFolderAndAnOpenStandardInput) {
    const ScopedEnv probe("LENTARA_RUNNER_PROBE", "inherited value");
    writeFakeTool(toolDir(), "exiftool",
                  "printf '%s|%s|' \"$LENTARA_RUNNER_PROBE\" \"$(pwd -P)\"\n"
                  "if [ -p /dev/stdin ]; then printf pipe; else printf other; fi\n");
    // pwd -P prints the folder with symbolic links resolved, so the expected path has to be
    // canonical as well. The fake answers \"pipe\" when its standard input is a pipe rather than a
    // terminal or a file.
    const QByteArray expected =
        "inherited value|" + QDir::current().canonicalPath().toUtf8() + "|pipe";
    EXPECT_EQ(run("exiftool", {}).output, expected);
    EXPECT_EQ(capture("exiftool", {}, sandboxFile("capture"), false), "");
    EXPECT_EQ(readFile(sandboxFile("capture")), expected);
}

TEST_F(ToolRunnerTest, ToolKilledBySignalIsReportedAsCrashed) {
    // $$ is the script's own process id, so the shell kills itself and never reaches the last
    // printf. The output must hold what was written before, and the exit code is -1 because a
    // killed process leaves no exit status.
    writeFakeTool(toolDir(), "exiftool", "printf before\nkill -KILL $$\nprintf after\n");
    const ToolOutcome outcome = run("exiftool", {});
    EXPECT_TRUE(outcome.crashed);
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.output, QByteArray("before"));
}

TEST_F(ToolRunnerTest, MissingToolIsNamedAndNothingStarts) {
    const QString toolPath = toolDir() + "/exiftool";
    const QString expected = "Executable not found: \"" + toolPath + "\"";
    EXPECT_EQ(runner.toolPath("exiftool"), toolPath);
    EXPECT_EQ(failureOf([&] { runner.resolve("exiftool"); }), expected);
    // A missing tool is reported by the call itself, not through the outcome of a job, so there is
    // nothing to wait for and the runner must not count as busy afterwards.
    EXPECT_EQ(failureOf([&] { runner.start("exiftool", {"-ver"}); }), expected);
    // The capture file is emptied first, as before any start.
    writeFile(sandboxFile("capture"), "left from an earlier run");
    EXPECT_EQ(failureOf([&] { runner.startCapture("exiftool", {}, sandboxFile("capture"), true); }),
              expected);
    EXPECT_TRUE(QFileInfo::exists(sandboxFile("capture")));
    EXPECT_TRUE(readFile(sandboxFile("capture")).isEmpty());
    EXPECT_FALSE(runner.busy());
}

TEST_F(ToolRunnerTest, ToolThatCannotBeStartedIsReportedWithTheReason) {
    struct Case {
        const char* name;
        QByteArray content;
        QFile::Permissions permissions;
        int reason;
    };
    const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner;
    // Both files exist, so the lookup succeeds and the system's refusal is what gets reported. The
    // first has no execute bit, which stops even the superuser. The second has one but begins with
    // neither #! nor a known program header; its length of 11 is given because the bytes contain a
    // zero.
    const std::vector<Case> cases = {
        {"no execute permission", "#!/bin/sh\nprintf ran\n", readWrite, EACCES},
        {"not a program", QByteArray("\x7f\x01garbage\x00\xff", 11), readWrite | QFile::ExeOwner,
         ENOEXEC},
    };
    const QString toolPath = toolDir() + "/dcraw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(toolPath, c.content);
        QFile::setPermissions(toolPath, c.permissions);
        const QString expected =
            "Impossibile avviare \"" + toolPath + "\": " + systemText(c.reason);
        // Unlike a missing tool, this failure arrives in the outcome: start returns a job, and
        // startError carries the reason once it has ended.
        const ToolOutcome outcome = run("dcraw", {});
        EXPECT_FALSE(outcome.started());
        EXPECT_EQ(outcome.startError, expected);
        EXPECT_TRUE(outcome.output.isEmpty());
        writeFile(sandboxFile("capture"), "left from an earlier run");
        // The capture file is opened before the tool is started, so its old content is gone
        // although nothing ran.
        EXPECT_EQ(capture("dcraw", {"-c"}, sandboxFile("capture"), false), expected);
        EXPECT_TRUE(readFile(sandboxFile("capture")).isEmpty());
        EXPECT_FALSE(runner.busy());
    }
}

TEST_F(ToolRunnerTest, CaptureFileThatCannotBeCreatedStopsTheRunBeforeTheTool) {
    writeFakeTool(toolDir(), "exiftool");
    writeFile(sandboxFile("plainfile"), "a file, not a folder");
    struct Case {
        const char* name;
        QString capture;
        int reason;
    };
    // The first path has a folder that does not exist, the second uses a regular file as a folder.
    // The system has a different error for each, and the message must pass on the right one.
    std::vector<Case> cases = {
        {"missing folder", sandboxFile("missing/thumbLentara.mdat"), ENOENT},
        {"file in place of the folder", sandboxFile("plainfile/thumbLentara.mdat"), ENOTDIR},
    };
    if (::geteuid() != 0) {  // permissions do not hold back the superuser
        QDir().mkpath(sandboxFile("readonly"));
        QFile::setPermissions(sandboxFile("readonly"), QFile::ReadOwner | QFile::ExeOwner);
        cases.push_back({"read-only folder", sandboxFile("readonly/thumbLentara.mdat"), EACCES});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected =
            "Unable to open file \"" + c.capture + "\": " + systemText(c.reason);
        EXPECT_EQ(failureOf([&] { runner.startCapture("exiftool", {}, c.capture, true); }),
                  expected);
        EXPECT_EQ(failureOf([&] { runner.writeCaptureFile(c.capture, "bytes"); }), expected);
    }
    // Shows the order inside startCapture: the file is opened first, and when that fails the tool
    // is never launched.
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), 0);
}

TEST_F(ToolRunnerTest, CaptureNeverWritesThroughSomethingPlantedAtItsName) {
    writeFakeTool(toolDir(), "dcraw", "printf overwritten\n");
    const QString capture = sandboxFile("thumbLentara.jpg");
    const QString victim = sandboxFile("victim");
    struct Case {
        const char* name;
        std::function<void()> plant;
        int reason;
    };
    // ELOOP is what open gives for a symbolic link it was told not to follow, and ENXIO what it
    // gives for a FIFO without a reader when it must not wait. A hard link to one's own file would
    // open without complaint, so EPERM there stands for a check beyond plain opening.
    std::vector<Case> cases = {
        {"link to a file", [&] { QFile::link(victim, capture); }, ELOOP},
        {"dangling link", [&] { QFile::link(sandboxFile("not-there"), capture); }, ELOOP},
        {"FIFO", [&] { ::mkfifo(QFile::encodeName(capture).constData(), 0600); }, ENXIO},
        {"folder", [&] { QDir().mkpath(capture); }, EISDIR},
        {"hard link to a file",
         [&] {
             // An ASSERT inside a lambda leaves just the lambda. If planting fails, the failure is
             // recorded and the round still goes on with the checks below.
             ASSERT_EQ(::link(QFile::encodeName(victim).constData(),
                              QFile::encodeName(capture).constData()),
                       0);
         },
         EPERM},
    };
    if (::geteuid() == 0) {  // only the superuser can hand a file to another user
        cases.push_back({"file of another user",
                         [&] {
                             // The data is written while the file still belongs to the test; after
                             // the change of owner the runner must refuse to touch it.
                             writeFile(capture, "their data");
                             ASSERT_EQ(
                                 ::chown(QFile::encodeName(capture).constData(), 65534, 65534), 0);
                         },
                         EPERM});
    }
    // Both ways of writing a capture file refuse alike.
    const std::vector<std::pair<const char*, std::function<void()>>> writers = {
        {"capture run", [&] { runner.startCapture("dcraw", {}, capture, false); }},
        {"written bytes", [&] { runner.writeCaptureFile(capture, "overwritten"); }},
    };
    for (const Case& c : cases) {
        for (const auto& [writer, write] : writers) {
            SCOPED_TRACE(std::string(c.name) + ", " + writer);
            // Written anew each round, so damage done in one round cannot hide or spoil the result
            // of the next.
            writeFile(victim, "their data");
            c.plant();
            const QString expected =
                "Unable to open file \"" + capture + "\": " + systemText(c.reason);
            EXPECT_EQ(failureOf(write), expected);
            EXPECT_EQ(readFile(victim), QByteArray("their data"));
            // Writing through the dangling link would have created its target.
            EXPECT_FALSE(QFileInfo::exists(sandboxFile("not-there")));
            // isFile follows links, hence the second condition. What remains is the hard link and
            // the file of another user, whose content must have survived; a FIFO must not be read
            // here, as that would wait for a writer.
            if (QFileInfo(capture).isFile() && !QFileInfo(capture).isSymLink()) {
                EXPECT_EQ(readFile(capture), QByteArray("their data"));
            }
            // Removes a link, FIFO or file; rmdir takes care of the folder. Whichever call does
            // not fit simply fails, and the name is free for the next thing to be planted.
            QFile::remove(capture);
            QDir().rmdir(capture);
        }
    }
    EXPECT_EQ(recordedRuns(toolDir(), "dcraw"), 0);
}

TEST_F(ToolRunnerTest, CaptureFileIsCreatedForReadingAndWritingByEveryone) {
    writeFakeTool(toolDir(), "exiftool", "printf x\n");
    // The mask belongs to the whole process, so it is fixed to a known value and put back before
    // the checks. With 022 the requested 0666 becomes 0644.
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(capture("exiftool", {}, sandboxFile("capture"), false), "");
    runner.writeCaptureFile(sandboxFile("written"), "x");
    ::umask(oldMask);
    for (const char* name : {"capture", "written"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(sandboxFile(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(0666 & ~022));
        EXPECT_EQ(readFile(sandboxFile(name)), QByteArray("x"));
    }
}

TEST_F(ToolRunnerTest, CaptureThatCannotBeWrittenIsReported) {
    const QByteArray bytes = patternBytes(64 * 1024);
    // Has to come before the size limit is lowered: the data file itself is 65536 bytes long and
    // could not be written under a limit of 4096.
    writeCatTool("exiftool", bytes);
    // By default SIGXFSZ ends a process that writes past its file size limit. With the signal
    // ignored, the write fails with EFBIG instead, which is the error the runner has to report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QString failure;
    QString written;
    {
        const ScopedLimit fileSize(RLIMIT_FSIZE, 4096);
        // The two ways of writing report differently: the capture tells its failure when the run
        // has ended, while writeCaptureFile fails in the call.
        failure = capture("exiftool", {}, sandboxFile("capture"), false);
        written = failureOf([&] { runner.writeCaptureFile(sandboxFile("written"), bytes); });
    }
    std::signal(SIGXFSZ, oldHandler);
    const QString tooBig = systemText(EFBIG);
    EXPECT_EQ(failure, "Impossibile scrivere \"" + sandboxFile("capture") + "\": " + tooBig);
    EXPECT_EQ(written, "Impossibile scrivere \"" + sandboxFile("written") + "\": " + tooBig);
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), 1);  // the tool still ran to its end
}

TEST_F(ToolRunnerTest, ChannelsThatCannotBeMadeAreReported) {
    writeFakeTool(toolDir(), "exiftool");
    // The undefined-behaviour sanitizer opens a pipe the first time it checks a call on a class:
    // a failing start and a whole run while descriptors are still free let it meet every class
    // of the start.
    failureOf([&] { runner.start("no-such-tool", {}); });
    ASSERT_TRUE(jobwait::waitForEnd(runner, runner.start("exiftool", {}), 5000).ended);
    // dup returns the lowest free descriptor number, which is then given back. Descriptors must be
    // below RLIMIT_NOFILE, so if 9 is the lowest free one, a limit of 9 leaves no number for a new
    // pipe while those already open keep working.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    QString failure;
    ToolJob* job = nullptr;
    {
        // The limit lasts for the start alone. The checks after the block open files themselves
        // and would fail under it.
        const ScopedLimit files(RLIMIT_NOFILE, rlim_t(lowestFree));
        failure = failureOf([&] { job = runner.start("exiftool", {}); });
    }
    EXPECT_EQ(failure, QStringLiteral("Failed to create pipes"));
    // If a job was handed out after all, it is waited for, so that it does not keep running into
    // the next test.
    if (job != nullptr) {
        ADD_FAILURE() << "a start without channels handed out a job";
        jobwait::waitForEnd(runner, job, 5000);
    }
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), 1);  // the first run alone
    EXPECT_FALSE(runner.busy());
}

TEST_F(ToolRunnerTest, SearchesPathOnlyWhenTheToolPathHoldsNoFile) {
    const QString p1 = sandboxFile("p1"), p2 = sandboxFile("p2");
    const QString tool = QStringLiteral("lentara-probe-tool");
    struct Case {
        const char* name;
        QString toolDirectory;
        QByteArray path;
        QStringList toolsAt;  // where a copy of the tool is placed
        QString expected;     // empty: not found
    };
    // An empty directory in PATH and a trailing slash must not harm the result: \":p2/::\" gives
    // p2/tool, not p2//tool. When the tool directory holds no file, its whole path is appended to
    // each PATH entry, so for tools in /t/tools and a PATH of /t/p1 the tool is sought at
    // /t/p1//t/tools/lentara-probe-tool.
    const std::vector<Case> cases = {
        {"bare name in the second directory",
         "",
         (p1 + ":" + p2).toUtf8(),
         {p2 + "/" + tool},
         p2 + "/" + tool},
        {"first directory wins",
         "",
         (p1 + ":" + p2).toUtf8(),
         {p1 + "/" + tool, p2 + "/" + tool},
         p1 + "/" + tool},
        {"relative tool directory joined",
         "rel/",
         (p1 + ":" + p2).toUtf8(),
         {p2 + "/rel/" + tool},
         p2 + "/rel/" + tool},
        {"trailing slash not doubled",
         "",
         (":" + p2 + "/::").toUtf8(),
         {p2 + "/" + tool},
         p2 + "/" + tool},
        {"tool directory beats PATH",
         toolDir() + "/",
         p1.toUtf8(),
         {toolDir() + "/" + tool, p1 + "/" + tool},
         toolDir() + "/" + tool},
        {"absolute tool path appended whole",
         toolDir() + "/",
         p1.toUtf8(),
         {p1 + "/" + toolDir() + "/" + tool},
         p1 + "/" + toolDir() + "/" + tool},
        {"directory of that name skipped",
         "",
         (p1 + ":" + p2).toUtf8(),
         {p1 + "/" + tool + "/", p2 + "/" + tool},
         p2 + "/" + tool},
        {"nowhere", "", (p1 + ":" + p2).toUtf8(), {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies left by an earlier case would be found in place of the ones this case sets up.
        QDir(p1).removeRecursively();
        QDir(p2).removeRecursively();
        QFile::remove(toolDir() + "/" + tool);
        for (const QString& at : c.toolsAt) {
            // A trailing slash in toolsAt asks for a folder of that name instead of a tool.
            if (at.endsWith('/')) {
                QDir().mkpath(at);
                continue;
            }
            QDir().mkpath(QFileInfo(at).path());
            writeFakeTool(QFileInfo(at).path(), tool, "printf found\n");
        }
        // Set before the runner is constructed and kept until the end of the round, so both the
        // lookup and the start see the same PATH.
        const ScopedEnv path("PATH", c.path);
        ToolRunner tools(c.toolDirectory);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(failureOf([&] { tools.start(tool, {}); }),
                      "Executable not found: \"" + c.toolDirectory + tool + "\"");
            continue;
        }
        EXPECT_EQ(tools.resolve(tool), c.expected);
        EXPECT_EQ(jobwait::run(tools, tool, {}).output, QByteArray("found"));
        // The copies print the same word, so the count of runs beside the expected one is what
        // tells which of them ran.
        EXPECT_EQ(recordedRuns(QFileInfo(c.expected).path(), tool), 1);
    }
}

TEST_F(ToolRunnerTest, BareToolInTheCurrentFolderIsStartedFromThere) {
    const QString tool = QStringLiteral("lentara-probe-tool");
    writeFakeTool(sandbox.path(), tool, "printf here\n");
    QDir().mkpath(sandboxFile("p1"));
    writeFakeTool(sandboxFile("p1"), tool, "printf path\n");
    const ScopedEnv path("PATH", sandboxFile("p1").toUtf8());
    const ScopedCurrentDir current(sandbox.path());
    ToolRunner tools(QString{});
    // The result is the bare name without a folder. A start that looks up names without a slash in
    // PATH would take the copy in p1, so the two copies print different words and the runs of the
    // other are counted.
    EXPECT_EQ(tools.resolve(tool), tool);
    EXPECT_EQ(jobwait::run(tools, tool, {}).output, QByteArray("here"));
    EXPECT_EQ(recordedRuns(sandboxFile("p1"), tool), 0);
}

// Reads its standard input, which stays open and empty: the tool never ends by itself.
const QByteArray kEndless = "printf started\nexec cat\n";

// Whether each job has written something yet: then it runs, past its start. Watched from the
// start on, so nothing written while another job is waited for is missed.
class Started {
  public:
    // The flags get their final size before the connections are made, because each lambda sets its
    // job's flag by index.
    explicit Started(std::vector<ToolJob*> jobs) : wrote_(jobs.size(), false) {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            QObject::connect(jobs[i], &ToolJob::output, &guard_, [this, i] { wrote_[i] = true; });
    }
    // Handles events until every job has written, at most the deadline.
    bool wait(int deadlineMs = 10000) const {
        return testsupport::waitUntil(
            [this] { return std::all_of(wrote_.begin(), wrote_.end(), [](bool w) { return w; }); },
            deadlineMs);
    }

  private:
    // Context object of the connections: when it is destroyed Qt drops them, so a job that lives
    // longer cannot call a lambda whose this is gone. As a QObject it also keeps the class from
    // being copied, which would leave the lambdas pointing at the first object.
    QObject guard_;
    std::vector<bool> wrote_;
};

TEST_F(ToolRunnerTest, RunnerIsBusyUntilItsRunsEndAndCancelAllStopsThem) {
    writeFakeTool(toolDir(), "exiftool", kEndless);
    std::vector<bool> changes;
    QObject::connect(&runner, &ToolRunner::busyChanged,
                     [&changes](bool busy) { changes.push_back(busy); });
    ToolJob* first = runner.start("exiftool", {});
    ToolJob* second = runner.start("exiftool", {});
    // Both watches exist before events are handled. Waiting for the first run may also bring the
    // end of the second, which a watch made later would miss.
    jobwait::EndWatch firstEnd(runner, first), secondEnd(runner, second);
    ASSERT_TRUE(Started({first, second}).wait());
    EXPECT_EQ(runner.busyCount(), 2);
    runner.cancelAll();
    for (jobwait::EndWatch* end : {&firstEnd, &secondEnd}) {
        const ToolOutcome outcome = end->wait(5000).outcome;
        EXPECT_TRUE(outcome.cancelled);
        // cat has replaced the shell and does not handle the interrupt, so the signal ends it, and
        // that counts as crashed as well as cancelled.
        EXPECT_TRUE(outcome.crashed);
    }
    EXPECT_FALSE(runner.busy());
    // Two overlapping runs give a single pair of changes: busy with the first start, idle with the
    // last end.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // A cancel with nothing running is no request for the next run.
    runner.cancelAll();
    writeFakeTool(toolDir(), "exiftool", "printf done\n");
    const ToolOutcome next = run("exiftool", {});
    EXPECT_FALSE(next.cancelled);
    EXPECT_EQ(next.output, QByteArray("done"));
}

TEST_F(ToolRunnerTest, CancelledCaptureRunFails) {
    writeFakeTool(toolDir(), "exiftool", kEndless);
    ToolJob* job = runner.startCapture("exiftool", {}, sandboxFile("capture"), true);
    ASSERT_TRUE(Started({job}).wait());
    job->cancel();
    const jobwait::Ended ended = jobwait::waitForEnd(runner, job, 5000);
    EXPECT_TRUE(ended.outcome.cancelled);
    EXPECT_EQ(ended.captureFailure,
              "Operazione interrotta: \"" + runner.toolPath("exiftool") + "\" è stato fermato.");
    // What arrived before the cancel stays in the capture file, so callers must go by the reported
    // failure and not by the file being empty.
    EXPECT_EQ(readFile(sandboxFile("capture")), QByteArray("started"));
}

// Sets SIGINT's disposition and blocks it in this thread, as a script's background job starts
// its children, for as long as it lives.
class InterruptHeldBack {
  public:
    InterruptHeldBack() {
        struct sigaction ignore {};
        // An ignored signal stays ignored in a program started with exec, and so does a blocked
        // one; handlers, in contrast, are reset. That is why ignoring and blocking are the two
        // states a tool could inherit.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &oldAction_);
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &interrupt, &oldMask_);
    }
    // The mask goes back while SIGINT is still ignored, so an interrupt left pending meanwhile is
    // discarded. The other way round it would meet the old action, which may end the program.
    ~InterruptHeldBack() {
        ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        ::sigaction(SIGINT, &oldAction_, nullptr);
    }
    InterruptHeldBack(const InterruptHeldBack&) = delete;
    InterruptHeldBack& operator=(const InterruptHeldBack&) = delete;

  private:
    struct sigaction oldAction_ {};
    sigset_t oldMask_{};
};

// A stopped tool gets an interrupt first; only a tool still running when the grace time is over
// is killed. Each fake records the interrupt, then ends (as exiftool does, with status 1) or
// carries on. Each wait is bounded well below the default grace, so an interrupt that never
// arrives fails instead of passing as a kill.
TEST_F(ToolRunnerTest, InterruptFirstKillOnlyAfterTheGraceTime) {
    struct Case {
        const char* name;
        QByteArray onInterrupt;
        bool interruptHeldBackInTheProgram;
        int graceMs;
        bool killed;
        int exitCode;
    };
    // A POSIX shell cannot trap a signal that was ignored when it started. In the third case the
    // fake can therefore record the interrupt only if the runner undoes both the ignoring and the
    // blocking for the tool.
    const std::vector<Case> cases = {
        {"ends at the interrupt", "exit 0", false, ToolRunner::kInterruptGraceMs, false, 0},
        {"ends at the interrupt with a failure status", "exit 1", false,
         ToolRunner::kInterruptGraceMs, false, 1},
        {"ends at the interrupt though the program ignores and blocks it", "exit 0", true,
         ToolRunner::kInterruptGraceMs, false, 0},
        {"carries on after the interrupt", ":", false, 300, true, -1},
    };
    const QString tool = toolDir() + "/exiftool";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake appends to this file, so text from the previous case would turn INT into INTINT
        // and fail the comparison.
        QFile::remove(tool + ".signals");
        QFile::remove(tool + ".ready");
        // The ready file is made after the trap is set, never before. The loop sleeps in short
        // steps because a shell runs its trap only when the command in the foreground has ended.
        writeFakeTool(toolDir(), "exiftool",
                      "trap 'printf INT >> \"$0.signals\"; " + c.onInterrupt +
                          "' INT\n: > \"$0.ready\"\nwhile :; do sleep 0.02; done\n");
        runner.setInterruptGrace(c.graceMs);
        ToolJob* job = nullptr;
        {
            // Holds the interrupt back during the start alone; the program has its own signal
            // state again before the tool is waited for and cancelled.
            std::optional<InterruptHeldBack> heldBack;
            if (c.interruptHeldBackInTheProgram) heldBack.emplace();
            job = runner.start("exiftool", {});
        }
        // The interrupt is sent once the tool has set its trap.
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return QFileInfo::exists(tool + ".ready"); }, 10000));
        QElapsedTimer clock;
        // Started before the cancel, so the measured time covers the whole grace period: a kill
        // after less than 300 ms would show.
        clock.start();
        job->cancel();
        const ToolOutcome outcome = jobwait::waitForEnd(runner, job, c.graceMs + 5000).outcome;
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_EQ(readFile(tool + ".signals"), QByteArray("INT"));
        EXPECT_EQ(outcome.crashed, c.killed);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        if (c.killed) {
            EXPECT_GE(clock.elapsed(), c.graceMs);
        } else {
            EXPECT_LT(clock.elapsed(), 5000);
        }
    }
}

// A tool that had ended on its own, its end not yet handled when the cancel came, keeps its own
// outcome: it was not stopped, and its capture went through.
TEST_F(ToolRunnerTest, RunThatEndedJustBeforeTheCancelCountsAsEnded) {
    struct Case {
        const char* name;
        QByteArray end;
        int exitCode;
        bool crashed;
    };
    // The third case separates two things a signal could mean. The tool died by its own signal, so
    // it counts as crashed but not as cancelled.
    const std::vector<Case> cases = {
        {"ended well", "exit 0", 0, false},
        {"ended with a failure status", "exit 1", 1, false},
        {"ended by a signal of its own", "kill -KILL $$", -1, true},
    };
    for (const Case& c : cases) {
        for (const bool captured : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (captured ? ", captured" : ""));
            writeFakeTool(toolDir(), "exiftool", "printf done\n" + c.end + "\n");
            runner.setInterruptGrace(300);
            ToolJob* job = captured
                               ? runner.startCapture("exiftool", {}, sandboxFile("capture"), true)
                               : runner.start("exiftool", {});
            // No event is handled meanwhile, so the runner has not yet seen the end.
            const qint64 pid = job->processId();
            ASSERT_NE(pid, 0);
            // Waits for the process itself without handling events. With the event loop running,
            // the end would be noticed first and the cancel would find nothing left to do.
            ASSERT_TRUE(testsupport::processEndsWithin(pid, 10000));
            job->cancel();
            const jobwait::Ended ended = jobwait::waitForEnd(runner, job, 5000);
            EXPECT_FALSE(ended.outcome.cancelled);
            EXPECT_EQ(ended.outcome.exitCode, c.exitCode);
            EXPECT_EQ(ended.outcome.crashed, c.crashed);
            // Even the run that crashed counts as a capture that went through; it is a cancel that
            // makes one fail.
            EXPECT_EQ(ended.captureFailure, "");
            if (captured) {
                EXPECT_EQ(readFile(sandboxFile("capture")), QByteArray("done"));
            } else {
                EXPECT_EQ(ended.outcome.output, QByteArray("done"));
            }
        }
    }
}

// The parallel runs: a fake whose runs wait for a go file, each logging its start and end.
class ParallelRunTest : public ToolRunnerTest {
  protected:
    void SetUp() override {
        // The base creates the tools folder that the fake is written into, so it has to run first.
        ToolRunnerTest::SetUp();
        writeFakeTool(toolDir(), "exiftool",
                      "echo \"+$1\" >> \"$0.log\"\nprintf '%s' \"$1\"\n"
                      "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\n"
                      "echo \"-$1\" >> \"$0.log\"\nexit \"$2\"\n");
    }
    QString log() const { return toolDir() + "/exiftool.log"; }
    void go() const { writeFile(toolDir() + "/exiftool.go", ""); }
    // Handles events until the run has finished; whether it did within the deadline.
    static bool finishes(const bool& finished, int deadlineMs = jobwait::kDeadlineMs) {
        // The flag is taken by reference all the way. A copy would stay false however often the
        // signal came.
        return testsupport::waitUntil([&finished] { return finished; }, deadlineMs);
    }
};

TEST_F(ParallelRunTest, RunsAtMostNAtOnceInTheOrderOfTheLists) {
    const QList<QStringList> lists = {{"a", "0"}, {"b", "1"}, {"c", "0"},
                                      {"d", "2"}, {"e", "0"}, {"f", "0"}};
    for (const int atOnce : {1, 2, 4}) {
        SCOPED_TRACE(atOnce);
        QFile::remove(log());
        // A go file left by the previous round would let the runs end at once, and the check of
        // how many are under way would depend on chance.
        QFile::remove(toolDir() + "/exiftool.go");
        ParallelToolRun parallel(runner, "exiftool", lists, atOnce);
        std::vector<QByteArray> output(lists.size());
        std::vector<int> endedRuns;
        int finished = 0;
        QObject::connect(&parallel, &ParallelToolRun::runOutput,
                         [&output](int run, const QByteArray& chunk) { output[run] += chunk; });
        QObject::connect(&parallel, &ParallelToolRun::runEnded,
                         [&endedRuns](int run) { endedRuns.push_back(run); });
        QObject::connect(&parallel, &ParallelToolRun::finished, [&finished] { ++finished; });
        parallel.start();
        // None can end before the go file exists: exactly the first atOnce are under way.
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return readFile(log()).count('+') == atOnce; }, 10000));
        EXPECT_EQ(runner.busyCount(), atOnce);
        for (int run = 0; run < lists.size(); ++run) EXPECT_EQ(parallel.started(run), run < atOnce);
        go();
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished > 0; }, jobwait::kDeadlineMs));

        int under = 0, most = 0;
        // Gathers the first arguments in the order of the log, one letter for each run, so a
        // letter's distance from a is its list index. With two at once, b in first place is off by
        // 1 and accepted; c there is off by 2 and rejected.
        QByteArray starts;
        for (const QByteArray& line : readFile(log()).split('\n')) {
            // Follows the number of runs under way: the lines +a +b -a +c give 1, 2, 1, 2 and a
            // peak of 2. A fake logs its end before it exits, so a successor's start cannot come
            // earlier in the log and raise the peak. The comma keeps both steps under the one
            // condition.
            if (line.startsWith('+')) starts += line.mid(1), most = std::max(most, ++under);
            if (line.startsWith('-')) --under;
        }
        EXPECT_EQ(most, atOnce);
        // Started in the order of the lists; runs started together may log in either order.
        for (qsizetype at = 0; at < starts.size(); ++at)
            EXPECT_LT(std::abs(int(starts[at] - 'a') - int(at)), atOnce) << starts.constData();
        if (atOnce == 1) {
            EXPECT_EQ(starts, QByteArray("abcdef"));
        }
        EXPECT_EQ(int(endedRuns.size()), int(lists.size()));
        for (int run = 0; run < lists.size(); ++run) {
            SCOPED_TRACE(run);
            EXPECT_TRUE(parallel.started(run));
            EXPECT_EQ(output[run], lists[run][0].toUtf8());
            EXPECT_EQ(parallel.outcomes()[run].output, lists[run][0].toUtf8());
            EXPECT_EQ(parallel.outcomes()[run].exitCode, lists[run][1].toInt());
        }
        // One more turn of the event loop gives a second finished signal the chance to arrive and
        // be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(runner.busy());
    }
}

TEST_F(ParallelRunTest, RunsThatCannotStartKeepTheirReasonAndTheOthersGoOn) {
    const QString tool = toolDir() + "/exiftool";
    struct Case {
        const char* name;
        QByteArray atFirstRun;  // what the first run does to the tool
        QString reason;
    };
    const std::vector<Case> cases = {
        {"removed", "rm \"$0\"", "Executable not found: \"" + tool + "\""},
        {"no longer executable", "chmod a-x \"$0\"",
         "Impossibile avviare \"" + tool + "\": " + systemText(EACCES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFakeTool(toolDir(), "exiftool", "printf '%s' \"$1\"\n" + c.atFirstRun + "\n");
        // With one run at a time, a has removed or locked the tool before b and c are started, so
        // exactly those two meet the damaged file.
        ParallelToolRun parallel(runner, "exiftool", {{"a"}, {"b"}, {"c"}}, 1);
        bool finished = false;
        QObject::connect(&parallel, &ParallelToolRun::finished, [&finished] { finished = true; });
        parallel.start();
        ASSERT_TRUE(finishes(finished));
        EXPECT_TRUE(parallel.started(0));
        EXPECT_EQ(parallel.outcomes()[0].output, QByteArray("a"));
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run);
            EXPECT_FALSE(parallel.started(run));
            EXPECT_EQ(parallel.outcomes()[run].startError, c.reason);
        }
    }

    // None can start: each list keeps the reason, and the end is still told.
    QFile::remove(tool);
    ParallelToolRun parallel(runner, "exiftool", {{"a"}, {"b"}}, 2);
    bool finished = false;
    // Connected before start, so the flag is set whether the signal comes during that call or
    // later from the event loop.
    QObject::connect(&parallel, &ParallelToolRun::finished, [&finished] { finished = true; });
    parallel.start();
    ASSERT_TRUE(finishes(finished));
    for (const int run : {0, 1}) {
        EXPECT_FALSE(parallel.started(run));
        EXPECT_EQ(parallel.outcomes()[run].startError, "Executable not found: \"" + tool + "\"");
    }
}

TEST_F(ParallelRunTest, CancelStopsTheRunningRunsAndStartsNoMore) {
    writeFakeTool(toolDir(), "exiftool", "printf '%s' \"$1\"\nexec cat\n");
    ParallelToolRun parallel(runner, "exiftool", {{"a"}, {"b"}, {"c"}, {"d"}}, 2);
    std::vector<QByteArray> output(4);
    bool finished = false;
    QObject::connect(&parallel, &ParallelToolRun::runOutput,
                     [&output](int run, const QByteArray& chunk) { output[run] += chunk; });
    QObject::connect(&parallel, &ParallelToolRun::finished, [&finished] { finished = true; });
    parallel.start();
    // Output from both runs shows that they are past their start. The fakes then wait in cat, so
    // neither can end and make room for c before the cancel.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !output[0].isEmpty() && !output[1].isEmpty(); },
                                       10000));
    parallel.cancel();
    EXPECT_TRUE(parallel.cancelRequested());
    ASSERT_TRUE(finishes(finished, 5000));
    for (const int run : {0, 1}) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(parallel.started(run));
        EXPECT_TRUE(parallel.outcomes()[run].cancelled);
    }
    for (const int run : {2, 3}) {
        SCOPED_TRACE(run);
        EXPECT_FALSE(parallel.started(run));
        // A list that was never tried has no start error. That tells it apart from one whose start
        // failed, although started is false for both.
        EXPECT_TRUE(parallel.outcomes()[run].startError.isEmpty());
    }
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), 2);
    EXPECT_FALSE(runner.busy());
}

TEST(ToolDirectory, IsTheStartPathUpToItsLastSeparator) {
    struct Case {
        QString startPath;
        QString directory;
    };
    // Slash and backslash both count as separators on each platform, and the later one decides:
    // \"/dir/odd\\Lentara\" is cut after the backslash. Without a separator the directory is
    // empty, which leaves the tool as a bare name to be looked up in the current folder and then
    // in PATH.
    const std::vector<Case> cases = {
        {"/Applications/Lentara.app/Contents/MacOS/Lentara",
         "/Applications/Lentara.app/Contents/MacOS/"},
        {"./Lentara", "./"},
        {"build/stage/Lentara", "build/stage/"},
        {"Lentara", ""},
        {"", ""},
        {"/", "/"},
        {"C:\\Programmi\\Lentara.exe", "C:\\Programmi\\"},
        {"/odd\\name/Lentara", "/odd\\name/"},
        {"/dir/odd\\Lentara", "/dir/odd\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolDirectoryFromStartPath(c.startPath), c.directory)
            << c.startPath.toStdString();
        // The separator stays part of the directory, because toolPath joins the two parts without
        // adding one.
        EXPECT_EQ(ToolRunner(toolDirectoryFromStartPath(c.startPath)).toolPath("dcraw"),
                  c.directory + "dcraw");
    }
}

}  // namespace
