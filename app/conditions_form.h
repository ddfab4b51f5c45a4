#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "app/document.h"

// The one place the design's world is set: the ground and the height over
// it, the metal of the elements, the line's Z0, the match and the hairpin's
// conductors. Every view, the map, the cut list and every export compute
// in it; the main window's nine commands keep free space and a perfect
// conductor. A choice applies at once, a typed value on Enter or on leaving
// its box; what cannot be used is said in the window and not applied.
class Conditions_Form : public QWidget {
    Q_OBJECT
public:
    explicit Conditions_Form(Document& document, QWidget* owner = nullptr);

    // Shows the window, or raises it.
    void present();
    // Reads every input and gives the document the conditions they make;
    // false, with the reason in the window, when one cannot be used.
    bool apply();

    QComboBox* ground_box() const { return ground_; }
    QLineEdit* height_box() const { return height_; }
    QComboBox* material_box() const { return material_; }
    QLineEdit* z0_box() const { return z0_; }
    QComboBox* match_box() const { return match_; }
    QLineEdit* zt_box() const { return zt_; }
    QLineEdit* vf_box() const { return vf_; }
    QLineEdit* hairpin_diameter_box() const { return hairpin_diameter_; }
    QLineEdit* hairpin_spacing_box() const { return hairpin_spacing_; }
    // What the window says of the last input that could not be used; empty
    // once all are good.
    QString note() const { return note_->text(); }
    // The elements' tubes in words: they are set in the construction window.
    QString tubes_text() const { return tubes_->text(); }

private:
    void show_conditions();
    void enable_inputs();

    Document& document_;
    QComboBox* ground_;
    QLineEdit* height_;
    QLabel* height_note_;
    QComboBox* material_;
    QLineEdit* z0_;
    QComboBox* match_;
    QLineEdit* zt_;
    QLineEdit* vf_;
    QLineEdit* hairpin_diameter_;
    QLineEdit* hairpin_spacing_;
    QLabel* tubes_;
    QLabel* note_;
    bool placed_ = false;
};
