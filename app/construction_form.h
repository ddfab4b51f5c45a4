#pragma once

#include <optional>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "app/export_file.h"
#include "app/view_form.h"
#include "tuning/construction.h"

// From the model to metal: the element conductor as a builder buys it
// (tubing by its outside diameter, or wire by its gauge), written into the
// main window's Wire Radius box as if typed; the units of every length
// shown; and the cut list of the design as it stands, with the document's
// match, as CSV or PDF. Its figures come from one engine run at the design
// frequency in the document's conditions, as a background job.
class Construction_Form : public View_Form {
    Q_OBJECT
public:
    explicit Construction_Form(Document& document, QWidget* owner = nullptr);

    File_Chooser choose_file;
    bool export_csv();
    bool export_pdf();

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
    // Where the cut list's trim list comes from, or why it has none.
    QString trim_note() const { return trim_note_->text(); }

private:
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

    QComboBox* kind_ = nullptr;
    QComboBox* size_ = nullptr;
    QPushButton* apply_ = nullptr;
    QComboBox* unit_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* note_ = nullptr;
    std::optional<Cut_List> cut_;
    std::optional<Impedance> feed_;  // the engine's at the design frequency, of the design drawn
    QLabel* trim_note_ = nullptr;
    std::size_t trim_from_ = 0;  // the cut list's first row of the trim list; its size when none
};
