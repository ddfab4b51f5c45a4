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

class Build_Settings;

// From the model to metal: the element conductor as a builder buys it
// (tubing by its outside diameter, or wire by its gauge), written into the
// main window's Wire Radius box as if typed; the units of every length
// shown; the conductor material the views apply to their own runs; and the
// cut list of the design as it stands, with its match, as CSV or PDF. Its
// figures come from one engine run at the design frequency, with the
// material, as a background job.
class Construction_Form : public View_Form {
    Q_OBJECT
public:
    explicit Construction_Form(Design_Source& source, QWidget* owner = nullptr);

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
    QComboBox* material_box() const { return material_; }
    QLineEdit* hairpin_diameter_box() const { return hairpin_diameter_; }
    QLineEdit* hairpin_spacing_box() const { return hairpin_spacing_; }
    QTableWidget* table() const { return table_; }

private:
    Job prepare() override;
    void show_failure(const QString& message) override;
    void fill_sizes();
    void show_cut();
    bool write_export(const QString& caption, const QString& name, const QString& filter,
                      const std::function<bool(const QString&, QString&)>& write);

    Build_Settings& build_;
    QComboBox* kind_ = nullptr;
    QComboBox* size_ = nullptr;
    QPushButton* apply_ = nullptr;
    QComboBox* unit_ = nullptr;
    QComboBox* material_ = nullptr;
    QLineEdit* hairpin_diameter_ = nullptr;
    QLineEdit* hairpin_spacing_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* note_ = nullptr;
    std::optional<Cut_List> cut_;
    Design design_{};
};
