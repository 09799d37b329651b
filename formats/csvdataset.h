#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

#include "formats/csvdialect.h"

// A field either holds a text (possibly empty) or no value at all.
using FieldValue = std::optional<QString>;
using Record = std::vector<FieldValue>;

struct FieldDef {
    QString name;
    int width = 255;  // in UTF-8 bytes; longer texts are cut, never inside a character
};

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
QString cutToUtf8Bytes(const QString& text, int maxBytes);
// Where to cut `size` bytes of UTF-8 to keep at most maxBytes without splitting a character.
qsizetype utf8CutPoint(const char* data, qsizetype size, qsizetype maxBytes);

// An in-memory table read from and written to one CSV file, with a cursor on the current record
// and at most one pending record (being inserted or changed). Serves the lens catalogue `list`
// (fixed fields) and the EXIF readout `exif` (fields built from each file's first line).
//
// Failures throw std::runtime_error with the user-visible message in UTF-8. The dataset's own
// checks name it in front of the message: "<name> : <message>".
class CsvDataset : public QObject {
    Q_OBJECT
  public:
    enum class State { Inactive, Browse, Insert, Edit };

    struct Settings {
        // The fields the file must carry, in order. Empty (or removed by a file whose first line
        // does not match): built from the first line of the next file read, one field per header
        // cell, of defaultFieldLength bytes.
        std::vector<FieldDef> fieldDefs;
        CsvOptions csv;
        int defaultFieldLength = 255;
        // A readout keeps no field list from one opening to the next.
        bool fieldsFromEachFile = false;
    };

    CsvDataset(QString name, Settings settings, QObject* parent = nullptr);

    const QString& name() const { return name_; }
    State state() const { return state_; }
    bool active() const { return state_ != State::Inactive; }
    bool pending() const { return state_ == State::Insert || state_ == State::Edit; }
    const std::vector<FieldDef>& fields() const { return fields_; }
    int fieldIndex(const QString& fieldName) const;  // exact name, -1 when missing
    // Grows whenever the saved records change (load, close, post, delete), not on cursor moves.
    quint64 revision() const { return revision_; }

    // Reading and writing files. loadFromCsvFile drops what the dataset held and leaves it open
    // with the cursor on the first record. saveToCsvFile settles a pending record first and writes
    // the whole file atomically (the old file stays whole when anything fails).
    void loadFromCsvFile(const QString& path);
    void saveToCsvFile(const QString& path);
    void close();  // drops every record and any pending record

    // Saved records in order (a pending new record is not among them). A reference from
    // record() stays valid until the saved records change; fieldValue() reads one value alone.
    int recordCount() const { return int(starts_.size()); }
    const Record& record(int index) const;
    FieldValue fieldValue(int index, int field) const;

    // The cursor: index of the current saved record, -1 when there is none (empty, or a new
    // record is pending). eof() is true when the cursor has moved past the last record or the
    // dataset is empty.
    int recNo() const { return cursor_; }
    bool eof() const { return eof_; }
    void first();  // settles a pending record first
    void next();
    void last();  // settles a pending record first
    void moveTo(int index);

    // The current record as shown: the pending values while one is pending.
    bool hasCurrent() const;
    FieldValue value(const QString& fieldName) const;
    FieldValue value(int field) const;
    QString asString(const QString& fieldName) const {
        return value(fieldName).value_or(QString());
    }
    // Puts a value into the pending record, cut to the field's width.
    void setValue(const QString& fieldName, const FieldValue& value);
    void setValue(int field, const FieldValue& value);
    // Whether a field of the pending record has changed since it became pending.
    bool modified() const { return pending() && pendingModified_; }

    // Record operations of the lens editor.
    void append();  // settles a pending record, starts a new blank record after the last one
    void edit();    // makes the current record pending; on an empty dataset acts as append()
    void post();    // saves the pending record
    void cancel();  // drops the pending record; nothing when none is pending
    void deleteCurrent();
    // Puts typed text into the pending record, then saves it when a field changed, else drops it.
    void settle();
    // Asks bound entries to put their typed text into the pending record (as leaving them does).
    void updateRecord();
    // The catalogue search by one field: case-insensitive (Unicode) when asked, key cut to the
    // field's width, pending new record not compared; a match settles a pending record and
    // becomes current.
    bool locate(const QString& fieldName, const FieldValue& key, bool caseInsensitive);
    // The same comparison without moving or settling: index of the first matching saved record,
    // -1 when none.
    int findRecord(const QString& fieldName, const FieldValue& key, bool caseInsensitive) const;

  signals:
    // Bound entries put their typed text into the pending record now.
    void updateRecordRequested();
    // Anything shown may have changed: records, cursor, state or the current record's values.
    void changed();

  private:
    void requireActive() const;
    void requirePending() const;
    int requireField(const QString& fieldName) const;
    [[noreturn]] void failNamed(const QString& message) const;
    // Takes the fields from the header line, or checks it against the fields the dataset has.
    void readHeader(CsvReader& reader);
    void buildFields(CsvReader& reader);
    void checkFields(CsvReader& reader);
    void savePending();
    void dropPending();
    void savedRecordsChanged();
    const char* cellData(int index, int field, qsizetype* size) const;  // null: no value
    qsizetype recordBytes(int index) const;
    void compact();

    QString name_;
    Settings settings_;
    std::vector<FieldDef> fields_;
    // Saved records: the bytes of every value in one buffer, as read from the file (cut to the
    // widths), so large catalogues load and save without an allocation per value, and bytes that
    // are not UTF-8 are written back as they were read.
    QByteArray bytes_;
    std::vector<qsizetype> starts_;  // per record: where its values begin in bytes_
    std::vector<qint32> sizes_;      // per record and field: byte count, -1 for no value
    qsizetype garbage_ = 0;          // bytes_ no longer used by any record
    mutable std::unordered_map<int, Record> recordCache_;
    State state_ = State::Inactive;
    int cursor_ = -1;
    bool eof_ = true;
    Record pendingValues_;
    std::vector<bool> pendingChanged_;  // per field: put since the record became pending
    bool pendingModified_ = false;
    int cursorBeforeInsert_ = -1;
    quint64 revision_ = 0;
};
