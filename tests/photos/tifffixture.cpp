/*
 * Builds small TIFF files byte by byte, so tests have files whose tags and layout are known
 * exactly. The two public functions describe directories as lists of entries, and layOut() turns
 * them into a file. Entries refer to image data and to other directories by index, because offsets
 * are known only once all sizes are.
 */
#include "tifffixture.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace tifffixture {
namespace {

enum Type : quint16 { Byte = 1, Ascii = 2, Short = 3, Long = 4 };

// One directory entry; its value is either literal bytes or the offset of a blob or directory,
// filled in when the file is laid out.
struct Entry {
    quint16 tag;
    quint16 type;
    // Counts values, not bytes: three shorts have a count of 3 and take 6 bytes.
    quint32 count;
    QByteArray value;
    // Index into the blobs given to layOut(), or -1 for none. When set, it is used ahead of
    // directory and value.
    int blob = -1;
    // Index into the directories given to layOut(), or -1 for none.
    int directory = -1;
};

QByteArray le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

Entry shorts(quint16 tag, std::initializer_list<quint16> values) {
    QByteArray bytes;
    for (quint16 v : values) bytes += le16(v);
    return {tag, Short, quint32(values.size()), bytes};
}

Entry longValue(quint16 tag, quint32 value) { return {tag, Long, 1, le32(value)}; }

Entry bytesValue(quint16 tag, const QByteArray& bytes) {
    return {tag, Byte, quint32(bytes.size()), bytes};
}

Entry ascii(quint16 tag, const QByteArray& text) {
    // The closing zero byte is part of an ASCII value and of its count, so "abc" has a count of 4.
    const QByteArray bytes = text + '\0';
    return {tag, Ascii, quint32(bytes.size()), bytes};
}

Entry blobOffset(quint16 tag, int blob) { return {tag, Long, 1, {}, blob}; }
Entry directoryOffset(quint16 tag, int directory) { return {tag, Long, 1, {}, -1, directory}; }

// Keeps what follows on an even offset, as TIFF requires for values and directories.
void padEven(QByteArray& bytes) {
    if (bytes.size() % 2) bytes += '\0';
}

// Little-endian TIFF: header, the directories (the first one chained from the header, the others
// reachable only through offsets), values longer than 4 bytes, then the blobs.
QByteArray layOut(std::vector<std::vector<Entry>> directories,
                  const std::vector<QByteArray>& blobs) {
    // Positions are worked out first and bytes written afterwards, since entries point forward to
    // data that comes later. The header takes the first 8 bytes.
    quint32 position = 8;
    std::vector<quint32> directoryAt;
    for (auto& entries : directories) {
        // TIFF wants entries in ascending tag order. Sorting must come before the offsets are
        // collected, because those are matched to entries by index.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        directoryAt.push_back(position);
        // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte link. Ten entries
        // take 126 bytes, so a single such directory at 8 puts the values at 134.
        position += quint32(2 + 12 * entries.size() + 4);
    }
    QByteArray values;
    std::vector<std::vector<quint32>> valueAt(directories.size());
    for (size_t d = 0; d < directories.size(); ++d) {
        for (const Entry& e : directories[d]) {
            // Recorded for short values too, though they do not use it, so that the index matches
            // the entry's.
            valueAt[d].push_back(position + quint32(values.size()));
            if (e.value.size() > 4) {
                values += e.value;
                padEven(values);
            }
        }
    }
    position += quint32(values.size());
    std::vector<quint32> blobAt;
    QByteArray blobBytes;
    for (const QByteArray& blob : blobs) {
        blobAt.push_back(position + quint32(blobBytes.size()));
        blobBytes += blob;
        padEven(blobBytes);
    }

    QByteArray file = "II" + le16(42) + le32(directoryAt.front());
    for (size_t d = 0; d < directories.size(); ++d) {
        file += le16(quint16(directories[d].size()));
        for (size_t i = 0; i < directories[d].size(); ++i) {
            const Entry& e = directories[d][i];
            file += le16(e.tag) + le16(e.type) + le32(e.count);
            if (e.blob >= 0)
                file += le32(blobAt[size_t(e.blob)]);
            else if (e.directory >= 0)
                file += le32(directoryAt[size_t(e.directory)]);
            else if (e.value.size() > 4)
                file += le32(valueAt[d][i]);
            else
                file += e.value + QByteArray(4 - e.value.size(), '\0');
        }
        // A link of 0 ends the chain, so a reader following links sees only the first directory.
        file += le32(0);
    }
    // This order has to match the positions computed above, or every offset would point to the
    // wrong place.
    return file + values + blobBytes;
}

}  // namespace

QByteArray plainTiff(QSize size, const QByteArray& make) {
    // Three bytes of mid grey per pixel. All rows form one strip, so one offset and one length
    // describe the data.
    const QByteArray pixels(size.width() * size.height() * 3, char(0x80));
    return layOut({{
                      longValue(256, quint32(size.width())),
                      longValue(257, quint32(size.height())),
                      shorts(258, {8, 8, 8}),
                      shorts(259, {1}),  // uncompressed
                      shorts(262, {2}),  // RGB
                      ascii(271, make),
                      blobOffset(273, 0),
                      shorts(277, {3}),
                      longValue(278, quint32(size.height())),
                      longValue(279, quint32(pixels.size())),
                  }},
                  {pixels});
}

// The first directory describes the JPEG preview and points to a second one that describes the raw
// data. previewSize is written as given and not compared with the JPEG, so the caller must pass
// its real size.
QByteArray rawWithPreview(const QByteArray& jpeg, QSize previewSize, QSize rawSize,
                          const QByteArray& make, const QByteArray& model) {
    // Two bytes per pixel, to match the 16 bits per sample declared below.
    const QByteArray raw(rawSize.width() * rawSize.height() * 2, '\0');
    std::vector<Entry> preview{
        longValue(254, 1),  // reduced-resolution image
        longValue(256, quint32(previewSize.width())),
        longValue(257, quint32(previewSize.height())),
        shorts(258, {8, 8, 8}),
        shorts(259, {7}),  // JPEG
        shorts(262, {6}),  // YCbCr
        ascii(271, make),
        ascii(272, model),
        blobOffset(273, 0),
        shorts(277, {3}),
        longValue(279, quint32(jpeg.size())),
        directoryOffset(330, 1),                               // SubIFDs
        bytesValue(50706, QByteArray("\x01\x04\x00\x00", 4)),  // DNGVersion 1.4.0.0
    };
    // The pattern bytes need their explicit length: they begin with a zero, where a plain C string
    // would end.
    std::vector<Entry> cfa{
        longValue(254, 0),
        longValue(256, quint32(rawSize.width())),
        longValue(257, quint32(rawSize.height())),
        shorts(258, {16}),
        shorts(259, {1}),
        shorts(262, {32803}),  // CFA
        blobOffset(273, 1),
        shorts(277, {1}),
        longValue(279, quint32(raw.size())),
        shorts(33421, {2, 2}),                                 // CFARepeatPatternDim
        bytesValue(33422, QByteArray("\x00\x01\x01\x02", 4)),  // CFAPattern RGGB
    };
    // The order fixes the indexes used above: directory 1 is cfa, blob 0 the JPEG and blob 1 the
    // raw data.
    return layOut({preview, cfa}, {jpeg, raw});
}

}  // namespace tifffixture
