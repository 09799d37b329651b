#pragma once

#include <QString>

#include <memory>

#include "formats/csvdataset.h"

// The lens catalogue `list`: six text fields of fixed byte widths, kept in "Lentara.csv" in the
// tool directory and started from the template "Lentara_empty.csv" beside it. The tool directory
// is passed as a path ending in "/" (or empty for the current directory).
namespace lenscatalogue {

enum Field { Lens, Fnumber, MaxAperture, Focal, Focal35, Serial };
inline constexpr int fieldCount = 6;

inline constexpr char catalogueFileName[] = "Lentara.csv";
inline constexpr char templateFileName[] = "Lentara_empty.csv";

// The name of a field as in the file's header ("Lens", "Fnumber", ...).
QString fieldName(Field field);
// The most UTF-8 bytes a field keeps.
int fieldWidth(Field field);

// Settings of `list`: the six fields with their widths, apostrophe quote, leading blanks skipped,
// outer whitespace quoted.
CsvDataset::Settings listSettings();
// A closed catalogue named "list".
std::unique_ptr<CsvDataset> makeList();

// Start: loads the catalogue file when it exists, otherwise the template (a catalogue file that
// exists but cannot be read is reported, never replaced), then makes the last lens current.
void loadAtStart(CsvDataset& list, const QString& toolDir);

// Close: writes the catalogue file and returns true. A closed catalogue (its load or clearing
// failed) has nothing to write: the file is left as it is and false is returned.
bool saveAtClose(CsvDataset& list, const QString& toolDir);

// "Eliminare Lista": drops every record, pending ones too, and loads the template. Nothing is
// written to disk.
void clearList(CsvDataset& list, const QString& toolDir);

}  // namespace lenscatalogue
