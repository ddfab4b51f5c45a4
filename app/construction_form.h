#pragma once

#include <array>
#include <memory>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "app/export_file.h"
#include "app/view_form.h"
#include "tuning/construction.h"
#include "tuning/tubes.h"

// From the model to metal: the element conductor as a builder buys it
// (tubing by its outside diameter, or wire by its gauge), written into the
// main window's Wire Radius box as if typed; the units of every length
// shown; and the cut list of the design as it stands, with the document's
// match, as CSV or PDF. Its figures come from one engine run at the design
// frequency in the document's conditions, as a background job.
//
// Telescoped elements: each element's tube schedule, from the centre out,
// is edited here (from the tube tables or typed, in any unit) and goes into
// the document's conditions, so every view computes the telescoped antenna.
// The job then solves the tips first (solve_tips, through the document's
// store: with its progress and Stop, or at once when a view solved them);
// the window shows each element's substitute with the method's limits, the
// cut list per tube, and weight, wind area and wind load.
class Construction_Form : public View_Form {
    Q_OBJECT
public:
    explicit Construction_Form(Document& document, QWidget* owner = nullptr);

    File_Chooser choose_file;
    bool export_csv();
    bool export_pdf();
    // The cut list per tube as CSV (tube_cut_csv).
    bool export_tubes_csv();

    // Writes the chosen conductor's radius into Wire Radius, as typed.
    void apply_conductor();

    const std::optional<Cut_List>& cut() const { return cut_; }
    QString note() const { return note_->text(); }
    QString message() const { return message_->text(); }
    QComboBox* conductor_kind_box() const { return kind_; }
    QComboBox* conductor_box() const { return size_; }
    QPushButton* apply_button() const { return apply_; }
    QComboBox* unit_box() const { return unit_; }
    QTableWidget* table() const { return table_; }
    QTabWidget* tabs() const { return tabs_; }

    // The schedule editor of an element: Telescoped (off: a uniform element
    // of Wire Radius), its tubes from the centre out (Outside diameter,
    // Wall, Exposed length, Overlap; the tip's length is solved), a tube
    // from the tables added at the tip, the selected tube removed.
    QCheckBox* telescoped_box(Element_Kind kind) const { return editor(kind).telescoped; }
    QTableWidget* tubes_table(Element_Kind kind) const { return editor(kind).table; }
    QComboBox* tube_kind_box(Element_Kind kind) const { return editor(kind).tube_kind; }
    QComboBox* tube_size_box(Element_Kind kind) const { return editor(kind).tube_size; }
    QPushButton* add_tube_button(Element_Kind kind) const { return editor(kind).add; }
    QPushButton* remove_tube_button(Element_Kind kind) const { return editor(kind).remove; }
    QPushButton* same_tubes_button() const { return same_tubes_; }
    // The element's substitute and the limits checked, in words.
    QString substitute_text(Element_Kind kind) const { return editor(kind).substitute->text(); }
    // Why a typed tube was not taken; empty once all are good.
    QString tubes_note() const { return tubes_note_->text(); }

    // The tips as solved for the design drawn; none for uniform elements or
    // before a solve.
    const std::shared_ptr<const Telescoping>& telescoping() const { return telescoping_; }
    // The cut list per tube and the mechanics drawn.
    const std::vector<Tube_Cut>& tube_cuts_shown() const { return cuts_; }
    QTableWidget* tube_cut_table() const { return tube_cuts_; }
    QString mechanics_text() const { return mechanics_->text(); }
    QLineEdit* wind_speed_box() const { return wind_speed_; }
    QCheckBox* boom_box() const { return boom_; }
    QLineEdit* boom_length_box() const { return boom_length_; }

    // Where the cut list's trim list comes from, or why it has none.
    QString trim_note() const { return trim_note_->text(); }

private:
    struct Tube_Editor {
        Element_Kind kind = Element_Kind::driven;
        QGroupBox* box = nullptr;
        QCheckBox* telescoped = nullptr;
        QTableWidget* table = nullptr;
        QComboBox* tube_kind = nullptr;
        QComboBox* tube_size = nullptr;
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
        QLabel* substitute = nullptr;
        Tube_Schedule shown;  // the schedule the table shows, in metres
    };

    Job prepare() override;
    void show_failure(const QString& message) override;
    void redraw(Document::Change change) override;
    void fill_sizes();
    Conductor chosen_conductor() const;
    void show_cut();
    // The trim list of the last fit of the design drawn, at the end of the cut list.
    void add_trim_list();
    bool write_export(const QString& caption, const QString& name, const QString& filter,
                      const std::function<bool(const QString&, QString&)>& write);

    QWidget* make_editor(Tube_Editor& editor, const QString& title);
    const Tube_Editor& editor(Element_Kind kind) const { return editors_[kind == Element_Kind::driven ? 0 : 1]; }
    Tube_Editor& editor(Element_Kind kind) { return editors_[kind == Element_Kind::driven ? 0 : 1]; }
    void fill_tube_sizes(Tube_Editor& editor);
    // The editors from the document's conditions.
    void show_schedules();
    void show_schedule(Tube_Editor& editor);
    // A cell typed into: the schedule with that value, given to the document.
    void cell_typed(Tube_Editor& editor, int row, int column);
    void add_tube(Tube_Editor& editor);
    void remove_tube(Tube_Editor& editor);
    void set_telescoped(Tube_Editor& editor, bool on);
    // Gives the document the conditions with this element's tubes; false,
    // with the reason in the note, when they cannot be used.
    bool apply_tubes(Element_Kind kind, const Tube_Schedule& tubes);
    void show_substitutes();
    void show_tube_cuts();
    void show_mechanics();
    std::optional<Boom_Tube> typed_boom() const;
    double typed_wind_speed() const;

    QComboBox* kind_ = nullptr;
    QComboBox* size_ = nullptr;
    QPushButton* apply_ = nullptr;
    QComboBox* unit_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableWidget* table_ = nullptr;
    std::array<Tube_Editor, 2> editors_;
    QPushButton* same_tubes_ = nullptr;
    QLabel* tubes_note_ = nullptr;
    QTableWidget* tube_cuts_ = nullptr;
    QLabel* mechanics_ = nullptr;
    QLineEdit* wind_speed_ = nullptr;
    QCheckBox* boom_ = nullptr;
    QLineEdit* boom_diameter_ = nullptr;
    QLineEdit* boom_wall_ = nullptr;
    QLineEdit* boom_length_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* tubes_csv_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* note_ = nullptr;
    std::optional<Cut_List> cut_;
    std::optional<Impedance> feed_;  // the engine's at the design frequency, of the design drawn
    std::shared_ptr<const Telescoping> telescoping_;
    std::vector<Tube_Cut> cuts_;
    bool filling_ = false;  // the editors are being filled: no cell is typed

    QLabel* trim_note_ = nullptr;
    std::size_t trim_from_ = 0;  // the cut list's first row of the trim list; its size when none
};
