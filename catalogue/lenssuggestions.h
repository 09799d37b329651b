#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include "catalogue/knownlenses.h"

class LensDataSource;
class LensfunDatabase;

// The lens names offered while a lens description is typed: at most maxRows lenses of lensfun's
// database whose names match the text typed so far (KnownLensIndex), each row showing the maker
// and the name. Names longer than the description field keeps are never offered: the record would
// cut them. Nothing is offered while the database loads or when it is missing.
class LensSuggestions : public QAbstractListModel {
    Q_OBJECT
  public:
    static constexpr int maxRows = 10;
    // The lens name alone, as choosing the row puts it into the description.
    static constexpr int NameRole = Qt::UserRole;

    LensSuggestions(LensfunDatabase& lenses, LensDataSource& entries, QObject* parent = nullptr);

    // The user changed the description entry's text: the rows follow it.
    void typed(const QString& text);
    void clear();
    // Puts the row's lens into the entries: its name into the description, and, for a lens of
    // one focal length, that focal length into "Focale:" and its widest aperture into "Apertura
    // Max:" when they are empty (a zoom's focal length and aperture depend on the photo).
    void choose(int row);

    const KnownLens& lens(int row) const;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    void show(QList<KnownLens> rows);

    LensfunDatabase& lenses_;
    LensDataSource& entries_;
    QList<KnownLens> rows_;
};
