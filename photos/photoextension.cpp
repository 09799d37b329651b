/*
 * Cuts the extension off a file name and looks it up, case included, in the header's two tables.
 */
#include "photos/photoextension.h"

#include <algorithm>

namespace {

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

template <std::size_t N>
bool inTable(const std::array<QLatin1String, N>& table, const QString& extension) {
    return std::any_of(table.begin(), table.end(),
                       [&](QLatin1String entry) { return extension == entry; });
}

}  // namespace

// Scans backwards, so "a.b/c.x.jpg" gives ".jpg" at the first dot met, while "a.b/c" stops at the
// slash and gives nothing.
QString photoExtension(const QString& name) {
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name.at(i);
        if (isSeparator(c)) break;
        if (c != QLatin1Char('.')) continue;
        if (i == 0 || isSeparator(name.at(i - 1))) break;
        return name.mid(i);
    }
    return {};
}

bool isPhotoExtension(const QString& extension) { return inTable(tt, extension); }

bool keepsAnalogEntries(const QString& extension) { return inTable(tta, extension); }
