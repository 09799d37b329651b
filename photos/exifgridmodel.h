#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>

class CsvDataset;

// The readout grid `RxDBVerticalGrid1` without its widget: a title row ("Exif" over the labels,
// "Value" over the values) and eleven rows, each showing the current record's value of the readout
// column it links to. A row links to the first column whose name equals its own once both are
// upper-cased (ASCII letters only); while the readout is closed every value is empty.
class ExifGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int rowTotal = 11;
    enum Column { LabelColumn = 0, ValueColumn = 1 };

    // Layout of the grid, applied by the view.
    static constexpr int labelColumnWidth = 150;
    static constexpr int valueColumnWidth = 176;
    static constexpr int rowHeight = 23;

    struct Row {
        const char* title;       // Italian label
        const char* columnName;  // readout column it links to
    };
    static const std::array<Row, rowTotal>& rows();

    explicit ExifGridModel(const CsvDataset& exif, QObject* parent = nullptr);

    // Index of the readout column a row links to, -1 when none.
    int linkedColumn(int row) const { return links_[size_t(row)]; }
    QString title(int row) const;
    QString value(int row) const;

    // Links every row afresh to the readout's columns (all unlinked while it is closed).
    void relink();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    const CsvDataset& exif_;
    std::array<int, rowTotal> links_;
};

// Upper-cases the ASCII letters a to z only.
QString asciiUpper(const QString& text);
