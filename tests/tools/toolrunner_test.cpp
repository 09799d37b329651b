#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tools/toolrunner.h"

using testsupport::readFile;
using testsupport::recordedArguments;
using testsupport::recordedRuns;
using testsupport::writeFakeTool;
using testsupport::writeFile;

namespace {

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

using testsupport::failureOf;

// Bytes of every value, in an order that a lost, doubled or swapped chunk would disturb.
QByteArray patternBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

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
        rlimit limit = old_;
        limit.rlim_cur = current;
        ::setrlimit(resource_, &limit);
    }
    ~ScopedLimit() { ::setrlimit(resource_, &old_); }

  private:
    int resource_;
    rlimit old_{};
};

// Every case runs both ways of waiting: blocked in the system, and in an event loop.
class ToolRunnerTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(QDir().mkpath(toolDir()));
    }

    QString toolDir() const { return sandbox.path() + "/tools"; }
    QString sandboxFile(const QString& name) const { return sandbox.path() + "/" + name; }
    ToolRunner runner() const {
        ToolRunner result(toolDir() + "/");
        result.setEventsWhileWaiting(GetParam());
        return result;
    }
    // A fake tool that writes the given bytes to its standard output.
    void writeCatTool(const QString& name, const QByteArray& bytes, const QByteArray& after = {}) {
        writeFile(toolDir() + "/" + name + ".data", bytes);
        writeFakeTool(toolDir(), name, "cat \"$0.data\"\n" + after);
    }

    QTemporaryDir sandbox;
};

INSTANTIATE_TEST_SUITE_P(Waiting, ToolRunnerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InEventLoop" : "Blocking"; });

TEST_P(ToolRunnerTest, EveryArgumentArrivesAsOneUnchangedArgument) {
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
        runner().waitingRun("exiftool", arguments);
        EXPECT_EQ(recordedArguments(toolDir(), "exiftool"), arguments);
        for (const bool withErrors : {false, true}) {
            runner().captureRun("exiftool", arguments, sandboxFile("capture"), withErrors);
            EXPECT_EQ(recordedArguments(toolDir(), "exiftool"), arguments);
        }
    }
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), int(cases.size()) * 3);
}

TEST_P(ToolRunnerTest, OutputArrivesCompleteAndInOrder) {
    for (const qsizetype size : {0, 1, 511, 512, 513, 70000, 1 << 20}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = patternBytes(size);
        writeCatTool("dcraw", bytes);
        for (const bool withErrors : {false, true}) {
            writeFile(sandboxFile("capture"), "left from an earlier run");
            runner().captureRun("dcraw", {"-c", "-e", "x.NEF"}, sandboxFile("capture"), withErrors);
            EXPECT_TRUE(readFile(sandboxFile("capture")) == bytes);
        }
        const ToolOutcome outcome = runner().waitingRun("dcraw", {});
        EXPECT_TRUE(outcome.output == bytes);
        EXPECT_EQ(outcome.outputBytes, size);
    }
}

TEST_P(ToolRunnerTest, BytesWrittenJustBeforeTheEndAreKept) {
    const QByteArray bytes = patternBytes(200000);
    for (const int exitCode : {0, 1, 3, 255}) {
        SCOPED_TRACE(exitCode);
        writeCatTool("exiftool", bytes, "printf LAST\nexit " + QByteArray::number(exitCode) + "\n");
        runner().captureRun("exiftool", {}, sandboxFile("capture"), false);
        EXPECT_TRUE(readFile(sandboxFile("capture")) == bytes + "LAST");
        const ToolOutcome outcome = runner().waitingRun("exiftool", {});
        EXPECT_TRUE(outcome.output == bytes + "LAST");
        EXPECT_EQ(outcome.exitCode, exitCode);
        EXPECT_FALSE(outcome.crashed);
        EXPECT_FALSE(outcome.cancelled);
    }
}

TEST_P(ToolRunnerTest, ErrorStreamIsCapturedOnlyWhenAsked) {
    writeFakeTool(toolDir(), "exiftool",
                  "printf 'out 1\\n'\nprintf 'err 1\\n' >&2\nprintf 'out 2\\n'\n"
                  "printf 'err 2\\n' >&2\n");
    runner().captureRun("exiftool", {}, sandboxFile("plain"), false);
    runner().captureRun("exiftool", {}, sandboxFile("errors"), true);
    EXPECT_EQ(readFile(sandboxFile("plain")), QByteArray("out 1\nout 2\n"));
    EXPECT_EQ(readFile(sandboxFile("errors")), QByteArray("out 1\nerr 1\nout 2\nerr 2\n"));
    EXPECT_EQ(runner().waitingRun("exiftool", {}).output,
              QByteArray("out 1\nerr 1\nout 2\nerr 2\n"));
}

TEST_P(ToolRunnerTest, ChannelsNobodyReadsNeverStallTheTool) {
    const QByteArray bytes = patternBytes(ToolRunner::kOutputKept + 3 * 1024 * 1024);
    const QString data = sandboxFile("big.data");
    writeFile(data, bytes);
    const QByteArray catToErrors = "cat '" + data.toUtf8() + "' >&2\n";
    // The separate error stream of a plain capture is never read.
    writeFakeTool(toolDir(), "dcraw", catToErrors + "printf preview\n");
    runner().captureRun("dcraw", {}, sandboxFile("capture"), false);
    EXPECT_EQ(readFile(sandboxFile("capture")), QByteArray("preview"));

    // A waiting run keeps the head of the output in memory and counts the rest.
    writeFakeTool(toolDir(), "exiftool", catToErrors + "exit 1\n");
    const ToolOutcome outcome = runner().waitingRun("exiftool", {});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.outputBytes, bytes.size());
    EXPECT_TRUE(outcome.output == bytes.left(ToolRunner::kOutputKept));
}

TEST_P(ToolRunnerTest, ToolInheritsEnvironmentFolderAndAnOpenStandardInput) {
    const ScopedEnv probe("LENTARA_RUNNER_PROBE", "inherited value");
    writeFakeTool(toolDir(), "exiftool",
                  "printf '%s|%s|' \"$LENTARA_RUNNER_PROBE\" \"$(pwd -P)\"\n"
                  "if [ -p /dev/stdin ]; then printf pipe; else printf other; fi\n");
    const QByteArray expected =
        "inherited value|" + QDir::current().canonicalPath().toUtf8() + "|pipe";
    EXPECT_EQ(runner().waitingRun("exiftool", {}).output, expected);
    runner().captureRun("exiftool", {}, sandboxFile("capture"), false);
    EXPECT_EQ(readFile(sandboxFile("capture")), expected);
}

TEST_P(ToolRunnerTest, ToolKilledBySignalIsReportedAsCrashed) {
    writeFakeTool(toolDir(), "exiftool", "printf before\nkill -KILL $$\nprintf after\n");
    const ToolOutcome outcome = runner().waitingRun("exiftool", {});
    EXPECT_TRUE(outcome.crashed);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.output, QByteArray("before"));
}

TEST_P(ToolRunnerTest, MissingToolIsNamedAndNothingStarts) {
    const QString toolPath = toolDir() + "/exiftool";
    const QString expected = "Executable not found: \"" + toolPath + "\"";
    const ToolRunner tools = runner();
    EXPECT_EQ(tools.toolPath("exiftool"), toolPath);
    EXPECT_EQ(failureOf([&] { tools.resolve("exiftool"); }), expected);
    EXPECT_EQ(failureOf([&] { tools.waitingRun("exiftool", {"-ver"}); }), expected);
    // The capture file is emptied first, as before any start.
    writeFile(sandboxFile("capture"), "left from an earlier run");
    EXPECT_EQ(failureOf([&] { tools.captureRun("exiftool", {}, sandboxFile("capture"), true); }),
              expected);
    EXPECT_TRUE(QFileInfo::exists(sandboxFile("capture")));
    EXPECT_TRUE(readFile(sandboxFile("capture")).isEmpty());
}

TEST_P(ToolRunnerTest, ToolThatCannotBeStartedIsReportedWithTheReason) {
    struct Case {
        const char* name;
        QByteArray content;
        QFile::Permissions permissions;
        int reason;
    };
    const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner;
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
        EXPECT_EQ(failureOf([&] { runner().waitingRun("dcraw", {}); }), expected);
        writeFile(sandboxFile("capture"), "left from an earlier run");
        EXPECT_EQ(
            failureOf([&] { runner().captureRun("dcraw", {"-c"}, sandboxFile("capture"), false); }),
            expected);
        EXPECT_TRUE(readFile(sandboxFile("capture")).isEmpty());
    }
}

TEST_P(ToolRunnerTest, CaptureFileThatCannotBeCreatedStopsTheRunBeforeTheTool) {
    writeFakeTool(toolDir(), "exiftool");
    writeFile(sandboxFile("plainfile"), "a file, not a folder");
    struct Case {
        const char* name;
        QString capture;
        int reason;
    };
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
        EXPECT_EQ(failureOf([&] { runner().captureRun("exiftool", {}, c.capture, true); }),
                  expected);
    }
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), 0);
}

TEST_P(ToolRunnerTest, CaptureNeverWritesThroughSomethingPlantedAtItsName) {
    writeFakeTool(toolDir(), "dcraw", "printf overwritten\n");
    const QString capture = sandboxFile("thumbLentara.jpg");
    const QString victim = sandboxFile("victim");
    struct Case {
        const char* name;
        std::function<void()> plant;
        int reason;
    };
    std::vector<Case> cases = {
        {"link to a file", [&] { QFile::link(victim, capture); }, ELOOP},
        {"dangling link", [&] { QFile::link(sandboxFile("not-there"), capture); }, ELOOP},
        {"FIFO", [&] { ::mkfifo(QFile::encodeName(capture).constData(), 0600); }, ENXIO},
        {"folder", [&] { QDir().mkpath(capture); }, EISDIR},
        {"hard link to a file",
         [&] {
             ASSERT_EQ(::link(QFile::encodeName(victim).constData(),
                              QFile::encodeName(capture).constData()),
                       0);
         },
         EPERM},
    };
    if (::geteuid() == 0) {  // only the superuser can hand a file to another user
        cases.push_back({"file of another user",
                         [&] {
                             writeFile(capture, "their data");
                             ASSERT_EQ(
                                 ::chown(QFile::encodeName(capture).constData(), 65534, 65534), 0);
                         },
                         EPERM});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(victim, "their data");
        c.plant();
        const QString expected = "Unable to open file \"" + capture + "\": " + systemText(c.reason);
        EXPECT_EQ(failureOf([&] { runner().captureRun("dcraw", {}, capture, false); }), expected);
        EXPECT_EQ(readFile(victim), QByteArray("their data"));
        EXPECT_FALSE(QFileInfo::exists(sandboxFile("not-there")));
        if (QFileInfo(capture).isFile() && !QFileInfo(capture).isSymLink()) {
            EXPECT_EQ(readFile(capture), QByteArray("their data"));
        }
        QFile::remove(capture);
        QDir().rmdir(capture);
    }
    EXPECT_EQ(recordedRuns(toolDir(), "dcraw"), 0);
}

TEST_P(ToolRunnerTest, CaptureFileIsCreatedForReadingAndWritingByEveryone) {
    writeFakeTool(toolDir(), "exiftool", "printf x\n");
    const mode_t oldMask = ::umask(022);
    runner().captureRun("exiftool", {}, sandboxFile("capture"), false);
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sandboxFile("capture")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0666 & ~022));
}

TEST_P(ToolRunnerTest, CaptureThatCannotBeWrittenIsReported) {
    const QByteArray bytes = patternBytes(64 * 1024);
    writeCatTool("exiftool", bytes);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QString failure;
    {
        const ScopedLimit fileSize(RLIMIT_FSIZE, 4096);
        failure =
            failureOf([&] { runner().captureRun("exiftool", {}, sandboxFile("capture"), false); });
    }
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failure,
              "Impossibile scrivere \"" + sandboxFile("capture") + "\": " + systemText(EFBIG));
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), 1);  // the tool still ran to its end
}

TEST_P(ToolRunnerTest, ChannelsThatCannotBeMadeAreReported) {
    writeFakeTool(toolDir(), "exiftool");
    // The undefined-behaviour sanitizer opens a pipe the first time it checks a call on a class:
    // one failing run while descriptors are still free lets it meet every class of the run.
    failureOf([&] { runner().waitingRun("no-such-tool", {}); });
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    QString failure;
    {
        const ScopedLimit files(RLIMIT_NOFILE, rlim_t(lowestFree));
        failure = failureOf([&] { runner().waitingRun("exiftool", {}); });
    }
    EXPECT_EQ(failure, QStringLiteral("Failed to create pipes"));
    EXPECT_EQ(recordedRuns(toolDir(), "exiftool"), 0);
}

TEST_P(ToolRunnerTest, SearchesPathOnlyWhenTheToolPathHoldsNoFile) {
    const QString p1 = sandboxFile("p1"), p2 = sandboxFile("p2");
    const QString tool = QStringLiteral("lentara-probe-tool");
    struct Case {
        const char* name;
        QString toolDirectory;
        QByteArray path;
        QStringList toolsAt;  // where a copy of the tool is placed
        QString expected;     // empty: not found
    };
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
        QDir(p1).removeRecursively();
        QDir(p2).removeRecursively();
        QFile::remove(toolDir() + "/" + tool);
        for (const QString& at : c.toolsAt) {
            if (at.endsWith('/')) {
                QDir().mkpath(at);
                continue;
            }
            QDir().mkpath(QFileInfo(at).path());
            writeFakeTool(QFileInfo(at).path(), tool, "printf found\n");
        }
        const ScopedEnv path("PATH", c.path);
        ToolRunner tools(c.toolDirectory);
        tools.setEventsWhileWaiting(GetParam());
        if (c.expected.isEmpty()) {
            EXPECT_EQ(failureOf([&] { tools.waitingRun(tool, {}); }),
                      "Executable not found: \"" + c.toolDirectory + tool + "\"");
            continue;
        }
        EXPECT_EQ(tools.resolve(tool), c.expected);
        EXPECT_EQ(tools.waitingRun(tool, {}).output, QByteArray("found"));
        EXPECT_EQ(recordedRuns(QFileInfo(c.expected).path(), tool), 1);
    }
}

TEST_P(ToolRunnerTest, BareToolInTheCurrentFolderIsStartedFromThere) {
    const QString tool = QStringLiteral("lentara-probe-tool");
    writeFakeTool(sandbox.path(), tool, "printf here\n");
    QDir().mkpath(sandboxFile("p1"));
    writeFakeTool(sandboxFile("p1"), tool, "printf path\n");
    const ScopedEnv path("PATH", sandboxFile("p1").toUtf8());
    const ScopedCurrentDir current(sandbox.path());
    ToolRunner tools(QString{});
    tools.setEventsWhileWaiting(GetParam());
    EXPECT_EQ(tools.resolve(tool), tool);
    EXPECT_EQ(tools.waitingRun(tool, {}).output, QByteArray("here"));
    EXPECT_EQ(recordedRuns(sandboxFile("p1"), tool), 0);
}

// Cancelling needs a slot to run while the tool runs, so it is tried with the event loop only.
class ToolRunnerCancelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        // Reads its standard input, which stays open and empty: the tool never ends by itself.
        writeFakeTool(sandbox.path(), "exiftool", "printf started\nexec cat\n");
        tools.setEventsWhileWaiting(true);
    }
    void cancelOnceWaiting() {
        QTimer::singleShot(0, [this] { tools.cancel(); });
    }

    QTemporaryDir sandbox;
    ToolRunner tools{sandbox.path() + "/"};
};

TEST_F(ToolRunnerCancelTest, CancelledWaitingRunReturnsMarkedAsCancelled) {
    cancelOnceWaiting();
    const ToolOutcome outcome = tools.waitingRun("exiftool", {});
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.crashed);

    // A cancel with nothing running is no request for the next run.
    tools.cancel();
    writeFakeTool(sandbox.path(), "exiftool", "printf done\n");
    const ToolOutcome next = tools.waitingRun("exiftool", {});
    EXPECT_FALSE(next.cancelled);
    EXPECT_EQ(next.output, QByteArray("done"));
}

TEST_F(ToolRunnerCancelTest, CancelledCaptureRunFails) {
    cancelOnceWaiting();
    const QString failure =
        failureOf([&] { tools.captureRun("exiftool", {}, sandbox.path() + "/capture", true); });
    EXPECT_TRUE(failure.startsWith("Operazione interrotta: \"" + tools.toolPath("exiftool") + "\""))
        << failure.toStdString();
}

// Sets SIGINT's disposition and blocks it in this thread, as a script's background job starts
// its children, for as long as it lives.
class InterruptHeldBack {
  public:
    InterruptHeldBack() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &oldAction_);
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &interrupt, &oldMask_);
    }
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
// is killed. Each fake records the interrupt, then ends cleanly or carries on.
TEST_F(ToolRunnerCancelTest, InterruptFirstKillOnlyAfterTheGraceTime) {
    struct Case {
        const char* name;
        QByteArray onInterrupt;
        bool interruptHeldBackInTheProgram;
        int graceMs;
        bool killed;
    };
    const std::vector<Case> cases = {
        {"ends at the interrupt", "exit 0", false, ToolRunner::kInterruptGraceMs, false},
        {"ends at the interrupt though the program ignores and blocks it", "exit 0", true,
         ToolRunner::kInterruptGraceMs, false},
        {"carries on after the interrupt", ":", false, 300, true},
    };
    const QString tool = sandbox.path() + "/exiftool";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tool + ".signals");
        QFile::remove(tool + ".ready");
        writeFakeTool(sandbox.path(), "exiftool",
                      "trap 'printf INT >> \"$0.signals\"; " + c.onInterrupt +
                          "' INT\n: > \"$0.ready\"\nwhile :; do sleep 0.02; done\n");
        tools.setInterruptGrace(c.graceMs);
        // The interrupt is sent once the tool has set its trap.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!QFileInfo::exists(tool + ".ready")) return;
            poll.stop();
            tools.cancel();
        });
        poll.start(5);
        QElapsedTimer clock;
        ToolOutcome outcome;
        {
            std::optional<InterruptHeldBack> heldBack;
            if (c.interruptHeldBackInTheProgram) heldBack.emplace();
            clock.start();
            outcome = tools.waitingRun("exiftool", {});
        }
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_EQ(readFile(tool + ".signals"), QByteArray("INT"));
        EXPECT_EQ(outcome.crashed, c.killed);
        if (c.killed) {
            EXPECT_GE(clock.elapsed(), c.graceMs);
        } else {
            EXPECT_EQ(outcome.exitCode, 0);
        }
    }
}

TEST(ToolDirectory, IsTheStartPathUpToItsLastSeparator) {
    struct Case {
        QString startPath;
        QString directory;
    };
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
        EXPECT_EQ(ToolRunner(toolDirectoryFromStartPath(c.startPath)).toolPath("dcraw"),
                  c.directory + "dcraw");
    }
}

}  // namespace
