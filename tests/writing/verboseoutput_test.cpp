// The verbose lines of a snapshot run kept out of the output its verdict is read from.

#include <gtest/gtest.h>

#include "support/qstringprint.h"
#include "writing/verboseoutput.h"

namespace {

struct LineCase {
    const char* line;
    bool kept;
};

// Each row a line of exiftool 12.57's "-v4 -progress" writing output; a kept verbose line would
// fill the kept output (and be quoted as exiftool's account of a failure), a dropped report line
// would lose a photo's verdict.
TEST(VerboseOutputFilter, KeepsTheLinesTheReportReadsAndDropsTheVerboseOnes) {
    const LineCase rows[] = {
        {"======== /f/a.jpg [1/3]", true},
        {"Error: File not found - /f/x.jpg", true},
        {"Error opening /f/a.jpg for writing", true},
        {"Warning: [minor] Error reading PreviewImage - /f/a.jpg", true},
        {"    2 image files updated", true},
        {"    1 image files unchanged", true},
        {"    1 files weren't updated due to errors", true},
        {"    1 directories scanned", true},
        {"Nothing to do.", true},
        {"Writing IFD0:Artist", false},
        {"Writing Canon:FNumber if tag exists", false},
        {"Rewriting /f/a.jpg...", false},
        {"Creating APP1:", false},
        {"JPEG APP1 (3016 bytes)", false},
        {"JPEG SOS", false},
        {"  Editing tags in: APP0 APP1 ExifIFD IFD0 XMP ", false},
        {"  Creating tags in: ExifIFD IFD0 XMP ", false},
        {"  Creating XMP", false},
        {"  Rewriting IFD0", false},
        {"  Copying 2 image data blocks", false},
        {"  FileType = NEF", false},
        {"    [nothing changed in JFIF]", false},
        {"    - IFD0:Artist = 'Io'", false},
        {"    + IFD0:XResolution = '96' (mandatory)", false},
        {"    + XMP-dc:Description = '3 image files updated'", false},
        {"", false},
    };
    for (const LineCase& row : rows)
        EXPECT_EQ(VerboseOutputFilter::keeps(row.line), row.kept) << row.line;
}

// The output arrives in chunks cut anywhere, and standard error may land inside a verbose line.
TEST(VerboseOutputFilter, KeepsWholeLinesAcrossChunksAndCutsOutErrorLines) {
    const QByteArray output =
        "Writing IFD0:Artist\n"
        "======== /f/a.jpg [1/2]\n"
        "    + IFD0:ArtError: Not a valid JPG - /f/b.jpg\n"
        "ist = 'Me'\n"
        "    - XMP-dc:Rights = 'Error free'\n"
        "======== /f/b.jpg [2/2]\r\n"
        "    1 image files updated\n"
        "    1 files weren't updated due to errors";
    const QByteArray expected =
        "======== /f/a.jpg [1/2]\n"
        "Error: Not a valid JPG - /f/b.jpg\n"
        "======== /f/b.jpg [2/2]\n"
        "    1 image files updated\n"
        "    1 files weren't updated due to errors";
    for (const qsizetype size : {qsizetype(1), qsizetype(7), output.size()}) {
        SCOPED_TRACE(size);
        VerboseOutputFilter filter({"/f/a.jpg", "/f/b.jpg"});
        QByteArray kept;
        for (qsizetype at = 0; at < output.size(); at += size)
            kept += filter.take(output.mid(at, size));
        kept += filter.finish();
        EXPECT_EQ(kept.toStdString(), expected.toStdString());
    }
}

}  // namespace
