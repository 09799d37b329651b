#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QWidget;

// The kinds of control the window is made of.
enum class ControlKind {
    Panel,      // raised frame holding other controls
    Picture,    // picture scaled to fit, aspect kept, centred
    Logo,       // picture stretched to the box
    CheckList,  // list of names with a tick box each, one selected at a time
    Label,
    Grid,  // the readout grid
    Button,
    PictureButton,  // button with a picture beside its caption
    LookupCombo,    // editable drop-down
    DataEntry,      // entry bound to a catalogue field
    Entry,
    CheckBox,
    Memo,  // read-only notice text
    VerticalLine,
    HorizontalLine,
};

// One control of the window: where it sits, what it shows and its place in the focus order.
struct ControlSpec {
    const char* name;
    ControlKind kind;
    const char* caption;  // UTF-8; a resource path for pictures
    const char* parent;   // the panel holding it; nullptr: the window
    int left, top, width, height;
    int fontPixels;  // 0: the default font
    bool enabled;
    int tab;           // place in its parent's focus order; -1: takes no focus
    const char* icon;  // resource path of a button's picture
    int iconSize;
};

// Every control of the window, in the order they are created (later ones lie above earlier ones).
const QList<ControlSpec>& windowControls();
// The entry of one control (the name must be in the table).
const ControlSpec& controlSpec(const char* name);

// The window's client area and caption.
struct WindowSpec {
    int left, top, width, height;
    const char* caption;
};
const WindowSpec& windowSpec();

// The five lines of the notice under the analogue camera area.
QString noticeText();

// Creates every control of windowControls() on form, with its object name, caption, geometry,
// font, enabled state, and the focus order. Returns the controls by name.
QHash<QString, QWidget*> buildControls(QWidget* form);
