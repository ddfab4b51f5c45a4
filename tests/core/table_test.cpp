#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tuning/pattern.h"
#include "tuning/sweep.h"
#include "tuning/table.h"

namespace {

using D = Column::Decimals;

// Each way of writing a column's numbers, with its edges: a blank, an
// infinite value, rounding up, negative zero, large and small values.
TEST(Table, EachColumnWritesItsDecimals)
{
    const struct {
        Column column;
        double value;
        const char* cell;
        const char* json;
    } cases[] = {
        {{"frequency", "mhz", D::fixed, 6}, 14, "14.000000", "14.000000"},
        {{"frequency", "mhz", D::fixed, 6}, 14.1234567, "14.123457", "14.123457"},
        {{"front_to_back", "db", D::fixed, 2}, 6.29 + 6.98, "13.27", "13.27"},
        {{"front_to_back", "db", D::fixed, 2}, -0.004, "-0.00", "-0.00"},
        {{"phi", "deg", D::at_most, 2}, 359.5, "359.5", "359.5"},
        {{"phi", "deg", D::at_most, 2}, 180, "180", "180"},
        {{"gain", "dbi", D::at_most, 2}, -4.9, "-4.9", "-4.9"},
        {{"gain", "dbi", D::at_most, 2}, 1e20, "100000000000000000000", "100000000000000000000"},
        {{"resistance", "ohm", D::as_given, 0}, 33.613, "33.613", "33.613"},
        {{"reactance", "ohm", D::as_given, 0}, 6.29 + 4.89, "11.18", "11.18"},
        {{"reactance", "ohm", D::as_given, 0}, 1.234e-5, "1.234E-05", "1.234E-05"},
        {{"swr", "", D::fixed, 3}, INFINITY, "inf", "null"},
        {{"beamwidth", "deg", D::fixed, 1}, NAN, "", "null"},
        {{"type", "", D::fixed, 0, 0, {"reflector", "director"}}, 1, "director", "\"director\""},
        {{"type", "", D::fixed, 0, 0, {"reflector", "director"}}, 2, "2", "2"},  // names no word
        {{"type", "", D::fixed, 0, 0, {"reflector", "director"}}, 0.5, "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column.heading() + " " + std::to_string(c.value));
        EXPECT_EQ(cell_text(c.column, c.value), c.cell);
        EXPECT_EQ(json_value(c.column, c.value), c.json);
    }
    EXPECT_EQ((Column{"swr", "", D::fixed, 3}.heading()), "swr");
    EXPECT_EQ((Column{"gain", "dbi", D::fixed, 3}.heading()), "gain_dbi");
}

// A cut and a sweep are tables; their CSV is the table's, headings with units.
TEST(Table, CutsSweepsAndTheirFiguresAreTables)
{
    Cut cut;
    cut.plane = Plane::azimuth;
    cut.elevation = 21.5;
    cut.points = {{0, -4.89}, {180, 6.29}};
    const Table cut_rows = cut_table(cut);
    ASSERT_EQ(cut_rows.rows.size(), 2u);
    EXPECT_EQ(cut_rows.rows[1], (std::vector<double>{180, 6.29}));
    EXPECT_EQ(table_csv(cut_rows), "phi_deg,gain_dbi\n0,-4.89\n180,6.29\n");

    Figures f;
    f.max_gain = 6.29;
    f.max_angle = 180;
    f.front_to_back = 6.29 + 6.98;
    f.front_to_rear = 10;
    const Table figures = figures_table(cut, f);
    EXPECT_EQ(table_csv(figures), "max_gain_dbi,max_angle_deg,front_to_back_db,front_to_rear_db,beamwidth_deg,"
                                  "take_off_deg,elevation_deg\n6.29,180,13.27,10.00,,,21.5\n");
    cut.plane = Plane::elevation;
    EXPECT_EQ(figures_table(cut, f).columns.size(), 6u);  // no elevation of its own

    Sweep_Figures none;
    none.lowest_swr = INFINITY;
    EXPECT_EQ(table_csv(figures_table(none)),
              "lowest_swr,lowest_swr_mhz,swr_2_low_mhz,swr_2_high_mhz,swr_2_bandwidth_mhz,front_to_back_start_db,"
              "front_to_back_stop_db\n\u221E,0.000,,,,0.00,0.00\n");
}

} // namespace
