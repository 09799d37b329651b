/*
 * Sends arguments to the real exiftool and dcraw through ToolRunner and checks what comes back, so
 * the expectations depend on those tools' own wording and exit codes. The free functions encode a
 * JPEG with Qt and wrap it by hand in a TIFF structure, which gives dcraw a raw file with an
 * embedded preview. The fixture makes a temporary folder with one JPEG in it; its helpers either
 * send a tool's output to a file and read that back, or keep the output in the returned outcome.
 * The last test points a second runner at a folder that holds no tools.
 */
#include <functional>
#include <stdexcept>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "jobwait.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

using testsupport::readFile;
using testsupport::stageDir;
using testsupport::writeFile;

namespace {

QByteArray jpegBytes(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Emits the lowest size bytes of the value, least significant first: littleEndian(0x0102, 2) gives
// 02 01. Higher bytes are dropped without notice, so a size of 2 suits values up to 65535.
QByteArray littleEndian(quint32 value, int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xff);
    return bytes;
}

struct TiffEntry {
    quint16 tag, type;
    quint32 count;
    quint32 value;  // the value itself when it fits in four bytes (low bytes first), else an offset
};

// A directory of n entries takes 2 + 12n + 4 bytes, the size dngWithPreview reckons with before
// anything is written. The four zero bytes at the end say that no further directory follows. TIFF
// wants entries in ascending tag order and nothing is sorted here, so callers must pass them that
// way.
QByteArray tiffDirectory(const std::vector<TiffEntry>& entries) {
    QByteArray bytes = littleEndian(quint32(entries.size()), 2);
    for (const TiffEntry& e : entries)
        bytes += littleEndian(e.tag, 2) + littleEndian(e.type, 2) + littleEndian(e.count, 4) +
                 littleEndian(e.value, 4);
    return bytes + littleEndian(0, 4);
}

// A minimal little-endian DNG: the first directory is the JPEG preview, its sub-directory a small
// 16-bit CFA image. dcraw recognises it by its content, whatever its name.
QByteArray dngWithPreview(const QByteArray& preview, int width, int height) {
    enum : quint16 { Byte = 1, Ascii = 2, Short = 3, Long = 4 };
    const quint32 side = 32;
    const QByteArray raw(int(side * side * 2), '\x10');
    // These counts must equal the number of entries in the two lists below, since the offsets are
    // computed from them. With 14 entries the sub-directory starts at 8 + 2 + 168 + 4 = 182, and
    // with 12 entries in it the tail starts at 182 + 2 + 144 + 4 = 332.
    const quint32 ifd0 = 8, ifd0Count = 14, subCount = 12;
    const quint32 sub = ifd0 + 2 + ifd0Count * 12 + 4;
    QByteArray tail;
    quint32 next = sub + 2 + subCount * 12 + 4;
    // Appends a block to the tail and returns the file offset it will have. The first block, six
    // bytes long, gets 332 and the next one 338.
    const auto place = [&](const QByteArray& bytes) {
        const quint32 at = next;
        tail += bytes;
        next += quint32(bytes.size());
        return at;
    };
    const quint32 bits = place(littleEndian(8, 2) + littleEndian(8, 2) + littleEndian(8, 2));
    // The length of 8 takes in the terminating zero after the seven letters, which TIFF text needs
    // and the entries' count of 8 includes.
    const quint32 make = place(QByteArray("Lentara", 8));
    const quint32 model = place(QByteArray("Fixture", 8));
    const quint32 previewAt = place(preview);
    const quint32 rawAt = place(raw);
    // An entry whose data exceeds four bytes holds an offset from place: three Shorts need six
    // bytes, hence bits. Smaller data sits in the value itself, lowest byte first, so 0x00000401
    // is stored as 01 04 00 00.
    const QByteArray first = tiffDirectory({{254, Long, 1, 1},
                                            {256, Long, 1, quint32(width)},
                                            {257, Long, 1, quint32(height)},
                                            {258, Short, 3, bits},
                                            {259, Short, 1, 7},
                                            {262, Short, 1, 6},
                                            {271, Ascii, 8, make},
                                            {272, Ascii, 8, model},
                                            {273, Long, 1, previewAt},
                                            {277, Short, 1, 3},
                                            {278, Long, 1, quint32(height)},
                                            {279, Long, 1, quint32(preview.size())},
                                            {330, Long, 1, sub},
                                            {50706, Byte, 4, 0x00000401}});
    const QByteArray cfa = tiffDirectory({{254, Long, 1, 0},
                                          {256, Long, 1, side},
                                          {257, Long, 1, side},
                                          {258, Short, 1, 16},
                                          {259, Short, 1, 1},
                                          {262, Short, 1, 32803},
                                          {273, Long, 1, rawAt},
                                          {277, Short, 1, 1},
                                          {278, Long, 1, side},
                                          {279, Long, 1, quint32(raw.size())},
                                          {33421, Short, 2, 0x00020002},
                                          {33422, Byte, 4, 0x02010100}});
    // The order of the parts must match the computed offsets: eight header bytes, the first
    // directory at 8, the second at 182, the tail at 332.
    return QByteArray("II*\0", 4) + littleEndian(ifd0, 4) + first + cfa + tail;
}

using testsupport::failureOf;

// The runner against the exiftool and dcraw of the staged tool directory, on files made here.
class RealToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(QFileInfo(tools.toolPath("exiftool")).isExecutable());
        ASSERT_TRUE(QFileInfo(tools.toolPath("dcraw")).isExecutable());
        // The blanks and the accented letter make each test that passes this path also a check of
        // how file names reach the tools.
        photo = sandbox.path() + "/una foto è.jpg";
        writeFile(photo, jpegBytes(64, 48, Qt::darkCyan));
    }
    QString sandboxFile(const QString& name) const { return sandbox.path() + "/" + name; }
    QByteArray capture(const QString& tool, const QStringList& arguments, bool withErrors) {
        EXPECT_EQ(jobwait::capture(tools, tool, arguments, sandboxFile("capture"), withErrors), "");
        return readFile(sandboxFile("capture"));
    }
    ToolOutcome run(const QString& tool, const QStringList& arguments) {
        return jobwait::run(tools, tool, arguments);
    }

    QTemporaryDir sandbox;
    ToolRunner tools{stageDir() + "/"};
    QString photo;
};

TEST_F(RealToolsTest, ExiftoolWritesValuesExactlyAsPassed) {
    const QStringList values = {QStringLiteral("Anna \"Nina\" Rossi"),
                                QStringLiteral("  a;b $x \\ `id`"), QStringLiteral("O'Brien & *")};
    // The values all go into the same photo, one replacing the other. Quotes, outer blanks and
    // shell characters would come back changed if a shell took the command line apart on the way.
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        const ToolOutcome written =
            run("exiftool", {"-m", "-overwrite_original", "-Artist=" + value, photo});
        EXPECT_EQ(written.exitCode, 0) << written.output.constData();
        EXPECT_TRUE(written.output.contains("1 image files updated")) << written.output.constData();
        EXPECT_EQ(capture("exiftool", {"-s3", "-Artist", photo}, true), value.toUtf8() + "\n");
    }
}

TEST_F(RealToolsTest, ExiftoolReadoutKeepsErrorsOnlyWhenAsked) {
    const QStringList readout = {"-csv", "-f", "-s", "-createdate", "-Artist"};
    const QByteArray found = capture("exiftool", readout + QStringList{photo}, true);
    EXPECT_TRUE(found.startsWith("SourceFile,createdate,Artist\n")) << found.constData();
    EXPECT_TRUE(found.contains(photo.toUtf8())) << found.constData();

    const QString missing = sandboxFile("manca.jpg");
    const QByteArray withErrors = capture("exiftool", readout + QStringList{missing}, true);
    EXPECT_TRUE(withErrors.contains("Error: File not found - " + missing.toUtf8()))
        << withErrors.constData();
    const QByteArray plain = capture("exiftool", readout + QStringList{missing}, false);
    EXPECT_FALSE(plain.contains("Error")) << plain.constData();
    EXPECT_TRUE(plain.startsWith("SourceFile")) << plain.constData();

    // The same call ends with status 1 here, yet the captures above reported no failure: a tool's
    // exit status does not make a capture fail.
    const ToolOutcome outcome = run("exiftool", readout + QStringList{missing});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.output.contains("File not found")) << outcome.output.constData();
}

TEST_F(RealToolsTest, DcrawPreviewIsCapturedWhole) {
    const QByteArray preview = jpegBytes(40, 24, Qt::darkRed);
    const QString raw = sandboxFile("DSC 0001.NEF");
    writeFile(raw, dngWithPreview(preview, 40, 24));
    const QByteArray thumb = capture("dcraw", {"-c", "-e", raw}, false);
    // The captured bytes are not compared whole with the preview. Decoding checks the beginning
    // and the size, and the last 64 bytes show that nothing was cut off.
    const QImage decoded = QImage::fromData(thumb, "JPEG");
    ASSERT_FALSE(decoded.isNull()) << thumb.size();
    EXPECT_EQ(decoded.size(), QSize(40, 24));
    EXPECT_TRUE(thumb.endsWith(preview.right(64)));  // the picture data arrives to its last byte
}

TEST_F(RealToolsTest, DcrawWithoutPreviewLeavesThePlainCaptureEmpty) {
    // Old content in the capture file makes the emptiness check mean something: a run that writes
    // nothing must still clear what was there.
    writeFile(sandboxFile("capture"), "left from an earlier run");
    EXPECT_TRUE(capture("dcraw", {"-c", "-e", photo}, false).isEmpty());
    EXPECT_TRUE(capture("dcraw", {"-c", "-e", photo}, true).contains("has no thumbnail."));
    const ToolOutcome outcome = run("dcraw", {"-c", "-e", photo});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.output.contains("has no thumbnail.")) << outcome.output.constData();
}

TEST_F(RealToolsTest, MissingToolInAnotherDirectoryIsNamed) {
    ToolRunner elsewhere(sandbox.path() + "/");
    EXPECT_EQ(failureOf([&] { elsewhere.start("exiftool", {"-ver"}); }),
              "Executable not found: \"" + sandbox.path() + "/exiftool\"");
}

}  // namespace
