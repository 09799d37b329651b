#include <csignal>

#include <pthread.h>
#include <signal.h>

#include <QByteArray>

#include <gtest/gtest.h>

#include "jobwait.h"
#include "support/qstringprint.h"
#include "tools/toolrunner.h"

namespace {

// The one place the runner is used: starts the fake tool from its build folder, returns its output.
QByteArray outputOfReportingTool() {
    ToolRunner tools(QStringLiteral(LENTARA_SIGMASK_TOOL_DIR "/"));
    const ToolOutcome outcome = jobwait::run(tools, QStringLiteral("sigmaskreport"), {});
    EXPECT_FALSE(outcome.crashed);
    EXPECT_EQ(outcome.exitCode, 0);
    return outcome.output;
}

// Blocks the given signals in this thread for as long as it lives, as a program started from a
// script's background job or a terminal's job control may find them.
class SignalsBlocked {
  public:
    explicit SignalsBlocked(std::initializer_list<int> numbers) {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int number : numbers) sigaddset(&blocked, number);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &old_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t old_{};
};

bool blockedHere(int number) {
    sigset_t current;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, number) == 1;
}

}  // namespace

// A tool that inherited blocked signals could not be interrupted from the stop dialog: it starts
// with none blocked, whatever the thread that starts it blocks.
TEST(ToolSignalMask, ToolStartsWithNoSignalBlocked) {
    const SignalsBlocked blocked{SIGINT, SIGTERM};
    ASSERT_TRUE(blockedHere(SIGINT));
    ASSERT_TRUE(blockedHere(SIGTERM));

    const QByteArray line = outputOfReportingTool().trimmed();
    ASSERT_TRUE(line.startsWith("SigBlk:")) << line.toStdString();
    bool ok = false;
    const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << line.toStdString();
    EXPECT_EQ(mask, 0u) << line.toStdString();
}
