/*
 * Runs photoExtension over a table of file names, and isPhotoExtension and keepsAnalogEntries over
 * a table of extensions, printing the input that failed, so a new case is one more row.
 */
#include <vector>

#include <QString>

#include <gtest/gtest.h>

#include "photos/photoextension.h"
#include "support/qstringprint.h"

namespace {

TEST(PhotoExtension, IsTheTextFromTheLastDotOfTheLastPart) {
    struct Case {
        QString name;
        QString extension;
    };
    // A dot that opens the last part starts no extension: ".jpg" gives "", but "..jpg" gives
    // ".jpg" from its second dot. Slash and backslash both end a part, so the dot in
    // "fold.er\name" does not count.
    const std::vector<Case> cases = {
        {"DSC01234.ARW", ".ARW"},
        {"trip.2021.jpg", ".jpg"},
        {"photo.jpg.bak", ".bak"},
        {"name.", "."},
        {".jpg", ""},
        {"README", ""},
        {"", ""},
        {".", ""},
        {"..jpg", ".jpg"},
        {"a..", "."},
        {"folder/.jpg", ""},
        {"folder\\.jpg", ""},
        {"fold.er/name", ""},
        {"fold.er\\name", ""},
        {"/photos/x.NEF", ".NEF"},
        {"c:\\photos\\x.TIF", ".TIF"},
        {"foto è.jpg", ".jpg"},
        {"x.jpé", ".jpé"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(photoExtension(c.name), c.extension) << c.name.toStdString();
}

TEST(PhotoExtension, TablesMatchByteForByte) {
    struct Case {
        QString extension;
        bool photo;
        bool analog;
    };
    const std::vector<Case> cases = {
        {".jpg", true, true},    {".NEF", true, true},    {".TIF", true, true},
        {".ARW", true, false},   {".CR2", true, false},   {".RAF", true, false},
        {".ORF", true, false},   {".CRW", true, false},   {".CR3", true, false},
        {".X3F", true, false},   {".RW2", true, false},   {".RWL", true, false},
        {".JPG", false, false},  {".jpeg", false, false}, {".nef", false, false},
        {".tif", false, false},  {".TIFF", false, false}, {".Jpg", false, false},
        {"jpg", false, false},   {"", false, false},      {".", false, false},
        {".jpg ", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPhotoExtension(c.extension), c.photo) << c.extension.toStdString();
        EXPECT_EQ(keepsAnalogEntries(c.extension), c.analog) << c.extension.toStdString();
    }
    // The rows above hold 12 photo extensions and 3 analog ones, so a change of either size fails
    // here even when no row names the entry.
    EXPECT_EQ(tt.size(), 12u);
    EXPECT_EQ(tta.size(), 3u);
}

}  // namespace
