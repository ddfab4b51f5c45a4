#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tuning/map.h"
#include "tuning/table.h"

// A map in parts: the settings a map's rows depend on as one row of their
// own, printed beside its table; a part read back from what halvorn-batch
// printed (CSV or JSON); and the parts put together into the whole map.

// The settings a map's rows depend on, its part of the grid and what that
// part held, as a table of one row: band, frequencies, types, the three
// ranges, height or heights, wire radius, ground, material, Z0, feed,
// match, reactance target and tolerance, azimuth step, cutting error (when
// knife edges are computed), then shard, shards, grid_designs (the designs
// of the part) and failed_designs. Every number with all its digits, so
// that two parts' settings compare exactly.
Table map_record(const Map_Settings& settings, const Map_Figures& figures);

// One part of a map as read back.
struct Map_Part {
    std::string name;  // the file it came from, for messages
    Map_Settings settings;
    std::vector<Map_Row> rows;
    long grid_designs = 0;  // of its part of the grid
    long failed = 0;
    Table record;  // as printed, to compare parts by
};

// The map step (or merge step) of halvorn-batch's output, CSV (with --csv)
// or JSON: its settings and its rows. Fails, naming the file, on a text
// that holds no map step, or more than one, or a table that cannot be read.
Map_Part read_map_part(std::string_view text, const std::string& name);

// The same from a file.
Map_Part read_map_part_file(const std::string& path);

// The whole map from its parts. Fails, naming the part, when a part comes
// from other settings than the first (naming the setting), when a part is
// missing or given twice, when a part holds a design outside its part of
// the grid, a design twice, or fewer designs than its part has (those the
// engine could not compute counted). The rows come in grid order, the front
// marked over all of them (mark_pareto), each knife_edge kept where the row
// is undominated over all (every part computed it for its own undominated
// rows, among which those are), blank elsewhere. Its figures count the
// designs, the front and the failed; no engine runs.
Map_Table merge_parts(const std::vector<Map_Part>& parts);
