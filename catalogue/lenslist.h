#pragma once

#include <QString>

#include <string>

#include "formats/jsonvalue.h"

class CsvDataset;

// Lens list files (".obi"): one JSON object on one line, one entry per lens. The entry's name is
// the lens key (the lens name with every "/" written as "ç§"); its value holds "lente",
// "seriale", "apemax", "foc" and "foc35" as strings, in this order.
namespace LensList {

std::string lensKey(const QString& lensName);
QString lensNameFromKey(const std::string& key);

// A name chosen in a file dialog without an extension, naming no existing file, gets ".obi".
QString withObiExtension(const QString& path);

// Export: makes the first lens current (settling a pending one), reads an existing file at
// `path` leniently and keeps its entries for lenses the catalogue lacks, in their old order; then
// every lens of the catalogue replaces or adds its entry at the end, and the last lens becomes
// current. The file is written beside the old one and renamed into place once complete. An empty
// catalogue writes nothing (an existing file is still read, and reported when invalid).
void exportCatalogue(CsvDataset& list, const QString& path);

// Reads a lens list file with the strict reader.
JsonValue openFile(const QString& path);

// Adds every lens of the document whose name the catalogue lacks (compared ignoring letter case),
// with `Fnumber` taken from "apemax", and returns how many were added. Every entry is checked
// first: an entry that cannot be imported stops the import with a message naming it, before the
// catalogue changes.
int importDocument(CsvDataset& list, const JsonValue& document);

// openFile, then importDocument; `lastDocument` takes the document only when the import succeeds.
int importFile(CsvDataset& list, const QString& path, JsonValue& lastDocument);

// "Importazione completata. " + count + " nuovi elementi importati."
QString importCompletedMessage(int count);

}  // namespace LensList
