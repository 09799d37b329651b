#include "catalogue/lenscatalogue.h"

#include <QFileInfo>

namespace lenscatalogue {

QString fieldName(Field field) {
    static const char* const names[fieldCount] = {"Lens",  "Fnumber", "MaxAperture",
                                                  "Focal", "Focal35", "Serial"};
    return QString::fromLatin1(names[field]);
}

int fieldWidth(Field field) {
    static const int widths[fieldCount] = {40, 5, 5, 5, 5, 12};
    return widths[field];
}

CsvDataset::Settings listSettings() {
    CsvDataset::Settings settings;
    for (int i = 0; i < fieldCount; ++i)
        settings.fieldDefs.push_back({fieldName(Field(i)), fieldWidth(Field(i))});
    settings.csv.delimiter = ',';
    settings.csv.quoteChar = '\'';
    settings.csv.ignoreOuterWhitespace = true;
    settings.csv.quoteOuterWhitespace = true;
    settings.defaultFieldLength = 255;
    return settings;
}

std::unique_ptr<CsvDataset> makeList() {
    return std::make_unique<CsvDataset>(QStringLiteral("list"), listSettings());
}

void loadAtStart(CsvDataset& list, const QString& toolDir) {
    const QString cataloguePath = toolDir + QLatin1String(catalogueFileName);
    list.loadFromCsvFile(QFileInfo::exists(cataloguePath)
                             ? cataloguePath
                             : toolDir + QLatin1String(templateFileName));
    // Same end as walking record by record to the end, without a change signal per record.
    list.last();
}

bool saveAtClose(CsvDataset& list, const QString& toolDir) {
    // A closed catalogue holds nothing of the user's: the file keeps its content and closing goes
    // on.
    if (!list.active()) return false;
    list.saveToCsvFile(toolDir + QLatin1String(catalogueFileName));
    return true;
}

void clearList(CsvDataset& list, const QString& toolDir) {
    list.close();
    list.loadFromCsvFile(toolDir + QLatin1String(templateFileName));
}

}  // namespace lenscatalogue
