#pragma once

#include <QLineEdit>

class QAbstractItemModel;
class QCompleter;

// An entry bound to one field of the catalogue's current record. It only reports what the user
// does; the binding decides what reaches the record.
class DBEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit DBEdit(QWidget* parent = nullptr);

    // Offers the rows of a model in a popup under the entry (visibleRows at a time), shown
    // whenever the model is reset while the entry has the focus (hidden when it has no rows).
    // Down and Up move through the
    // rows; Return, Enter or a click chooses one (suggestionChosen), Escape closes the popup.
    // Browsing the rows leaves the entry's text alone: only what the choice does changes it.
    void setSuggestions(QAbstractItemModel* model, int visibleRows);
    bool suggestionsShown() const;

  signals:
    // The user typed or deleted text (not emitted for setText).
    void textTyped(const QString& text);
    // The typed text should go into the record now.
    void focusLeft();
    void returnKeyPressed();
    // The record's value should come back into the entry.
    void escapeKeyPressed();
    // A row of the suggestions was chosen.
    void suggestionChosen(int row);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void showSuggestions();

    QCompleter* suggestions_ = nullptr;
};
