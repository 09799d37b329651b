#pragma once

#include <QComboBox>

// The lens selector's face: a drop-down list with a text field. An entry chosen in the open list
// (by mouse, or by keyboard there) counts as a choice, and so do Up and Down on the closed field,
// which move through the lenses as a combo box does. Qt also activates an editable combo for
// text typed and confirmed with Return or by leaving the field, and for the wheel on the closed
// field; none of these chooses anything.
class DBLookupComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);

  signals:
    // The user chose this entry in the open list.
    void chosen(int index);
    // Qt activated the combo in another way: what it shows must follow the current record again.
    void notChosen();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool inListEvent_ = false;
};
