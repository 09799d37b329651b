// A lens picked from lensfun's names and written by an update run, with the real lensfun database
// and the real exiftool, on photos made here by a camera lensfun knows: the photo is found again
// the way a raw developer finds its lens, from its own camera and lens name. Then its undo.

#include <memory>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lensfun.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "catalogue/lenscatalogue.h"
#include "catalogue/lensdatasource.h"
#include "catalogue/lenseditor.h"
#include "catalogue/lensfundatabase.h"
#include "catalogue/lensrecognition.h"
#include "catalogue/lenssuggestions.h"
#include "metadata/finishedrun.h"
#include "metadata/undorun.h"
#include "metadata/updaterequest.h"
#include "metadata/updaterun.h"
#include "photos/photolist.h"
#include "photos/picturefixture.h"
#include "support/exiftoollisting.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

namespace {

// Looks a photo's lens up in lensfun's database of its own, as a raw developer does: the camera
// by the photo's Make and Model, then the lens by its LensModel (and LensMake when given), every
// word required.
class RawDeveloper {
  public:
    RawDeveloper() : db_(lf_db_new()) {
#if defined(__SANITIZE_ADDRESS__)
        const __lsan::ScopedDisabler lensfunsOwnLeak;  // as LensfunDatabase says
#endif
        lf_db_load(db_);
    }
    ~RawDeveloper() { lf_db_destroy(db_); }
    RawDeveloper(const RawDeveloper&) = delete;
    RawDeveloper& operator=(const RawDeveloper&) = delete;

    // "<maker> | <name>" of the best match; empty when the camera or the lens is not found.
    QString lensOf(const QString& make, const QString& model, const QString& lensMaker,
                   const QString& lensModel) const {
        const lfCamera** cameras =
            lf_db_find_cameras(db_, make.toUtf8().constData(), model.toUtf8().constData());
        if (!cameras) return {};
        const QByteArray maker = lensMaker.toUtf8();
        const lfLens** lenses =
            lf_db_find_lenses_hd(db_, cameras[0], lensMaker.isEmpty() ? nullptr : maker.constData(),
                                 lensModel.toUtf8().constData(), 0);
        QString found;
        if (lenses && lenses[0])
            found =
                QString::fromUtf8(lenses[0]->Maker) + " | " + QString::fromUtf8(lenses[0]->Model);
        lf_free(lenses);
        lf_free(cameras);
        return found;
    }

  private:
    lfDatabase* db_;
};

const QString kMake = "SONY";
const QString kModel = "ILCE-7M3";

// What exiftool reads of the lens and camera tags; a missing tag reads as no entry.
QJsonObject lensTags(const QString& path) {
    const QByteArray output =
        exiftoollisting::run({"-j", "-n", "-Make", "-Model", "-LensModel", "-LensMake",
                              "-FocalLength", "-MaxApertureValue", path});
    const QJsonArray files = QJsonDocument::fromJson(output).array();
    EXPECT_EQ(files.size(), 1) << output.toStdString();
    return files.isEmpty() ? QJsonObject() : files[0].toObject();
}

// The lens editor's parts over a catalogue of their own, wired as the window wires them, a
// photo taken with a Sony A7 III in a folder, and the update run and its undo over it.
struct LensfunUpdate : testing::Test {
    QTemporaryDir toolDir;
    QTemporaryDir photoDir;
    QTemporaryDir noDatabase;
    std::unique_ptr<LensfunDatabase> lenses;
    std::unique_ptr<CsvDataset> list = lenscatalogue::makeList();
    LensDataSource source{*list};
    LensEditor editor{*list, source.selector()};
    std::unique_ptr<LensSuggestions> suggestions;
    std::unique_ptr<LensRecognition> recognition;
    ToolRunner runner{testsupport::stageDir() + "/"};
    PhotoList photos;

    void SetUp() override {
        ASSERT_TRUE(toolDir.isValid() && photoDir.isValid() && noDatabase.isValid());
        testsupport::writeCatalogue(toolDir.path() + "/", {});
        lenscatalogue::loadAtStart(*list, toolDir.path() + "/");
    }
    void useDatabase(bool real) {
        lenses = real ? std::make_unique<LensfunDatabase>()
                      : std::make_unique<LensfunDatabase>(noDatabase.path());
        suggestions = std::make_unique<LensSuggestions>(*lenses, source);
        recognition = std::make_unique<LensRecognition>(*list, *lenses);
        ASSERT_TRUE(testsupport::waitUntil([&] { return lenses->isReady(); }));
        ASSERT_EQ(lenses->found(), real);
    }
    // A JPEG the camera made, with the tags given besides its Make and Model.
    QString photo(const QString& name, const QStringList& tags = {}) {
        const QString path = photoDir.filePath(name);
        testsupport::writeFile(path, picturefixture::jpegBytes(picturefixture::seededPicture(5)));
        exiftoollisting::run(
            QStringList{"-overwrite_original", "-Make=" + kMake, "-Model=" + kModel} + tags +
            QStringList{path});
        photos.add(name);
        photos.setChecked(photos.count() - 1, true);
        return path;
    }
    // "Nuovo Obiettivo", the description typed, the suggestion at `row` chosen when given,
    // "Conferma". The rows offered are returned, shown as the popup shows them.
    QStringList addLens(const QString& typed, std::optional<int> row) {
        editor.newLens();
        source.entryOf(lenscatalogue::Lens).edited(typed);
        suggestions->typed(typed);
        QStringList shown;
        for (int i = 0; i < suggestions->rowCount(); ++i)
            shown << suggestions->data(suggestions->index(i)).toString();
        if (row) suggestions->choose(*row);
        EXPECT_EQ(editor.confirm().message, LensEditor::inserted);
        return shown;
    }
    // "Aggiorna Metadati" on the ticked photos with the lens selected, keeping the undo's
    // snapshot, as the window builds and starts it.
    UpdateResult update() {
        const Record* lens = source.selector().selectedRecord();
        EXPECT_NE(lens, nullptr);
        if (!lens) return {};
        const UpdateRequest request =
            updateRequest(*list, *lens, *lenses, {}, photoDir.path(), photos);
        UpdateRun run(runner);
        run.setSnapshotFile(snapshotFile());
        return finishedrun::after(run, [&] {
            run.confirmAndStart(request, [](const QString&, const QString&) { return true; });
        });
    }
    void undo() {
        UndoRun run(runner, snapshotFile());
        bool finished = false;
        QObject::connect(&run, &UndoRun::finished, [&finished] { finished = true; });
        run.confirmAndStart([](const QString&, const QString&) { return true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished; }, finishedrun::kDeadlineMs));
        EXPECT_EQ(run.result().kind, UndoResult::Kind::Finished)
            << run.result().message.toStdString();
    }
    QString snapshotFile() const { return toolDir.filePath("Lentara_undo.json"); }
};

TEST_F(LensfunUpdate, ASuggestedLensIsFoundAgainFromThePhotoAsARawDeveloperFindsIt) {
    useDatabase(true);
    const QString path = photo("DSC00001.jpg");
    const QStringList offered = addLens("helios 44", 0);
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered[0], QString::fromUtf8("KMZ \u2014 Helios-44 58mm 1:2"));
    EXPECT_EQ(recognition->caption(), "lensfun: KMZ Helios-44 58mm 1:2");

    const UpdateResult result = update();
    EXPECT_EQ(result.kind, UpdateResult::Kind::Finished);
    EXPECT_TRUE(result.allWritten()) << result.message.toStdString();

    const QJsonObject tags = lensTags(path);
    EXPECT_EQ(tags["LensModel"].toString(), "Helios-44 58mm 1:2");
    EXPECT_EQ(tags["LensMake"].toString(), "KMZ");
    EXPECT_NEAR(tags["FocalLength"].toDouble(), 58.0, 1e-6);
    EXPECT_NEAR(tags["MaxApertureValue"].toDouble(), 2.0, 1e-3);

    const RawDeveloper developer;
    const QString make = tags["Make"].toString();
    const QString model = tags["Model"].toString();
    const QString lensModel = tags["LensModel"].toString();
    EXPECT_EQ(developer.lensOf(make, model, {}, lensModel), "KMZ | Helios-44 58mm 1:2");
    EXPECT_EQ(developer.lensOf(make, model, tags["LensMake"].toString(), lensModel),
              "KMZ | Helios-44 58mm 1:2");
    // What a user would have typed is not found by the same lookup.
    EXPECT_EQ(developer.lensOf(make, model, {}, "Helios 44 58mm f/2"), "");

    // The undo takes LensMake away with the rest, as the photo had none.
    undo();
    const QJsonObject undone = lensTags(path);
    EXPECT_FALSE(undone.contains("LensMake"));
    EXPECT_FALSE(undone.contains("LensModel"));
    EXPECT_EQ(undone["Model"].toString(), kModel);
}

TEST_F(LensfunUpdate, ADescriptionLensfunDoesNotKnowWritesNoLensMake) {
    useDatabase(true);
    // A maker left by an earlier lens would name the wrong one beside the new name.
    const QString path = photo("DSC00002.jpg", {"-LensMake=Zenit", "-LensModel=Vecchio"});
    addLens("Obiettivo di casa 50mm", std::nullopt);
    EXPECT_EQ(recognition->caption(), LensRecognition::notRecognised);

    const UpdateResult result = update();
    EXPECT_TRUE(result.allWritten()) << result.message.toStdString();
    const QJsonObject tags = lensTags(path);
    EXPECT_EQ(tags["LensModel"].toString(), "Obiettivo di casa 50mm");
    EXPECT_FALSE(tags.contains("LensMake")) << tags["LensMake"].toString().toStdString();
    EXPECT_EQ(RawDeveloper().lensOf(kMake, kModel, {}, tags["LensModel"].toString()), "");

    undo();
    const QJsonObject undone = lensTags(path);
    EXPECT_EQ(undone["LensMake"].toString(), "Zenit");
    EXPECT_EQ(undone["LensModel"].toString(), "Vecchio");
}

TEST_F(LensfunUpdate, WithoutTheDatabaseNothingIsOfferedAndTheUpdateStillWrites) {
    useDatabase(false);
    const QString path = photo("DSC00003.jpg");
    EXPECT_TRUE(addLens("Helios-44 58mm 1:2", std::nullopt).isEmpty());
    EXPECT_EQ(recognition->caption(), LensRecognition::noDatabase);

    const UpdateResult result = update();
    EXPECT_TRUE(result.allWritten()) << result.message.toStdString();
    const QJsonObject tags = lensTags(path);
    EXPECT_EQ(tags["LensModel"].toString(), "Helios-44 58mm 1:2");
    EXPECT_FALSE(tags.contains("LensMake"));
}

}  // namespace
