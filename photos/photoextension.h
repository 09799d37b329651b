#pragma once

#include <array>

#include <QLatin1String>
#include <QString>

// Photo files the folder scan lists, by extension. Compared byte for byte, so case matters:
// ".jpg" is the only lower-case entry.
inline constexpr std::array<QLatin1String, 12> tt = {
    QLatin1String(".jpg"), QLatin1String(".ARW"), QLatin1String(".CR2"), QLatin1String(".NEF"),
    QLatin1String(".RAF"), QLatin1String(".ORF"), QLatin1String(".CRW"), QLatin1String(".CR3"),
    QLatin1String(".X3F"), QLatin1String(".RW2"), QLatin1String(".RWL"), QLatin1String(".TIF")};

// Extensions that keep the analogue camera entries available.
inline constexpr std::array<QLatin1String, 3> tta = {QLatin1String(".jpg"), QLatin1String(".NEF"),
                                                     QLatin1String(".TIF")};

// The text from the last "." of the name to its end, dot included; empty when the name has no
// dot after its last "/" or backslash, or the dot starts the name or its last part (".jpg").
QString photoExtension(const QString& name);

// Whether the extension is one of `tt`.
bool isPhotoExtension(const QString& extension);
// Whether the extension is one of `tta`.
bool keepsAnalogEntries(const QString& extension);
