#pragma once

#include <functional>
#include <string>

#include <QObject>

#include "state/panel.h"
#include "tuning/construction.h"
#include "tuning/match.h"

class Design_Source;

// What a builder adds to the design the views show: the match between the
// feed and the line, the conductor's material, the units of lengths and
// the hairpin's conductors. One for the main window's design; the views
// apply it to their own runs, the main window's evaluation never.
class Build_Settings : public QObject {
    Q_OBJECT
public:
    explicit Build_Settings(QObject* parent = nullptr);

    const Match_Choice& match() const { return match_; }
    void set_match(const Match_Choice& match);
    const Material& material() const { return *material_; }
    void set_material(const Material& material);
    Length_Unit unit() const { return unit_; }
    void set_unit(Length_Unit unit);
    // The hairpin as built: a shorted line of two conductors of this
    // diameter at this centre spacing, both in metres.
    double hairpin_diameter() const { return hairpin_diameter_; }
    double hairpin_spacing() const { return hairpin_spacing_; }
    void set_hairpin(double diameter, double spacing);

    // Types a text into one of the main window's boxes as the user would
    // (its change rule applies), then, if asked, runs Run once so that
    // every view follows. The main window sets it; without one nothing is
    // typed.
    std::function<void(Box, const std::string&, bool run_once)> type_into;

signals:
    // A setting changed: the views compute again.
    void changed();

private:
    Match_Choice match_;
    const Material* material_;
    Length_Unit unit_ = Length_Unit::mm;
    double hairpin_diameter_ = 0.00635;  // 1/4" tubing
    double hairpin_spacing_ = 0.05;
};

// The build settings of the source's design, made on first use as a child
// of the source, so that every view of it reads the same ones.
Build_Settings& build_settings(Design_Source& source);
