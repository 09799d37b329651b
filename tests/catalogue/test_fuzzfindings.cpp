// Inputs the fuzz targets (tests/fuzz/) found to break a promise, each kept as a case here.

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/jsonreader.h"
#include "catalogue/jsonwriter.h"
#include "catalogue/lenscatalogue.h"
#include "catalogue/lenslist.h"
#include "support/testsupport.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class FuzzFindings : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    std::unique_ptr<CsvDataset> catalogue(const QByteArray& text) {
        writeFile(path("list.csv"), text);
        auto list = lenscatalogue::makeList();
        list->loadFromCsvFile(path("list.csv"));
        return list;
    }

    QTemporaryDir dir_;
};

// A number kept from an existing lens list went "-0" after one export and "0" after the next, so
// exporting the same catalogue twice changed the file.
TEST_F(FuzzFindings, KeptNumbersSurviveRepeatedExportsUnchanged) {
    struct Row {
        const char* kept;
        const char* text;  // as the import takes it
    };
    const Row rows[] = {
        {"-0.0", "0"},
        {"-0e3", "0"},
        {"-.0", "0"},
        {"0.0", "0"},
        {"-0", "0"},
        {"2.80", "2.8"},
        {"1e21", "1000000000000000000000"},
        {"-1.5e-3", "-0.0015"},
    };
    auto list =
        catalogue("Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\nWide 28,3.5,2.8,28,42,\n");
    for (const Row& row : rows) {
        const QString file = path("kept.obi");
        writeFile(file, QByteArray("{ \"kept\" : ") + row.kept + " }");
        LensList::exportCatalogue(*list, file);
        const QByteArray first = readFile(file);
        LensList::exportCatalogue(*list, file);
        EXPECT_EQ(readFile(file), first) << row.kept;

        const JsonValue document = LensList::openFile(file);
        const JsonValue* kept = document.object().find("kept");
        ASSERT_NE(kept, nullptr) << row.kept;
        EXPECT_EQ(kept->scalarText(), std::string(row.text)) << row.kept;
    }
}

}  // namespace
