#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/deck.h"
#include "engine/link.h"
#include "state/failure.h"
#include "support/test_support.h"
#include "tuning/construction.h"
#include "tuning/sweep.h"

namespace {

TEST(CutLength, RoundsAsABuilderCuts)
{
    constexpr double in = 0.0254;
    const struct {
        double metres;
        Length_Unit unit;
        const char* shown;
    } cases[] = {
        {(118 + 5.0 / 16) * in, Length_Unit::ft, "9' 10 5/16\""},
        {(118 + 5.0 / 16) * in, Length_Unit::in, "118 5/16\""},
        {3.0, Length_Unit::ft, "9' 10 1/8\""},       // 118.11 in: 1890/16 in lowest terms
        {0.3047, Length_Unit::ft, "1' 0\""},          // rounds up into the next foot
        {0.3048 + 0.5 * in, Length_Unit::ft, "1' 1/2\""},
        {in / 32 * 1.01, Length_Unit::in, "1/16\""},
        {0.0, Length_Unit::in, "0\""},
        {10.094, Length_Unit::mm, "10094 mm"},
        {2.5404, Length_Unit::mm, "2540 mm"},
        {2.5406, Length_Unit::mm, "2541 mm"},
        {2.5406, Length_Unit::cm, "254.1 cm"},
        {2.5406, Length_Unit::m, "2.541 m"},
        {-0.5, Length_Unit::mm, "-500 mm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut_length(c.metres, c.unit), c.shown) << c.metres << " " << unit_name(c.unit);
}

TEST(Units, ConvertBothWaysAndByName)
{
    const struct {
        Length_Unit unit;
        const char* name;
        double metres_per;
    } cases[] = {{Length_Unit::mm, "mm", 0.001},
                 {Length_Unit::cm, "cm", 0.01},
                 {Length_Unit::m, "m", 1},
                 {Length_Unit::in, "in", 0.0254},
                 {Length_Unit::ft, "ft", 0.3048}};
    for (const auto& c : cases) {
        EXPECT_NEAR(to_metres(3, c.unit), 3 * c.metres_per, 1e-12) << c.name;
        EXPECT_NEAR(from_metres(to_metres(7.25, c.unit), c.unit), 7.25, 1e-12) << c.name;
        EXPECT_EQ(unit_named(c.name), c.unit);
    }
    EXPECT_FALSE(unit_named("yd").has_value());
}

TEST(WireGauge, DiametersOfThePublishedTable)
{
    // mm, as wire tables print them.
    const struct {
        int gauge;
        const char* name;
        double mm;
    } cases[] = {{-3, "0000", 11.684}, {0, "0", 8.251}, {10, "10", 2.588},
                 {12, "12", 2.053},    {14, "14", 1.628}, {36, "36", 0.127}, {40, "40", 0.0799}};
    for (const auto& c : cases) {
        EXPECT_NEAR(awg_diameter(c.gauge) * 1000, c.mm, 0.0006) << c.name;
        EXPECT_EQ(awg_name(c.gauge), c.name);
    }
    EXPECT_NEAR(wire_radius_of(awg_diameter(12)), 1.0265e-3, 1e-6);
    for (int bad : {-4, 41})
        EXPECT_THROW(awg_diameter(bad), Failure) << bad;
}

TEST(Tubing, TablesRiseAndHoldTheCommonSizes)
{
    for (auto table : {inch_tubing(), metric_tubing()}) {
        ASSERT_GE(table.size(), 10u);
        for (std::size_t i = 1; i < table.size(); ++i)
            EXPECT_LT(table[i - 1].outside_diameter, table[i].outside_diameter) << table[i].name;
    }
    const auto has = [](std::span<const Tubing> t, const std::string& name, double metres) {
        for (const Tubing& s : t)
            if (s.name == name)
                return std::fabs(s.outside_diameter - metres) < 1e-9;
        return false;
    };
    EXPECT_TRUE(has(inch_tubing(), "1/2\"", 0.0127));
    EXPECT_TRUE(has(inch_tubing(), "1 1/8\"", 0.028575));
    EXPECT_TRUE(has(metric_tubing(), "20 mm", 0.020));
}

TEST(Materials, LdCardsOnlyForALossyMaterial)
{
    const struct {
        const char* name;
        const char* cards;
    } cases[] = {{"perfect", ""},
                 {"Aluminium", "LD 5,1,0,0,3E7,\r\nLD 5,2,0,0,3E7,\r\n"},
                 {"copper", "LD 5,1,0,0,5.8E7,\r\nLD 5,2,0,0,5.8E7,\r\n"}};
    for (const auto& c : cases) {
        const Material* m = material_named(c.name);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(ld_cards(*m), c.cards);
    }
    EXPECT_EQ(material_named("brass"), nullptr);
    EXPECT_EQ(conductivity_cards(1.25e-3), "LD 5,1,0,0,1.25E-3,\r\nLD 5,2,0,0,1.25E-3,\r\n");

    // The evaluation deck is untouched; a request with a material gets the
    // cards right after the geometry's end.
    const Design design = start_up_design();
    EXPECT_EQ(deck_for(design, single_request(design.frequency)), fixture("deck_start_up.txt"));
    std::string expected = fixture("deck_start_up.txt");
    expected.insert(expected.find("GE 0,\r\n") + 7, ld_cards(*material_named("copper")));
    EXPECT_EQ(deck_for(design, with_material(single_request(design.frequency), *material_named("copper"))),
              expected);

    Request bad = single_request(14.15);
    bad.conductivity = -1;
    EXPECT_THROW(run_request(design, bad), Failure);
}

// The engine's conductor loss against a skin-effect estimate: at 14.15 MHz
// copper's skin depth is sqrt(2 / (w mu0 sigma)) = 17.6 um, so a 1 mm
// radius wire has R' = 1 / (2 pi a sigma delta) = 0.156 ohm/m; with a
// sinusoidal current an element of half length l adds R' l at its centre
// (0.78 ohm), and the parasitic element, carrying a current of about the
// same size, as much again. Loss goes as 1 / sqrt(sigma).
TEST(Materials, EngineLossMatchesSkinEffect)
{
    Temp_Folder folder;
    Path_Guard path{adapter_dir() + ":" + system_path()};
    const Design design = start_up_design();
    const auto run = [&](const char* material) {
        const Results r = run_request(design, with_material(single_request(design.frequency), *material_named(material)));
        return sweep_points(r, 50).at(0);
    };
    const Sweep_Point perfect = run("perfect"), copper = run("copper"), aluminium = run("aluminium");

    const double pi = 3.14159265358979323846, w = 2 * pi * design.frequency * 1e6, mu0 = 4e-7 * pi;
    const double sigma = 5.8e7, delta = std::sqrt(2 / (w * mu0 * sigma));
    const double r_per_m = 1 / (2 * pi * design.wire_radius * sigma * delta);
    const double one_element = r_per_m * design.de_half_length;
    const double added = copper.resistance - perfect.resistance;
    EXPECT_GT(added, one_element);
    EXPECT_LT(added, 2.5 * one_element);
    EXPECT_NEAR((aluminium.resistance - perfect.resistance) / added, std::sqrt(5.8 / 3.0), 0.05);

    const double drop = perfect.forward_gain - copper.forward_gain;
    EXPECT_GT(drop, 0.05);
    EXPECT_LT(drop, 0.4);
    EXPECT_GT(perfect.forward_gain - aluminium.forward_gain, drop);
}

// A diameter is never rounded as a length is cut: 6.35 mm was "6 mm" and
// 2 mm wire 1/16" (21 % off) in inch units.
TEST(CutList, DiametersToAHundredthOfAMillimetreOrByName)
{
    const struct {
        double diameter;
        const char* words;
    } cases[] = {
        {0.00635, "1/4\" tubing, 6.35 mm"},
        {0.0127, "1/2\" tubing, 12.70 mm"},
        {0.012, "12 mm tubing, 12.00 mm"},
        {awg_diameter(14), "AWG 14 wire, 1.63 mm"},
        {0.00163, "AWG 14 wire, 1.63 mm"},  // as a builder types it
        {0.002, "2.00 mm"},
        {0.0063, "6.30 mm"},  // no size: alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(diameter_words(c.diameter), c.words) << c.diameter;
    // The element's conductor without a size chosen, and the hairpin's, in
    // every unit alike.
    Cut_Match match;
    match.match = Hairpin{770};
    match.hairpin_conductor_diameter = 0.002;
    match.hairpin_spacing = 0.0508;
    match.hairpin = hairpin_line(Hairpin{770}, 14.15, 0.002, 0.0508);
    Design design = start_up_design();
    design.wire_radius = 0.003175;
    for (const Length_Unit unit : {Length_Unit::mm, Length_Unit::cm, Length_Unit::m, Length_Unit::in, Length_Unit::ft}) {
        const Cut_List list = cut_list(design, unit, match);
        for (const auto& [item, shown] : {std::pair{"Element conductor", "1/4\" tubing, 6.35 mm"},
                                          std::pair{"Hairpin conductor", "2.00 mm"}}) {
            const auto it = std::find_if(list.rows.begin(), list.rows.end(), [&](const Cut_Row& r) { return r.item == item; });
            ASSERT_NE(it, list.rows.end()) << item;
            EXPECT_EQ(it->shown, shown) << unit_name(unit);
        }
    }
}

TEST(CutList, LengthsInTheUnitAndFiguresOfTheMatch)
{
    const Design design = start_up_design();  // l 5.048, lp 5.325, s 2.61, wire .001
    Cut_Match match;
    match.match = Hairpin{770};
    match.hairpin_conductor_diameter = 0.00635;
    match.hairpin_spacing = 0.0508;
    match.hairpin = hairpin_line(Hairpin{770}, design.frequency, 0.00635, 0.0508);
    const std::complex<double> feed(32.6, -23.8);

    const Cut_List mm = cut_list(design, Length_Unit::mm, match, feed, 50);
    const Cut_List in = cut_list(design, Length_Unit::in, match, feed, 50);
    ASSERT_EQ(mm.rows.size(), in.rows.size());
    const auto row = [](const Cut_List& list, const std::string& item) -> const Cut_Row& {
        for (const Cut_Row& r : list.rows)
            if (r.item == item)
                return r;
        static const Cut_Row none{"(missing)", "", std::nullopt};
        ADD_FAILURE() << item;
        return none;
    };
    EXPECT_EQ(row(mm, "Driven element, tip to tip").shown, "10096 mm");
    EXPECT_EQ(row(in, "Driven element, tip to tip").shown, "397 1/2\"");  // 397.48 in
    // The start-up design's parasitic element is the longer: a reflector.
    EXPECT_EQ(row(mm, "Reflector, tip to tip").shown, "10650 mm");
    // Each half as the model has it, centre to tip, cut to its own rounding.
    EXPECT_EQ(row(mm, "Driven element, each half, centre to tip").shown, "5048 mm");
    EXPECT_EQ(row(mm, "Driven element, each half, centre to tip").metres, design.de_half_length);
    EXPECT_EQ(row(in, "Reflector, each half, centre to tip").shown, "209 5/8\"");  // 209.646 in
    // Conductors to 0.01 mm, by their size's name where they are one.
    EXPECT_EQ(row(in, "Element conductor").shown, "2.00 mm");
    EXPECT_EQ(row(in, "Element conductor").metres, 0.002);
    EXPECT_EQ(row(in, "Hairpin conductor").shown, "1/4\" tubing, 6.35 mm");
    EXPECT_EQ(row(mm, "Spacing, centre to centre").shown, "2610 mm");
    EXPECT_EQ(row(in, "Hairpin conductor spacing, centre to centre").shown, "2\"");
    EXPECT_EQ(row(mm, "Hairpin length, feed to short").metres, match.hairpin->length);
    EXPECT_EQ(row(mm, "Hairpin inductance").shown, "770.0 nH");
    EXPECT_FALSE(row(mm, "Hairpin inductance").metres.has_value());
    EXPECT_EQ(row(mm, "Feed impedance").shown, "32.60 - j23.80 ohms");
    // 32.6 - j23.8 across j68.5 ohms is close to 50 ohms.
    EXPECT_EQ(row(mm, "SWR against 50 ohms, through the match").shown.substr(0, 3), "1.0");

    const std::string csv = cut_list_csv(in);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "item,length,metres");
    EXPECT_NE(csv.find("\n\"Driven element, tip to tip\",\"397 1/2\"\"\",10.0960\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nHairpin inductance,770.0 nH,\n"), std::string::npos) << csv;

    // A director: the parasitic element shorter than the driven one.
    Design director = design;
    director.parasitic_half_length = 4.8;
    const Cut_List d = cut_list(director, Length_Unit::mm);
    EXPECT_EQ(row(d, "Director, tip to tip").shown, "9600 mm");
    EXPECT_EQ(row(d, "Director, each half, centre to tip").shown, "4800 mm");
    EXPECT_TRUE(std::none_of(d.rows.begin(), d.rows.end(), [](const Cut_Row& r) { return r.item.find("Reflector") != std::string::npos; }));

    Cut_Match quarter;
    quarter.match = Quarter_Wave{37.5, 0.66, design.frequency};
    const Cut_List q = cut_list(design, Length_Unit::m, quarter);
    EXPECT_EQ(row(q, "Quarter-wave line, physical length").shown, "3.496 m");
    EXPECT_EQ(row(q, "Quarter-wave line impedance").shown, "37.5 ohms");
}

} // namespace
