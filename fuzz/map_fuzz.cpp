// libFuzzer target: any bytes as a part of a map, the output of
// halvorn-batch's map or merge step, CSV or JSON. Reading must end in a
// part or in a failure with a message naming the file, never in a crash or
// a hang; a part read has its one row of settings, and its rows print as
// the map's table again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "state/failure.h"
#include "tuning/map_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Map_Part part = read_map_part(text, "fuzz.csv");
        check(part.record.rows.size() == 1);
        check(part.record.rows[0].size() == part.record.columns.size());
        const Table table = map_table(part.rows);
        check(table.rows.size() == part.rows.size());
        for (const auto& row : table.rows)
            for (std::size_t c = 0; c < row.size(); ++c)
                (void)cell_text(table.columns[c], row[c]);
    } catch (const Failure& failure) {
        check(std::string_view(failure.what()).find("fuzz.csv") != std::string_view::npos);
    }
    return 0;
}
