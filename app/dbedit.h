#pragma once

#include <QLineEdit>

// An entry bound to one field of the catalogue's current record. It only reports what the user
// does; the binding decides what reaches the record.
class DBEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit DBEdit(QWidget* parent = nullptr);

  signals:
    // The user typed or deleted text (not emitted for setText).
    void textTyped(const QString& text);
    // The typed text should go into the record now.
    void focusLeft();
    void returnKeyPressed();
    // The record's value should come back into the entry.
    void escapeKeyPressed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
