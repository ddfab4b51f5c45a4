#include "app/build_settings.h"

#include "app/view_form.h"

Build_Settings::Build_Settings(QObject* parent) : QObject(parent), material_(&materials().front())
{
    setObjectName(QStringLiteral("build_settings"));
}

void Build_Settings::set_match(const Match_Choice& match)
{
    if (match.kind == match_.kind && match.zt == match_.zt && match.vf == match_.vf)
        return;
    match_ = match;
    emit changed();
}

void Build_Settings::set_material(const Material& material)
{
    if (&material == material_)
        return;
    material_ = &material;
    emit changed();
}

void Build_Settings::set_unit(Length_Unit unit)
{
    if (unit == unit_)
        return;
    unit_ = unit;
    emit changed();
}

void Build_Settings::set_hairpin(double diameter, double spacing)
{
    if (diameter == hairpin_diameter_ && spacing == hairpin_spacing_)
        return;
    hairpin_diameter_ = diameter;
    hairpin_spacing_ = spacing;
    emit changed();
}

Build_Settings& build_settings(Design_Source& source)
{
    auto* settings = source.findChild<Build_Settings*>(QStringLiteral("build_settings"), Qt::FindDirectChildrenOnly);
    if (!settings)
        settings = new Build_Settings(&source);
    return *settings;
}
