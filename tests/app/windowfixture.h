#pragma once

#include <memory>
#include <optional>
#include <set>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/tform1.h"
#include "catalogue/lensfundatabase.h"
#include "fakedialogs.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

// The window of every window test: a tool directory, a photo folder and a folder for the capture
// files of its own (TEMP points there while it lives), scripted dialogs, and what a test does to
// the photo list as a user would.
struct WindowFixture : testing::Test {
    QTemporaryDir toolDir;
    QTemporaryDir photoDir;
    QTemporaryDir tempDir;
    FakeDialogs dialogs;
    int ended = 0;  // how often Abort ended the program
    // lensfun's own database when set before the window starts; else none (an empty folder).
    bool realLensfun = false;
    QTemporaryDir noLensfun;
    std::unique_ptr<ToolRunner> runner;
    std::unique_ptr<LensfunDatabase> lenses;
    std::unique_ptr<TForm1> form;

    void SetUp() override {
        ASSERT_TRUE(toolDir.isValid() && photoDir.isValid() && tempDir.isValid() &&
                    noLensfun.isValid());
        qputenv("TEMP", QFile::encodeName(tempDir.path()));
    }
    void TearDown() override {
        form.reset();
        lenses.reset();
        runner.reset();
        if (hadTemp_)
            qputenv("TEMP", oldTemp_);
        else
            qunsetenv("TEMP");
    }

    // The window on this tool directory, its tools taken from `tools` (a folder ending in "/").
    void startWindow(const QString& tools) {
        runner = std::make_unique<ToolRunner>(tools, tempDir.path() + "/");
        lenses = realLensfun ? std::make_unique<LensfunDatabase>()
                             : std::make_unique<LensfunDatabase>(noLensfun.path());
        form = std::make_unique<TForm1>(dialogs, toolDir.path() + "/", *runner, *lenses,
                                        [this] { ++ended; });
    }
    void startWithFakes() { startWindow(toolDir.path() + "/"); }
    void startWithRealTools() { startWindow(testsupport::stageDir() + "/"); }
    // Shown and active, so that keys, clicks and the focus behave as for a user.
    void showActive() {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    QAbstractItemModel* photos() const { return form->clb1->model(); }
    QStringList photoNames() const { return testsupport::rowTexts(*photos()); }
    std::set<int> ticked() const { return testsupport::checkedRows(*photos()); }
    bool ticked(int row) const { return ticked().count(row) > 0; }
    // What a click on a photo's tick box does.
    void tick(int row, bool on = true) {
        photos()->setData(photos()->index(row, 0), on ? Qt::Checked : Qt::Unchecked,
                          Qt::CheckStateRole);
    }
    void select(int row) {
        form->clb1->selectionModel()->select(photos()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect);
    }
    // "Seleziona Cartella" answered with a folder (the photo folder by default), or cancelled.
    void chooseFolder(const std::optional<QString>& folder) {
        dialogs.files = {folder};
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    }
    void chooseFolder() { chooseFolder(photoDir.path()); }
    // The selected photo's picture and readout, which come beside the window, are shown.
    void waitForPreview() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->previewBusy(); }, 60000))
            << "the preview did not end";
    }
    // "Aggiorna Metadati" clicked, and the run over: its closing message shown.
    void runUpdate() {
        QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->updateRunning(); }, 60000))
            << "the update run did not end";
    }

  private:
    QByteArray oldTemp_ = qgetenv("TEMP");
    bool hadTemp_ = qEnvironmentVariableIsSet("TEMP");
};
