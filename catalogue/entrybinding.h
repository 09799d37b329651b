#pragma once

#include <QObject>
#include <QString>

#include <array>

#include "catalogue/lenscatalogue.h"
#include "formats/csvdataset.h"

// One data-aware entry: shows its field of the current record and follows the cursor. Text the
// user types is held until the entry gives it to the record (focus loss, Return, or the catalogue
// asking before it settles or saves); typing while no record is pending makes the current record
// pending. Escape drops the typed text and shows the record's value again.
class EntryBinding : public QObject {
    Q_OBJECT
  public:
    static constexpr int maxCharacters = 255;

    EntryBinding(CsvDataset& list, QString fieldName, QObject* parent = nullptr);

    const QString& fieldName() const { return fieldName_; }
    // What the entry shows: the held typed text, else the field's value (empty without one).
    const QString& text() const { return text_; }
    // Typed text not yet given to the record.
    bool typing() const { return typing_; }

    // The user changed the entry's text. Returns false, and shows the record's value again,
    // when the catalogue is closed; the text is cut to maxCharacters.
    bool edited(const QString& text);
    // Focus loss or Return: the typed text goes into the pending record (cut to the width).
    void commit();
    // Escape: the typed text is dropped and the record's value shown again. Whether the record
    // stays pending is the data source's decision (escaped()).
    void escape();
    // A text picked for the entry (a suggestion chosen): taken as if typed, shown, and put into
    // the record at once. Returns false, as edited() does, when the catalogue is closed.
    bool choose(const QString& text);

  signals:
    void textChanged();    // the entry must show text()
    void changeStarted();  // typing made the current record pending
    void escaped();        // Escape dropped the typed text

  private:
    void reload();
    void show(const QString& text);

    CsvDataset& list_;
    QString fieldName_;
    QString text_;
    bool typing_ = false;
};

// The six entries and the fields they are bound to.
struct EntryField {
    const char* objectName;
    lenscatalogue::Field field;
};
inline constexpr std::array<EntryField, 6> lensEntries = {{
    {"DBEdit1", lenscatalogue::Lens},
    {"DBEdit2", lenscatalogue::Serial},
    {"DBEdit3", lenscatalogue::Fnumber},
    {"DBEdit4", lenscatalogue::MaxAperture},
    {"DBEdit5", lenscatalogue::Focal35},
    {"DBEdit6", lenscatalogue::Focal},
}};

// Cuts a text to at most `count` characters, never inside a surrogate pair.
QString cutToCharacters(const QString& text, int count);
