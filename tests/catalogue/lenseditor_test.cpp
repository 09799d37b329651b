/*
 * Drives the lens editor, its selector and its six entries without a window, on a catalogue in a
 * temporary directory. Typed text waits in an entry until it is committed or the record is
 * settled, then goes to the dataset's current record; saved records feed the selector, and a close
 * writes them to the file. The dataset's current record and pending state are shared by these
 * parts, so a test changes one part and checks the others. Tables of steps cover the editor's
 * transitions, with each step starting from the state the previous one left. Separate tests cover
 * the update button, the selector and the entry bindings.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/entrybinding.h"
#include "catalogue/lenscatalogue.h"
#include "catalogue/lensdatasource.h"
#include "catalogue/lenseditor.h"
#include "catalogue/lensselector.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

namespace {

using testsupport::catalogueHeader;
const char kInactive[] = "Operation cannot be performed on an inactive dataset";
const char kNotEditing[] =
    "list : Operation not allowed, dataset \"list\" is not in an edit or insert state.";

// Editor states as the window shows them: the idle editor's buttons, or those while a lens is
// new or changed, with the description entry and the other five entries enabled or not.
EditorState idle(bool description, bool lensValues) {
    // Confirm and cancel are off whenever the three starting buttons are on; editing() is the
    // exact reverse. Only the two entry flags vary independently of the buttons.
    return {.newLens = true,
            .editLens = true,
            .deleteLens = true,
            .confirm = false,
            .cancel = false,
            .description = description,
            .lensValues = lensValues};
}
EditorState editing(bool description, bool lensValues) {
    return {.newLens = false,
            .editLens = false,
            .deleteLens = false,
            .confirm = true,
            .cancel = true,
            .description = description,
            .lensValues = lensValues};
}
// How the tables reach these states: confirming closes the entries (kIdle), cancelling a new lens
// leaves them open (kIdleOpen), and cancelling a change leaves the description closed but the
// other five open (kIdleOpenButDescription). Typing into an entry left open switches to the
// editing buttons but keeps the description flag as it was.
const EditorState kIdle = idle(false, false);
const EditorState kIdleOpen = idle(true, true);
const EditorState kIdleOpenButDescription = idle(false, true);
const EditorState kInserting = editing(true, true);
const EditorState kChanging = editing(false, true);

// The values index Rig::entries, which follows the order of lensEntries. That is the order of the
// entries and not of the file's columns: the serial is the last column but the second entry.
enum Entry { DBEdit1, DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBEdit6 };

// The catalogue with the editor's parts bound to it, as the window wires them: its data source
// (the selector and the six entries), then the editor.
struct Rig {
    explicit Rig(const char* lines) {
        // A null pointer and an empty string mean different things: null writes only the template
        // and leaves the dataset closed, while "" loads a catalogue that is open but has no
        // lenses.
        if (lines)
            testsupport::writeCatalogue(toolDir(), lines);
        else
            testsupport::writeFile(toolDir() + "Lentara_empty.csv", catalogueHeader);
        // The bindings are collected before the load, so the entries and the selector must pick up
        // the loaded records through the dataset and not by being built from them.
        for (std::size_t i = 0; i < lensEntries.size(); ++i) entries.push_back(&source.entry(i));
        if (lines) lenscatalogue::loadAtStart(*list, toolDir());
    }
    QString toolDir() const { return dir.path() + "/"; }
    // Typing, then leaving the entry.
    void type(Entry entry, const QString& text) {
        // edited() alone makes the record pending but leaves its field unchanged; commit() moves
        // the text into the field. Tests that need text still waiting in an entry call edited()
        // directly.
        entries[entry]->edited(text);
        entries[entry]->commit();
    }

    // The declaration order matters. Members are built from top to bottom: the source needs the
    // dataset, the selector reference needs the source, and the editor needs both dataset and
    // selector. Destruction runs the other way, so the editor goes before the objects it refers
    // to.
    QTemporaryDir dir;
    std::unique_ptr<CsvDataset> list = lenscatalogue::makeList();
    LensDataSource source{*list};
    LensSelector& selector = source.selector();
    std::vector<EntryBinding*> entries;
    LensEditor editor{*list, selector};
};

using Action = std::function<EditorOutcome(Rig&)>;

// The rig is a parameter and not a capture because the scenario tables are built when the tests
// are registered, before any rig exists. The same holds for the other factories here.
Action nuovo() {
    return [](Rig& r) { return r.editor.newLens(); };
}
Action modifica() {
    return [](Rig& r) { return r.editor.editLens(); };
}
Action conferma() {
    return [](Rig& r) { return r.editor.confirm(); };
}
Action annulla() {
    return [](Rig& r) { return r.editor.cancel(); };
}
Action cancella() {
    return [](Rig& r) { return r.editor.deleteLens(); };
}
Action choose(int index) {
    // Copies the index, as the factory's parameter is gone when the action runs. Choosing a lens
    // while another is pending stores the pending one first: with "C" typed as a new lens after
    // "A" and "B", choosing 0 saves "C" as the third lens and makes "A" current.
    return [=](Rig& r) { return r.editor.chooseLens(index); };
}
Action type(Entry entry, const char* text) {
    // Only the pointer is copied, so the text must outlive the scenario; the string literals in
    // the tables do.
    return [=](Rig& r) {
        r.type(entry, QString::fromUtf8(text));
        // An empty outcome, since typing has no message or focus request to report; the step's
        // defaults expect just that.
        return EditorOutcome{};
    };
}
// Typing without leaving the entry, and Escape in it.
Action typing(Entry entry, const char* text) {
    return [=](Rig& r) {
        // Without commit() the record's field keeps its old value, but the dataset already goes to
        // Edit, and the editor's buttons follow.
        r.entries[entry]->edited(QString::fromUtf8(text));
        return EditorOutcome{};
    };
}
Action escape(Entry entry) {
    return [=](Rig& r) {
        r.entries[entry]->escape();
        return EditorOutcome{};
    };
}
Action clearList() {
    return [](Rig& r) {
        // Acts on the dataset behind the editor's back. The editor keeps its inserting buttons
        // afterwards, which is why a following "Conferma" fails for want of a pending record.
        lenscatalogue::clearList(*r.list, r.toolDir());
        return EditorOutcome{};
    };
}

// One action and what must hold after it. The defaults describe an open, empty catalogue at rest:
// browsing, no message, no error, no lens, no selection. A row therefore has to name the lenses
// even when the step leaves them alone. Designated initializers must follow the order of these
// fields, so a new field's place affects how rows can be written.
struct Step {
    const char* what;
    Action action;
    EditorState state;
    const char* acti = "";
    // No value means that the step must not produce a message; it does not mean that the message
    // goes unchecked.
    std::optional<QString> message = std::nullopt;
    bool focus = false;
    std::string error = "";
    CsvDataset::State list = CsvDataset::State::Browse;
    std::vector<const char*> lenses = {};  // saved descriptions in order; nullptr: no value
    const char* current = nullptr;         // description shown; nullptr: none
    int selected = -1;
    // Unlike the other expectations, null here skips the check altogether. To require an empty
    // serial a row would have to give "".
    const char* serial = nullptr;  // serial shown, when checked
};

// A named run of steps on one rig. The name becomes part of the test's name, so it may hold only
// letters and digits and must be unique within the table.
struct Scenario {
    const char* name;
    const char* catalogue;  // lines after the header; nullptr: the catalogue stays closed
    std::vector<Step> steps;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

FieldValue text(const char* utf8) {
    // Keeps a missing value apart from an empty one: null gives no value, "" gives a value of
    // length zero. The duplicate check and the selector's exact search tell the two apart.
    return utf8 ? FieldValue(QString::fromUtf8(utf8)) : std::nullopt;
}

class EditorScenario : public testing::TestWithParam<Scenario> {};

TEST_P(EditorScenario, FollowsTheStateAndTransitionTables) {
    // Each scenario gets its own rig, but its steps share it: a failed expectation in one step can
    // bring on others in the steps after it, so the first failure reported is the one to look at.
    Rig rig(GetParam().catalogue);
    int stateSignals = 0;
    // Connected after the rig has loaded, so the signals of the start are not counted.
    QObject::connect(&rig.editor, &LensEditor::stateChanged, [&] { ++stateSignals; });
    ASSERT_EQ(rig.editor.state(), kIdle);

    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(step.what);
        const EditorState before = rig.editor.state();
        const int signalsBefore = stateSignals;
        EditorOutcome outcome;
        std::string error;
        // Some steps are meant to throw. The text is kept and the checks below still run, which
        // shows the state the failure left behind: "Modifica" on a closed catalogue, for instance,
        // throws and yet leaves confirm and cancel enabled. The outcome then stays empty.
        try {
            outcome = step.action(rig);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, step.error);
        EXPECT_EQ(rig.editor.state(), step.state);
        // The signal must come when the state changed and must not come when it did not. More than
        // one signal in a step is accepted.
        EXPECT_EQ(stateSignals > signalsBefore, !(rig.editor.state() == before));
        EXPECT_EQ(rig.editor.acti(), step.acti);
        EXPECT_EQ(outcome.message, step.message);
        EXPECT_EQ(outcome.focusDescription, step.focus);
        // Checked apart from the editor's state because the two can differ. Choosing a lens during
        // "Nuovo" posts the new record and returns the dataset to Browse, while the editor keeps
        // its inserting buttons until "Conferma" or "Annulla".
        EXPECT_EQ(rig.list->state(), step.list);

        // Reads the stored records by position, without moving the cursor. A new record is not
        // among them until it is posted: after "C" is typed into a catalogue of "A" and "B", this
        // still gives "A" and "B" while the current description is "C".
        std::vector<FieldValue> lenses, expected;
        for (int i = 0; i < rig.list->recordCount(); ++i)
            lenses.push_back(rig.list->fieldValue(i, lenscatalogue::Lens));
        for (const char* lens : step.lenses) expected.push_back(text(lens));
        EXPECT_EQ(lenses, expected);

        // A closed dataset is not asked for a value; it counts as having none, and the entry must
        // then be empty.
        const FieldValue current = rig.list->active() ? rig.list->value("Lens") : std::nullopt;
        EXPECT_EQ(current, text(step.current));
        // A missing description shows as an empty text, so the entry alone cannot tell it from an
        // empty one; the comparison above does.
        EXPECT_EQ(rig.entries[DBEdit1]->text(), current.value_or(QString()));
        EXPECT_EQ(rig.selector.itemIndex(), step.selected);
        // The selector's text is compared only when something is selected. During "Nuovo" the
        // index is -1 while the typed description is already the current value, so the two would
        // rightly differ.
        if (step.selected >= 0) {
            EXPECT_EQ(rig.selector.currentText(), current.value_or(QString()));
        }
        if (step.serial) {
            EXPECT_EQ(rig.entries[DBEdit2]->text(), QString::fromUtf8(step.serial));
        }
    }
}

using S = CsvDataset::State;

// Each row names what it checks; a field left out expects Step's default.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Tables, EditorScenario, testing::Values(
    Scenario{"NewLensConfirmed", "A,1\nB,2\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A", "B"}},
        {.what = "description typed", .action = type(DBEdit1, "C"), .state = kInserting,
         .acti = "new", .list = S::Insert, .lenses = {"A", "B"}, .current = "C"},
        {.what = "serial typed", .action = type(DBEdit2, "77"), .state = kInserting, .acti = "new",
         .list = S::Insert, .lenses = {"A", "B"}, .current = "C", .serial = "77"},
        {.what = "Conferma", .action = conferma(), .state = kIdle, .acti = "new",
         .message = LensEditor::inserted, .lenses = {"A", "B", "C"}, .current = "C", .selected = 2,
         .serial = "77"}}},
    Scenario{"CaseVariantSavedAsNewLens", "Manual 50,1\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"Manual 50"}},
        {.what = "case variant typed", .action = type(DBEdit1, "MANUAL 50"), .state = kInserting,
         .acti = "new", .list = S::Insert, .lenses = {"Manual 50"}, .current = "MANUAL 50"},
        {.what = "Conferma", .action = conferma(), .state = kIdle, .acti = "new",
         .message = LensEditor::inserted, .lenses = {"Manual 50", "MANUAL 50"},
         .current = "MANUAL 50", .selected = 1}}},
    Scenario{"SameDescriptionKeptPendingForCorrection", "A,1\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A"}},
        {.what = "existing description typed", .action = type(DBEdit1, "A"), .state = kInserting,
         .acti = "new", .list = S::Insert, .lenses = {"A"}, .current = "A"},
        {.what = "Conferma", .action = conferma(), .state = kInserting, .acti = "new",
         .message = LensEditor::duplicate, .list = S::Insert, .lenses = {"A"}, .current = "A"},
        {.what = "description corrected", .action = type(DBEdit1, "A2"), .state = kInserting,
         .acti = "new", .list = S::Insert, .lenses = {"A"}, .current = "A2"},
        {.what = "Conferma", .action = conferma(), .state = kIdle, .acti = "new",
         .message = LensEditor::inserted, .lenses = {"A", "A2"}, .current = "A2", .selected = 1}}},
    Scenario{"SameDescriptionThenCancelled", "A,1\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A"}},
        {.what = "existing description typed", .action = type(DBEdit1, "A"), .state = kInserting,
         .acti = "new", .list = S::Insert, .lenses = {"A"}, .current = "A"},
        {.what = "Conferma", .action = conferma(), .state = kInserting, .acti = "new",
         .message = LensEditor::duplicate, .list = S::Insert, .lenses = {"A"}, .current = "A"},
        {.what = "Annulla", .action = annulla(), .state = kIdleOpen, .acti = "new",
         .message = LensEditor::cancelled, .lenses = {"A"}, .current = "A", .selected = 0}}},
    Scenario{"SerialChanged", "A,1,,,,S1\nB,2,,,,S2\n", {
        {.what = "Modifica", .action = modifica(), .state = kChanging, .acti = "upd",
         .list = S::Edit, .lenses = {"A", "B"}, .current = "B", .selected = 1, .serial = "S2"},
        {.what = "serial typed", .action = type(DBEdit2, "S9"), .state = kChanging, .acti = "upd",
         .list = S::Edit, .lenses = {"A", "B"}, .current = "B", .selected = 1, .serial = "S9"},
        {.what = "Conferma", .action = conferma(), .state = kIdle, .acti = "upd",
         .message = LensEditor::updated, .lenses = {"A", "B"}, .current = "B", .selected = 1,
         .serial = "S9"},
        {.what = "first lens chosen", .action = choose(0), .state = kIdle, .acti = "upd",
         .lenses = {"A", "B"}, .current = "A", .selected = 0, .serial = "S1"},
        {.what = "changed lens chosen again", .action = choose(1), .state = kIdle, .acti = "upd",
         .lenses = {"A", "B"}, .current = "B", .selected = 1, .serial = "S9"}}},
    Scenario{"ChangeConfirmedWithoutTyping", "A,1,,,,S1\n", {
        {.what = "Modifica", .action = modifica(), .state = kChanging, .acti = "upd",
         .list = S::Edit, .lenses = {"A"}, .current = "A", .selected = 0},
        {.what = "Conferma", .action = conferma(), .state = kIdle, .acti = "upd",
         .message = LensEditor::updated, .lenses = {"A"}, .current = "A", .selected = 0,
         .serial = "S1"}}},
    // After "Annulla" the entries stay open; typing into one is a change like "Modifica"
    // starts: it can be confirmed or cancelled, and Escape undoing it ends it.
    Scenario{"NewLensCancelledThenOpenEntryTyped", "A,1\nB,2,,,,S2\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A", "B"}},
        {.what = "Annulla", .action = annulla(), .state = kIdleOpen, .acti = "new",
         .message = LensEditor::cancelled, .lenses = {"A", "B"}, .current = "B", .selected = 1,
         .serial = "S2"},
        {.what = "serial typed into the open entry", .action = type(DBEdit2, "S7"),
         .state = editing(true, true), .acti = "upd", .list = S::Edit, .lenses = {"A", "B"},
         .current = "B", .selected = 1, .serial = "S7"},
        {.what = "Annulla drops the typed change", .action = annulla(), .state = kIdleOpen,
         .acti = "upd", .message = LensEditor::cancelled, .lenses = {"A", "B"}, .current = "B",
         .selected = 1, .serial = "S2"},
        {.what = "serial typed again", .action = type(DBEdit2, "S8"), .state = editing(true, true),
         .acti = "upd", .list = S::Edit, .lenses = {"A", "B"}, .current = "B", .selected = 1,
         .serial = "S8"},
        {.what = "Conferma saves it in place", .action = conferma(), .state = kIdle,
         .acti = "upd", .message = LensEditor::updated, .lenses = {"A", "B"}, .current = "B",
         .selected = 1, .serial = "S8"}}},
    Scenario{"ChangeCancelledThenSerialTyped", "A,1,,,,S1\n", {
        {.what = "Modifica", .action = modifica(), .state = kChanging, .acti = "upd",
         .list = S::Edit, .lenses = {"A"}, .current = "A", .selected = 0},
        {.what = "Annulla", .action = annulla(), .state = kIdleOpenButDescription, .acti = "upd",
         .message = LensEditor::cancelled, .lenses = {"A"}, .current = "A", .selected = 0},
        {.what = "serial being typed", .action = typing(DBEdit2, "S2"), .state = kChanging,
         .acti = "upd", .list = S::Edit, .lenses = {"A"}, .current = "A", .selected = 0,
         .serial = "S2"},
        {.what = "Escape undoes the only change", .action = escape(DBEdit2),
         .state = kIdleOpenButDescription, .acti = "upd", .lenses = {"A"}, .current = "A",
         .selected = 0, .serial = "S1"},
        {.what = "serial typed and left", .action = type(DBEdit2, "S3"), .state = kChanging,
         .acti = "upd", .list = S::Edit, .lenses = {"A"}, .current = "A", .selected = 0,
         .serial = "S3"},
        {.what = "another value being typed", .action = typing(DBEdit3, "2"), .state = kChanging,
         .acti = "upd", .list = S::Edit, .lenses = {"A"}, .current = "A", .selected = 0,
         .serial = "S3"},
        {.what = "Escape keeps the change already made", .action = escape(DBEdit3),
         .state = kChanging, .acti = "upd", .list = S::Edit, .lenses = {"A"}, .current = "A",
         .selected = 0, .serial = "S3"},
        {.what = "Conferma", .action = conferma(), .state = kIdle, .acti = "upd",
         .message = LensEditor::updated, .lenses = {"A"}, .current = "A", .selected = 0,
         .serial = "S3"}}},
    Scenario{"TypedChangeSettledByChoosingALens", "A,1,,,,S1\nB,2,,,,S2\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A", "B"}},
        {.what = "Annulla", .action = annulla(), .state = kIdleOpen, .acti = "new",
         .message = LensEditor::cancelled, .lenses = {"A", "B"}, .current = "B", .selected = 1},
        {.what = "serial being typed", .action = typing(DBEdit2, "S9"),
         .state = editing(true, true), .acti = "upd", .list = S::Edit, .lenses = {"A", "B"},
         .current = "B", .selected = 1, .serial = "S9"},
        {.what = "first lens chosen", .action = choose(0), .state = kIdleOpen, .acti = "upd",
         .lenses = {"A", "B"}, .current = "A", .selected = 0, .serial = "S1"},
        {.what = "changed lens chosen again", .action = choose(1), .state = kIdleOpen,
         .acti = "upd", .lenses = {"A", "B"}, .current = "B", .selected = 1, .serial = "S9"}}},
    // Escape inside "Modifica Obiettivo" drops only the typed text: the change stays open until
    // "Conferma" or "Annulla".
    Scenario{"EscapeWhileChanging", "A,1,,,,S1\n", {
        {.what = "Modifica", .action = modifica(), .state = kChanging, .acti = "upd",
         .list = S::Edit, .lenses = {"A"}, .current = "A", .selected = 0},
        {.what = "serial being typed", .action = typing(DBEdit2, "S2"), .state = kChanging,
         .acti = "upd", .list = S::Edit, .lenses = {"A"}, .current = "A", .selected = 0,
         .serial = "S2"},
        {.what = "Escape", .action = escape(DBEdit2), .state = kChanging, .acti = "upd",
         .list = S::Edit, .lenses = {"A"}, .current = "A", .selected = 0, .serial = "S1"}}},
    Scenario{"LastLensDeleted", "A\nB\nC\n", {
        {.what = "Cancella", .action = cancella(), .state = kIdle, .lenses = {"A", "B"},
         .current = "B", .selected = 1},
        {.what = "first lens chosen", .action = choose(0), .state = kIdle, .lenses = {"A", "B"},
         .current = "A", .selected = 0},
        {.what = "Cancella", .action = cancella(), .state = kIdle, .lenses = {"B"}, .current = "B",
         .selected = 0},
        {.what = "Cancella", .action = cancella(), .state = kIdle},
        {.what = "Cancella on the empty catalogue", .action = cancella(), .state = kIdle,
         .error = "list : The dataset is empty"}}},
    // The entry chosen is the record made current, whatever other lens shares its description.
    Scenario{"CaseVariantChosen", "lens,1\nLENS,2\n", {
        {.what = "case variant chosen", .action = choose(1), .state = kIdle,
         .lenses = {"lens", "LENS"}, .current = "LENS", .selected = 1}}},
    Scenario{"DuplicateChosen", "Twin,1,,,,first\nTwin,2,,,,second\nB\n", {
        {.what = "second twin chosen", .action = choose(1), .state = kIdle,
         .lenses = {"Twin", "Twin", "B"}, .current = "Twin", .selected = 1, .serial = "second"},
        {.what = "first twin chosen", .action = choose(0), .state = kIdle,
         .lenses = {"Twin", "Twin", "B"}, .current = "Twin", .selected = 0, .serial = "first"},
        {.what = "Modifica of the first twin", .action = modifica(), .state = kChanging,
         .acti = "upd", .list = S::Edit, .lenses = {"Twin", "Twin", "B"}, .current = "Twin",
         .selected = 0, .serial = "first"},
        {.what = "second twin chosen while changing", .action = choose(1), .state = kChanging,
         .acti = "upd", .lenses = {"Twin", "Twin", "B"}, .current = "Twin", .selected = 1,
         .serial = "second"},
        {.what = "Modifica of the second twin", .action = modifica(), .state = kChanging,
         .acti = "upd", .list = S::Edit, .lenses = {"Twin", "Twin", "B"}, .current = "Twin",
         .selected = 1, .serial = "second"},
        {.what = "its serial typed", .action = type(DBEdit2, "2nd"), .state = kChanging,
         .acti = "upd", .list = S::Edit, .lenses = {"Twin", "Twin", "B"}, .current = "Twin",
         .selected = 1, .serial = "2nd"},
        {.what = "Conferma keeps the second twin current", .action = conferma(), .state = kIdle,
         .acti = "upd", .message = LensEditor::updated, .lenses = {"Twin", "Twin", "B"},
         .current = "Twin", .selected = 1, .serial = "2nd"}}},
    Scenario{"LensChosenWhileNewOneTyped", "A\nB\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A", "B"}},
        {.what = "description typed", .action = type(DBEdit1, "C"), .state = kInserting,
         .acti = "new", .list = S::Insert, .lenses = {"A", "B"}, .current = "C"},
        {.what = "first lens chosen", .action = choose(0), .state = kInserting, .acti = "new",
         .lenses = {"A", "B", "C"}, .current = "A", .selected = 0},
        {.what = "Conferma", .action = conferma(), .state = kIdleOpen, .acti = "new",
         .lenses = {"A", "B", "C"}, .current = "A", .selected = 0}}},
    // No lens to update: the blank record stays pending, and so do "Conferma" and "Annulla".
    Scenario{"ChangeOnEmptyCatalogue", "", {
        {.what = "Modifica", .action = modifica(), .state = kChanging, .acti = "upd",
         .list = S::Insert},
        {.what = "Conferma", .action = conferma(), .state = kChanging, .acti = "upd",
         .list = S::Insert},
        {.what = "Annulla", .action = annulla(), .state = kIdleOpenButDescription, .acti = "upd",
         .message = LensEditor::cancelled}}},
    Scenario{"ChangeOnClosedCatalogue", nullptr, {
        {.what = "Modifica", .action = modifica(), .state = editing(false, false),
         .error = kInactive, .list = S::Inactive},
        {.what = "Annulla", .action = annulla(), .state = kIdle, .message = LensEditor::cancelled,
         .list = S::Inactive}}},
    Scenario{"NewOnClosedCatalogue", nullptr, {
        {.what = "Nuovo", .action = nuovo(), .state = kIdle, .error = kInactive,
         .list = S::Inactive},
        {.what = "lens chosen from the empty selector", .action = choose(0), .state = kIdle,
         .list = S::Inactive}}},
    Scenario{"ConfirmNewAfterClearing", "A\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A"}},
        {.what = "description typed", .action = type(DBEdit1, "N"), .state = kInserting,
         .acti = "new", .list = S::Insert, .lenses = {"A"}, .current = "N"},
        {.what = "Eliminare Lista", .action = clearList(), .state = kInserting, .acti = "new"},
        {.what = "Conferma", .action = conferma(), .state = kInserting, .acti = "new",
         .error = kNotEditing},
        {.what = "Annulla", .action = annulla(), .state = kIdleOpen, .acti = "new",
         .message = LensEditor::cancelled}}},
    Scenario{"BlankNewLensConfirmed", "A\n", {
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A"}},
        {.what = "Conferma", .action = conferma(), .state = kIdle, .acti = "new",
         .message = LensEditor::inserted, .lenses = {"A", nullptr}, .selected = 1},
        {.what = "Nuovo", .action = nuovo(), .state = kInserting, .acti = "new", .focus = true,
         .list = S::Insert, .lenses = {"A", nullptr}},
        {.what = "Conferma without a description", .action = conferma(), .state = kInserting,
         .acti = "new", .message = LensEditor::duplicate, .list = S::Insert,
         .lenses = {"A", nullptr}}}}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });
// clang-format on

TEST(LensEditor, AKeyLongerThanTheDescriptionWidthFindsTheLensItBeginsWith) {
    // The rig starts closed, so the test can write its own catalogue file with a description built
    // at run time, and load it afterwards.
    Rig rig(nullptr);
    testsupport::writeFile(rig.toolDir() + "Lentara.csv",
                           catalogueHeader + QByteArray(40, 'L') + ",1\nB\n");
    lenscatalogue::loadAtStart(*rig.list, rig.toolDir());
    // The key has 43 characters and the field holds 40, so the search must succeed on the first
    // 40. The load leaves record 1 current, so ending on record 0 proves that the search moved the
    // cursor, and the selector with it.
    EXPECT_TRUE(rig.list->locate("Lens", QString(40, 'L') + "-41", true));
    EXPECT_EQ(rig.list->recNo(), 0);
    EXPECT_EQ(rig.selector.itemIndex(), 0);
}

TEST(LensEditor, ClosingStoresAChangeNotYetConfirmed) {
    Rig rig("A,1,,,,S1\n");
    rig.editor.editLens();
    rig.entries[DBEdit2]->edited("S2");  // still in the entry when the window closes
    // Neither commit() nor confirm() was called: closing itself must take the text from the entry,
    // post the record and write it. The serial is the sixth column, so "S2" comes last in the
    // line.
    EXPECT_TRUE(lenscatalogue::saveAtClose(*rig.list, rig.toolDir()));
    EXPECT_EQ(testsupport::readFile(rig.toolDir() + "Lentara.csv"),
              catalogueHeader + "A,1,,,,S2\n");
}

TEST(LensEditor, ClosingRightAfterNuovoStoresNothing) {
    Rig rig("A\n");
    // An untouched new record is dropped by the close. This differs from "Conferma", which does
    // store a blank lens when no other lens lacks a description (see BlankNewLensConfirmed in the
    // table).
    rig.editor.newLens();
    EXPECT_TRUE(lenscatalogue::saveAtClose(*rig.list, rig.toolDir()));
    EXPECT_EQ(testsupport::readFile(rig.toolDir() + "Lentara.csv"), catalogueHeader + "A,,,,,\n");
}

TEST(LensEditor, ConfermaTakesTheDescriptionStillInTheEntry) {
    Rig rig("A\n");
    rig.editor.newLens();
    // If confirm() looked only at the record, it would find no description there, see no duplicate
    // and store a second lens. The count of 1 rules that out.
    rig.entries[DBEdit1]->edited("A");  // the button is pressed without leaving the entry
    const EditorOutcome outcome = rig.editor.confirm();
    EXPECT_EQ(outcome.message, LensEditor::duplicate);
    EXPECT_EQ(rig.list->recordCount(), 1);
}

TEST(LensEditor, StartShowsTheLastLens) {
    Rig rig("A,1,2,3,4,S1\nB,5,6,7,8,S2\n");
    // The second line is B,5,6,7,8,S2. The serial moves up to the second entry, and the fourth and
    // fifth columns appear crossed: 8 is in DBEdit5 and 7 in DBEdit6.
    const char* expected[] = {"B", "S2", "5", "6", "8", "7"};  // DBEdit1 to DBEdit6
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(rig.entries[i]->text(), expected[i]);
    EXPECT_EQ(rig.selector.itemIndex(), 1);
    EXPECT_EQ(rig.selector.currentText(), "B");
}

// The update button as the window keeps it: recomputed when the selection, the catalogue or the
// ticks change.
struct UpdateButton {
    // Both signals are needed. "Modifica" leaves the selection where it was and only makes the
    // record pending, so a button that listened to the selection alone would stay enabled. The
    // connections hold this object's address, so it must not be copied or moved.
    explicit UpdateButton(Rig& rig) : rig(rig) {
        QObject::connect(&rig.selector, &LensSelector::selectionChanged, [this] { apply(); });
        QObject::connect(rig.list.get(), &CsvDataset::changed, [this] { apply(); });
    }
    void tick(qint32 count) {
        checkedcount = count;
        apply();
    }
    // Computes the value afresh from the count and the selector instead of adjusting the old one,
    // so it does not matter which signal arrives first or how often.
    void apply() { enabled = updateButtonEnabled(checkedcount, rig.selector); }

    Rig& rig;
    qint32 checkedcount = 0;
    bool enabled = false;
};

TEST(UpdateButtonRule, EnabledExactlyWithATickASelectedLensAndNothingPending) {
    struct Case {
        qint32 checkedcount;
        int itemIndex;
        bool pending;
        bool enabled;
    };
    // Each of the three conditions fails on its own in at least one row: {0, 0, false} lacks a
    // tick, {1, -1, false} lacks a lens and {1, 0, true} has a record pending. A negative count is
    // treated like zero, and index 0 is a valid selection.
    const Case cases[] = {{0, -1, false, false}, {0, 0, false, false}, {1, -1, false, false},
                          {1, 0, false, true},   {3, 2, false, true},  {-1, 0, false, false},
                          {2, -1, false, false}, {1, 0, true, false},  {3, 2, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(updateButtonEnabled(c.checkedcount, c.itemIndex, c.pending), c.enabled)
            << c.checkedcount << " ticked, item " << c.itemIndex << ", pending " << c.pending;
    }
}

// The button and the run's own check agree at every step: with a lens selected and nothing
// pending the run takes the selected lens as stored; otherwise it refuses with the reason.
TEST(UpdateButtonRule, FollowsEveryChangeOfTheSelection) {
    Rig rig("A\nB\n");
    UpdateButton button(rig);
    // The refusal concerns the lens only. With the ticks removed the button is off, yet None is
    // expected, because the selected lens could still be used.
    enum Refusal { None, Pending, NoLens };
    struct Step {
        const char* what;
        std::function<void()> action;
        bool enabled;
        Refusal refusal;
    };
    // The steps depend on each other and must stay in this order. For example, "Conferma" adds "C"
    // to "A" and "B"; later "A" is chosen and deleted, which leaves "B" and "C" with "C" selected.
    // The actions refer to the local rig and button, so both must outlive this list.
    const std::vector<Step> steps = {
        {"photo ticked, last lens selected at start", [&] { button.tick(1); }, true, None},
        {"Nuovo leaves no selection", [&] { rig.editor.newLens(); }, false, Pending},
        {"new description typed", [&] { rig.type(DBEdit1, "C"); }, false, Pending},
        {"Conferma selects the new lens", [&] { rig.editor.confirm(); }, true, None},
        {"tick removed", [&] { button.tick(0); }, false, None},
        {"photos ticked again", [&] { button.tick(2); }, true, None},
        {"Nuovo", [&] { rig.editor.newLens(); }, false, Pending},
        {"Annulla returns to the former lens", [&] { rig.editor.cancel(); }, true, None},
        {"Modifica keeps the selection but makes the lens pending", [&] { rig.editor.editLens(); },
         false, Pending},
        {"a changed value typed", [&] { rig.type(DBEdit3, "9"); }, false, Pending},
        {"Annulla drops the change", [&] { rig.editor.cancel(); }, true, None},
        {"typing into an entry left open makes the lens pending",
         [&] { rig.entries[DBEdit3]->edited("7"); }, false, Pending},
        {"choosing the lens settles it", [&] { rig.editor.chooseLens(0); }, true, None},
        {"selected lens deleted, the new last one selected", [&] { rig.editor.deleteLens(); }, true,
         None},
        {"Eliminare Lista", [&] { lenscatalogue::clearList(*rig.list, rig.toolDir()); }, false,
         NoLens},
        {"ticks on an empty catalogue", [&] { button.tick(5); }, false, NoLens},
        // Changing a lens in an empty catalogue starts a new one, pending like any other.
        {"Modifica on the empty catalogue", [&] { rig.editor.editLens(); }, false, Pending},
    };
    // A pending record takes precedence over a missing selection: after "Nuovo" the selector has
    // no item, and still this text is expected and not the one about no lens being selected.
    const QString pendingText =
        "Confermare o annullare prima l'obiettivo in corso di inserimento o modifica: nessuna "
        "foto è stata aggiornata.";
    const QString noLensText = "Nessun obiettivo selezionato: nessuna foto è stata aggiornata.";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        EXPECT_EQ(button.enabled, step.enabled);
        // The stored flag is compared with a fresh calculation, so a change that reached the
        // dataset without a signal to the button shows up here.
        EXPECT_EQ(button.enabled, updateButtonEnabled(button.checkedcount, rig.selector));
        const std::optional<QString> refusal = selectedLensRefusal(rig.selector);
        const Record* record = rig.selector.selectedRecord();
        switch (step.refusal) {
            case None:
                EXPECT_EQ(refusal, std::nullopt);
                // Asserted because the record is dereferenced on the next line. In the two refused
                // cases the selector must give no record at all, so a caller cannot take values
                // that are still being edited.
                ASSERT_NE(record, nullptr);
                EXPECT_EQ((*record)[size_t(rig.list->fieldIndex("Lens"))], rig.selector.keyValue());
                break;
            case Pending:
                EXPECT_EQ(refusal, pendingText);
                EXPECT_EQ(record, nullptr);
                break;
            case NoLens:
                EXPECT_EQ(refusal, noLensText);
                EXPECT_EQ(record, nullptr);
                break;
        }
    }
}

TEST(LensSelector, ListsEveryLensInOrderWithDuplicatesAndSelectsByPosition) {
    // The quoted empty value in the fourth line is read as a description of length zero. The
    // record appended next has no description at all, which gives the list both kinds of blank, at
    // positions 3 and 4.
    Rig rig("A\na\nA\n''\n");
    rig.list->append();
    rig.list->setValue("Fnumber", QStringLiteral("2"));
    rig.list->post();  // a lens without description value
    EXPECT_EQ(rig.selector.keys(),
              (std::vector<FieldValue>{text("A"), text("a"), text("A"), text(""), std::nullopt}));
    // Shown as empty text although the key has no value; whoever needs the difference must use
    // keys() or keyValue().
    EXPECT_EQ(rig.selector.text(4), "");
    for (int i = 0; i < 5; ++i) {
        rig.list->moveTo(i);
        // The position comes from the cursor and not from the description: on the third record,
        // also "A", the index must be 2, where a search by text would give 0.
        EXPECT_EQ(rig.selector.itemIndex(), i);
        EXPECT_EQ(rig.selector.keyValue(), rig.list->value("Lens"));
        // Compares addresses: the selector hands out the dataset's own record and no copy, so the
        // pointer is tied to the dataset's storage.
        EXPECT_EQ(rig.selector.selectedRecord(), &rig.list->record(i));
    }
    // The exact search by description, for the duplicate check of a new lens.
    const std::pair<FieldValue, int> firstEqual[] = {
        {text("A"), 0}, {text("a"), 1}, {text(""), 3}, {std::nullopt, 4}, {text("b"), -1}};
    for (const auto& [key, index] : firstEqual) EXPECT_EQ(rig.selector.indexOf(key), index);
}

// Two lenses of one description: the one chosen is the one whose values the update run takes,
// as the entries show them.
TEST(LensSelector, TheChosenEntryIsTheSelectedRecord) {
    // The twins share a description but differ in the other five values, so taking the wrong
    // record shows up in every entry except the first.
    Rig rig("Same,1.4,1.4,50,75,S1\nSame,2.8,2.8,85,128,S2\nOther,4\n");
    const char* const shown[][6] = {
        {"Same", "S1", "1.4", "1.4", "75", "50"},  // DBEdit1 to DBEdit6
        {"Same", "S2", "2.8", "2.8", "128", "85"},
    };
    // Starts from "Other", the last record, goes to the second twin, then to the first and back. A
    // lookup by description would stop at index 0 and fail for the second twin.
    for (const int chosen : {1, 0, 1}) {
        SCOPED_TRACE(chosen);
        rig.editor.chooseLens(chosen);
        EXPECT_EQ(rig.list->recNo(), chosen);
        EXPECT_EQ(rig.selector.itemIndex(), chosen);
        const Record* selected = rig.selector.selectedRecord();
        ASSERT_EQ(selected, &rig.list->record(chosen));
        for (std::size_t i = 0; i < lensEntries.size(); ++i) {
            EXPECT_EQ(rig.entries[i]->text(), shown[chosen][i]);
            // lensEntries maps an entry to its column. Comparing through it shows that what the
            // entries display and what the selected record holds are the same values, in spite of
            // the different orders.
            EXPECT_EQ((*selected)[std::size_t(lensEntries[i].field)], text(shown[chosen][i]));
        }
    }
    // Chosen while a new lens is being typed: the new lens is stored at the end and the chosen
    // twin, not the first, becomes current.
    rig.editor.newLens();
    rig.type(DBEdit1, "New");
    rig.editor.chooseLens(1);
    // Three stored lenses plus "New" make four. "New" goes to position 3, so the position chosen
    // before the save still means the same twin after it.
    EXPECT_EQ(rig.list->recordCount(), 4);
    EXPECT_EQ(rig.list->recNo(), 1);
    EXPECT_EQ(rig.selector.selectedRecord(), &rig.list->record(1));
}

TEST(LensSelector, NewLensListedOnlyOnceSaved) {
    Rig rig("A\n");
    int rebuilds = 0;
    QObject::connect(&rig.selector, &LensSelector::itemsChanged, [&] { ++rebuilds; });
    // Works on the dataset directly, without the editor, to show that the selector follows the
    // dataset's own signals.
    rig.list->append();
    rig.list->setValue("Lens", QStringLiteral("B"));
    EXPECT_EQ(rig.selector.count(), 1);
    EXPECT_EQ(rebuilds, 0);
    rig.list->post();
    EXPECT_EQ(rig.selector.keys(), (std::vector<FieldValue>{text("A"), text("B")}));
    // Exactly one rebuild for the post: the list must neither miss the saved lens nor be rebuilt
    // while its description was being set.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(rig.selector.itemIndex(), 1);
}

TEST(LensSelector, MovingTheCursorDoesNotRebuildTheList) {
    Rig rig("A\nB\nC\n");
    int rebuilds = 0, selections = 0;
    QObject::connect(&rig.selector, &LensSelector::itemsChanged, [&] { ++rebuilds; });
    QObject::connect(&rig.selector, &LensSelector::selectionChanged, [&] { ++selections; });
    // The loop body is empty because only the moves matter. The last next() reaches the end with
    // "C" still current, so it adds no further selection signal.
    for (rig.list->first(); !rig.list->eof(); rig.list->next()) {
    }
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(selections, 3);  // C to A, then B, then C
}

TEST(LensSelector, ClosedCatalogueListsNothing) {
    Rig rig("A\nB\n");
    // Closing must clear what the selector had listed; otherwise it would keep positions for
    // records that are no longer there.
    rig.list->close();
    EXPECT_EQ(rig.selector.count(), 0);
    EXPECT_EQ(rig.selector.itemIndex(), -1);
    EXPECT_EQ(rig.selector.keyValue(), std::nullopt);
    EXPECT_EQ(rig.selector.currentText(), "");
}

TEST(EntryBinding, TypedTextReachesTheRecordWhenTheEntryIsLeft) {
    Rig rig("A,1,,,,S1\n");
    EntryBinding& serial = *rig.entries[DBEdit2];
    // The return value says that the text was accepted. From here until commit() the entry shows
    // "S2" while the record holds "S1"; code that reads the record in between gets the old value.
    EXPECT_TRUE(serial.edited("S2"));
    EXPECT_EQ(rig.list->state(), CsvDataset::State::Edit);
    EXPECT_TRUE(serial.typing());
    EXPECT_EQ(rig.list->asString("Serial"), "S1");
    EXPECT_EQ(serial.text(), "S2");
    serial.commit();
    EXPECT_FALSE(serial.typing());
    EXPECT_EQ(rig.list->asString("Serial"), "S2");
    // Leaving the entry fills the field but does not post the record; the change can still be
    // cancelled.
    EXPECT_EQ(rig.list->state(), CsvDataset::State::Edit);
}

// Escape drops the typed text; a record that the typing made pending is dropped with it when
// nothing else was changed, so no change is left waiting to be confirmed.
TEST(EntryBinding, EscapeShowsTheRecordsValueAgainAndUndoesTheTypedChange) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> before;  // after the serial was typed, before the escape
        CsvDataset::State after;
        const char* fnumber;
    };
    // Only in the first case did typing the serial itself put the dataset into Edit, so only there
    // does Escape return it to Browse. In the others something else started or shares the pending
    // change: another entry's value, "Modifica" or "Nuovo". Escape must leave that in place.
    const Case cases[] = {
        {"only the serial typed", [](Rig&) {}, CsvDataset::State::Browse, "1"},
        {"an aperture changed before", [](Rig& r) { r.type(DBEdit3, "2"); },
         CsvDataset::State::Edit, "2"},
        {"an aperture still being typed", [](Rig& r) { r.entries[DBEdit3]->edited("2"); },
         CsvDataset::State::Edit, "2"},
        {"the lens made pending by Modifica", [](Rig& r) { r.editor.editLens(); },
         CsvDataset::State::Edit, "1"},
        {"a new lens being entered", [](Rig& r) { r.editor.newLens(); }, CsvDataset::State::Insert,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig("A,1,,,,S1\n");
        EntryBinding& serial = *rig.entries[DBEdit2];
        // Runs before the serial is edited, so edited() meets a dataset that is already pending in
        // the last four cases.
        c.before(rig);
        int shown = 0;
        // Connected after the preparation, so only the typing and the Escape are counted. Together
        // they must give a single signal.
        QObject::connect(&serial, &EntryBinding::textChanged, [&] { ++shown; });
        // Not always "S1": after "Nuovo" the entry belongs to the blank record and is empty, and
        // Escape must return to that and not to the stored lens.
        const QString before = serial.text();
        serial.edited("S2");
        serial.escape();
        EXPECT_EQ(serial.text(), before);
        EXPECT_FALSE(serial.typing());
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(rig.list->state(), c.after);
        EXPECT_EQ(rig.entries[DBEdit3]->text(), c.fnumber);
        // Reads the stored lens at position 0, which is not the current record in the "Nuovo"
        // case, to show that the escaped text did not reach it.
        EXPECT_EQ(rig.list->fieldValue(0, lenscatalogue::Serial), text("S1"));
    }
}

TEST(EntryBinding, SettlingTakesTextStillBeingTyped) {
    Rig rig("A,1,,,,S1\nB,2\n");
    // The start makes the last lens current, so the cursor is first moved to "A", the lens whose
    // serial is to be typed.
    rig.list->moveTo(0);
    rig.entries[DBEdit2]->edited("S9");
    // The search has to settle the pending text before it moves, or "S9" would be lost or land in
    // the record of "B". The key "b" finds "B", so the search with true as its last argument
    // ignores case.
    EXPECT_TRUE(rig.list->locate("Lens", QStringLiteral("b"), true));
    EXPECT_EQ(rig.list->fieldValue(0, lenscatalogue::Serial), text("S9"));
    // "B" has no serial, so an entry still showing "S9" would mean that the typed text had
    // travelled along with the cursor.
    EXPECT_EQ(rig.entries[DBEdit2]->text(), "");
    EXPECT_EQ(rig.entries[DBEdit1]->text(), "B");
}

TEST(EntryBinding, CancelDropsTextBeingTyped) {
    Rig rig("A,1,,,,S1\n");
    rig.entries[DBEdit2]->edited("S9");
    // Cancelling the record must also clear the waiting text in the entry; otherwise a later
    // commit could bring "S9" back.
    rig.list->cancel();
    EXPECT_FALSE(rig.entries[DBEdit2]->typing());
    EXPECT_EQ(rig.entries[DBEdit2]->text(), "S1");
    EXPECT_EQ(rig.list->asString("Serial"), "S1");
}

TEST(EntryBinding, AcceptsAtMost255CharactersAndTheRecordKeepsItsWidth) {
    Rig rig("A\n");
    rig.editor.newLens();
    EntryBinding& description = *rig.entries[DBEdit1];
    // The character takes four bytes in UTF-8, so the three ways of counting give different
    // results: characters for the entry's limit, UTF-16 units inside QString, and bytes for the
    // field's width.
    const QString camera =
        QString::fromUtf8("\xF0\x9F\x93\xB7");  // one character, two UTF-16 units
    description.edited(camera.repeated(300));
    // The limit counts whole characters: 255 of them are kept, which is 510 UTF-16 units. Counting
    // units instead would keep about half as many and could split a pair.
    EXPECT_EQ(description.text(), camera.repeated(255));
    description.commit();
    // The commit cuts to the field's 40 bytes, 40 / 4 = 10 characters, and the entry then shows
    // the value as the record holds it, not as it was typed.
    EXPECT_EQ(description.text(), camera.repeated(10));  // 40 bytes
    EXPECT_EQ(rig.list->asString("Lens"), camera.repeated(10));
}

TEST(EntryBinding, TypingIntoAClosedCatalogueIsRefused) {
    Rig rig(nullptr);
    int shown = 0;
    QObject::connect(rig.entries[DBEdit3], &EntryBinding::textChanged, [&] { ++shown; });
    // A refusal still sends textChanged once, although the binding's own text stays empty: a
    // widget already holding the typed text needs that signal to go back to it.
    EXPECT_FALSE(rig.entries[DBEdit3]->edited("1.4"));
    EXPECT_EQ(rig.entries[DBEdit3]->text(), "");
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(rig.list->active());
}

TEST(EntryBinding, TypingIntoAnEmptyCatalogueStartsANewLens) {
    // The catalogue is open but has no record to edit, so the first text starts a new record. The
    // state is Insert here, where the same typing on a stored lens gives Edit.
    Rig rig("");
    rig.type(DBEdit3, "2.8");
    EXPECT_EQ(rig.list->state(), CsvDataset::State::Insert);
    EXPECT_EQ(rig.list->asString("Fnumber"), "2.8");
    EXPECT_EQ(rig.entries[DBEdit3]->text(), "2.8");
}

}  // namespace
