/*
 * Turns a map's settings and counts into a one-row record table, reads that record and its design
 * rows back from printed CSV or JSON, and joins the parts of a sharded map into one. One list of
 * fields drives both writing and reading, so the order of that list is also the order of the
 * record's cells. Both formats are first reduced to headings and text cells, which then pass
 * through the same conversion to numbers. The merge trusts no file order: it compares the parts'
 * settings, rebuilds the grid from them and puts each row in its grid place by its printed
 * identity. Input that does not fit ends in a Failure that names the file or the part of the map.
 */
#include "tuning/map_parts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "state/failure.h"
#include "state/numbers.h"
#include "state/os.h"

namespace {

using D = Column::Decimals;

// ---- the record ----

struct Record_Field {
    Column column;
    // Gives NaN where a setting does not apply, such as a height in free space; a NaN cell is the
    // record's blank.
    std::function<double(const Map_Settings&)> get;
    // Takes the cell as it was read back, NaN for a blank one, so a setter has to give NaN a
    // meaning wherever its getter or the file can produce it.
    std::function<void(Map_Settings&, double)> set;
};

// Shared by the wavelength ranges and the heights, so that their columns are named alike and stand
// in the same order.
const std::pair<const char*, double Grid_Range::*> range_ends[] = {
    {"from", &Grid_Range::from}, {"to", &Grid_Range::to}, {"step", &Grid_Range::step}};

// A range's three fields, FROM, TO and STEP.
void add_range(std::vector<Record_Field>& fields, const std::string& name, const std::string& unit,
               Grid_Range Map_Settings::*range)
{
    for (const auto& end : range_ends) {
        // The stored functions keep copies of the two member pointers, so one pair of lambdas
        // serves any range: for spacing_wl and "from" they read and write s.spacing_wl.from.
        const auto member = end.second;
        fields.push_back({{name + "_" + end.first, unit, D::as_given, 0},
                          [range, member](const Map_Settings& s) { return s.*range.*member; },
                          [range, member](Map_Settings& s, double v) { s.*range.*member = v; }});
    }
}

// A whole number of a record, -1 for what is none (blank, too large).
int whole(double v) { return std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int>(v) : -1; }

// The single description of the record. map_record calls the getters in this order and
// read_map_part the setters by the same index, so a new setting added here is written, read and
// compared by merge_parts without further code.
const std::vector<Record_Field>& record_fields()
{
    // Built on the first call and kept for the program's life; the reference handed out stays
    // valid.
    static const std::vector<Record_Field> fields = [] {
        std::vector<Record_Field> f;
        const auto number = [&](const std::string& name, const std::string& unit, double Map_Settings::*member) {
            // The member pointer is captured by value because the functions are called long after
            // this helper's parameter is gone.
            f.push_back({{name, unit, D::as_given, 0}, [member](const Map_Settings& s) { return s.*member; },
                         [member](Map_Settings& s, double v) { s.*member = v; }});
        };
        number("band_low", "mhz", &Map_Settings::low_mhz);
        number("band_high", "mhz", &Map_Settings::high_mhz);
        // A blank or huge count becomes -1 through whole, a value left for check_map_settings to
        // judge rather than a conversion of NaN to int, which would be undefined.
        f.push_back({{"frequencies", "", D::as_given, 0},
                     [](const Map_Settings& s) { return static_cast<double>(s.frequencies); },
                     [](Map_Settings& s, double v) { s.frequencies = whole(v); }});
        // The labels stand at the enum's own values: Map_Types::both is 2, prints as the third
        // word and is read back by cell_value as 2. Reordering either the enum or the words
        // changes what a file means.
        f.push_back({{"types", "", D::fixed, 0, 0, map_types_words()},
                     [](const Map_Settings& s) { return static_cast<double>(s.types); },
                     [](Map_Settings& s, double v) { s.types = static_cast<Map_Types>(whole(v)); }});
        add_range(f, "spacing", "wl", &Map_Settings::spacing_wl);
        add_range(f, "reflector", "wl", &Map_Settings::reflector_wl);
        add_range(f, "director", "wl", &Map_Settings::director_wl);
        // A height only where it tells: over a ground, without a range.
        f.push_back({{"height", "m", D::as_given, 0},
                     [](const Map_Settings& s) {
                         // Blank with a range of heights too, since the height field is then not
                         // what was mapped and a difference in it must not make two parts look
                         // like different maps.
                         return s.ground == Ground::free_space || s.heights ? NAN : s.height;
                     },
                     [](Map_Settings& s, double v) {
                         // A blank leaves the height as it was, so that read_map_part can see that
                         // none was told and put one in.
                         if (std::isfinite(v))
                             s.height = v;
                     }});
        for (const auto& end : range_ends) {
            const auto member = end.second;
            f.push_back({{std::string("heights_") + end.first, "m", D::as_given, 0},
                         [member](const Map_Settings& s) { return s.heights ? (*s.heights).*member : NAN; },
                         [member](Map_Settings& s, double v) {
                             // Three blanks leave heights unset, which is how a map of a single
                             // height is told from one over a range.
                             if (!std::isfinite(v))
                                 return;
                             // Whichever of the three ends is read first makes the range; the
                             // later ones fill in the same one.
                             if (!s.heights)
                                 s.heights = Grid_Range{};
                             (*s.heights).*member = v;
                         }});
        }
        number("wire_radius", "m", &Map_Settings::wire_radius);
        // The words must stand in the order of Ground's values, as the number written is the
        // enum's value used as a label index.
        f.push_back({{"ground", "", D::fixed, 0, 0,
                      {std::string(ground_name(Ground::free_space)), std::string(ground_name(Ground::perfect)),
                       std::string(ground_name(Ground::average))}},
                     [](const Map_Settings& s) { return static_cast<double>(s.ground); },
                     [](Map_Settings& s, double v) { s.ground = static_cast<Ground>(whole(v)); }});
        number("conductivity", "s_per_m", &Map_Settings::conductivity);
        number("z0", "ohm", &Map_Settings::z0);
        f.push_back({{"feed", "", D::fixed, 0, 0, map_feed_words()},
                     [](const Map_Settings& s) { return static_cast<double>(s.feed); },
                     [](Map_Settings& s, double v) { s.feed = static_cast<Map_Feed>(whole(v)); }});
        // A blank is NaN, which is not equal to 1, and so reads as no hairpin.
        f.push_back({{"match", "", D::fixed, 0, 0, map_match_words()},
                     [](const Map_Settings& s) { return s.hairpin ? 1.0 : 0.0; },
                     [](Map_Settings& s, double v) { s.hairpin = v == 1; }});
        number("target_reactance", "ohm", &Map_Settings::target_reactance);
        number("reactance_tolerance", "ohm", &Map_Settings::reactance_tolerance);
        number("rear_step", "deg", &Map_Settings::rear_step_deg);
        // One column carries two settings: a number means knife edges were asked for at that
        // error, a blank that they were not. With 0.001 in the cell, reading sets knife_edges and
        // a cutting_error of 0.001; a blank clears knife_edges and leaves the error at its
        // default.
        f.push_back({{"cutting_error", "", D::as_given, 0},
                     [](const Map_Settings& s) { return s.knife_edges ? s.cutting_error : NAN; },
                     [](Map_Settings& s, double v) {
                         s.knife_edges = std::isfinite(v);
                         if (s.knife_edges)
                             s.cutting_error = v;
                     }});
        f.push_back({{"shard", "", D::as_given, 0}, [](const Map_Settings& s) { return static_cast<double>(s.shard); },
                     [](Map_Settings& s, double v) { s.shard = whole(v); }});
        f.push_back({{"shards", "", D::as_given, 0},
                     [](const Map_Settings& s) { return static_cast<double>(s.shards); },
                     [](Map_Settings& s, double v) { s.shards = whole(v); }});
        return f;
    }();
    return fields;
}

const Column grid_designs_column{"grid_designs", "", D::as_given, 0};
const Column failed_column{"failed_designs", "", D::as_given, 0};

// The record's columns that say which part it is and what it held: the
// rest must be the same in every part of one map.
bool names_the_part(const std::string& heading)
{
    // The column "shards" is not among these: parts of one map must agree on how many there are.
    // The count of failed designs is, because it differs from part to part by chance.
    return heading == "shard" || heading == grid_designs_column.heading() || heading == failed_column.heading();
}

// ---- reading cells back ----

// A cell's text as its column wrote it: blank NaN, a label its index, a
// capped value above the cap, the infinity sign infinite.
double cell_value(const Column& column, std::string_view text, const std::string& where)
{
    // Tested before the labels, so a blank in a column of words is NaN too and not refused as an
    // unknown word.
    if (text.empty())
        return NAN;
    for (std::size_t i = 0; i < column.labels.size(); ++i)
        if (text == column.labels[i])
            return static_cast<double>(i);
    // A column of words takes nothing but its words: the text "2" is refused under types even
    // though both has the value 2.
    if (!column.labels.empty())
        throw Failure(where + " holds \"" + std::string(text) + "\" in its column " + column.heading() +
                      ", which is none of its words. Give the file halvorn-batch printed, unchanged.");
    if (text == "\u221E" || text == "inf")
        return INFINITY;
    if (text == "-inf")
        return -INFINITY;
    // The true value was lost in printing, so any number above the cap will do. Twice the cap is
    // certain to be above it: a cap of 100 gives 200, which prints as "> 100" again.
    if (column.shown_up_to > 0 && text.rfind("> ", 0) == 0)
        return 2 * column.shown_up_to;
    const std::optional<double> value = try_strict_number(text);
    if (!value)
        throw Failure(where + " holds \"" + std::string(text) + "\" in its column " + column.heading() +
                      ", which is no value of it. Give the file halvorn-batch printed, unchanged.");
    return *value;
}

// Cells by heading into a table of the given columns, in their order.
Table table_of(const std::vector<Column>& columns, const std::vector<std::string>& headings,
               const std::vector<std::vector<std::string>>& cells, const std::string& where)
{
    Table table;
    table.columns = columns;
    std::vector<std::optional<std::size_t>> at;
    for (const Column& c : columns) {
        // Columns are found by heading and not by place, so further columns in the file, such as
        // the leading step, are passed over and the order in the file does not matter.
        const auto it = std::find(headings.begin(), headings.end(), c.heading());
        if (it == headings.end())
            throw Failure(where + " has no column " + c.heading() +
                          ". Give a file of the map step as halvorn-batch printed it.");
        at.push_back(static_cast<std::size_t>(it - headings.begin()));
    }
    for (const auto& row : cells) {
        std::vector<double> values;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::size_t i = *at[c];
            // A row shorter than its headings counts as blank in the cells it lacks, which makes
            // them NaN instead of reading past its end.
            values.push_back(cell_value(columns[c], i < row.size() ? std::string_view(row[i]) : std::string_view(),
                                        where));
        }
        table.rows.push_back(std::move(values));
    }
    return table;
}

// The two counts come after the settings. map_record appends them in this order and read_map_part
// finds them at fields.size() and the place after it, so all three change together.
std::vector<Column> record_columns()
{
    std::vector<Column> columns;
    for (const Record_Field& f : record_fields())
        columns.push_back(f.column);
    columns.push_back(grid_designs_column);
    columns.push_back(failed_column);
    return columns;
}

// ---- CSV ----

// A line's fields, quotes as csv_field writes them.
std::vector<std::string> csv_fields(std::string_view line)
{
    // Starts with one empty field, so that a line has one more field than it has commas outside
    // quotes.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            // Within quotes a doubled quote stands for one and a comma is text: the line "a ""b"",
            // c",d gives the two fields a "b", c and d. The second quote is skipped here, or it
            // would close the field.
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                fields.back() += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

struct Found_Part {
    // Cells stay text at this stage so that CSV and JSON can share table_of for the conversion and
    // its messages.
    std::vector<std::string> record_headings, row_headings;
    std::vector<std::vector<std::string>> records, rows;
    int maps = 0;  // map or merge steps with a record
};

// A merge step is taken as well, so the printed result of a merge can be read like that of a map.
bool is_map_step(const std::string& step) { return step == "map" || step == "merge"; }

// Splits the text into blocks at empty lines and sorts the blocks by their heading line: one with
// band_low_mhz holds records, one whose second column is type holds designs. Blocks of other steps
// are dropped.
Found_Part csv_part(std::string_view text)
{
    Found_Part found;
    std::vector<std::vector<std::string>> block;
    const auto end_block = [&] {
        if (block.size() >= 1 && block[0].size() > 1 && block[0][0] == "step") {
            const auto& headings = block[0];
            const bool record = std::find(headings.begin(), headings.end(), "band_low_mhz") != headings.end();
            const bool rows = headings[1] == "type";
            std::vector<std::vector<std::string>> of_map;
            // Starts at 1 to pass over the headings, and keeps only the lines whose first cell
            // names a map or merge step.
            for (std::size_t i = 1; i < block.size(); ++i)
                if (!block[i].empty() && is_map_step(block[i][0]))
                    of_map.push_back(block[i]);
            if (record && !of_map.empty()) {
                // Counts lines and not blocks, so two maps sharing one block of records are still
                // seen as two, and read_map_part refuses the file.
                found.maps += static_cast<int>(of_map.size());
                found.record_headings = headings;
                found.records = of_map;
            } else if (rows && !of_map.empty() && found.rows.empty()) {
                // A block of designs with no lines sets neither headings nor rows; read_map_part
                // takes that as a part with no designs in its table.
                found.row_headings = headings;
                found.rows = of_map;
            }
        }
        block.clear();
    };
    std::size_t from = 0;
    // The test includes text.size() so that an empty text and a final newline both end in one last
    // empty line; from then passes the size and the loop stops.
    while (from <= text.size()) {
        std::size_t to = text.find('\n', from);
        if (to == std::string_view::npos)
            to = text.size();
        std::string_view line = text.substr(from, to - from);
        // Without this a file with CRLF line ends would have no empty lines, and its blocks would
        // run together.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            end_block();
        else
            block.push_back(csv_fields(line));
        from = to + 1;
    }
    // The last block may end with the text and not with an empty line.
    end_block();
    return found;
}

// ---- JSON ----

// A JSON value as halvorn-batch writes them. By hand: the core has no JSON
// library (Qt's is the windows'), and the map's output needs only this.
struct Json {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    // A number is kept as it was written, not converted, so that cell_value treats it exactly as
    // it treats a CSV cell.
    std::string text;  // a number's digits, a string's characters
    bool yes = false;
    std::vector<Json> items;
    std::vector<std::string> keys;  // an object's, each with its value
    std::vector<Json> values;

    // Gives the first value under the key, and null both for a missing key and for a value that is
    // no object, as such a value has no keys. The pointer holds as long as this object is
    // unchanged.
    const Json* member(std::string_view key) const
    {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return &values[i];
        return nullptr;
    }
};

class Json_Reader {
public:
    // The text is only viewed and must outlive the reader; the Json values it returns own their
    // strings.
    Json_Reader(std::string_view text, std::string where) : text_(text), where_(std::move(where)) {}

    Json document()
    {
        Json value = read();
        blanks();
        if (at_ < text_.size())
            fail("more after the end of the JSON");
        return value;
    }

private:
    std::string_view text_;
    std::string where_;
    std::size_t at_ = 0;
    int depth_ = 0;

    [[noreturn]] void fail(const std::string& what) const
    {
        // The place is told counting from 1, in bytes of the text.
        throw Failure(where_ + " is no JSON halvorn-batch wrote: " + what + " at character " + std::to_string(at_ + 1) +
                      ". Give the file halvorn-batch printed, unchanged.");
    }
    void blanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    bool take(char ch)
    {
        blanks();
        if (at_ < text_.size() && text_[at_] == ch) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char ch)
    {
        if (!take(ch))
            fail(std::string("\"") + ch + "\" expected");
    }
    bool word(std::string_view w)
    {
        // At the end of the text substr gives a shorter piece, which compares unequal, so no
        // length check is needed. What follows the word is left to the caller's next expect or
        // take.
        if (text_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }
    static void append_utf8(std::string& out, unsigned code)
    {
        // A code has four hexadecimal digits, at most 0xffff, so three bytes are enough. For
        // example 0xe9 gives 0xc3 0xa9, and 0x221e, the infinity sign, gives 0xe2 0x88 0x9e.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    std::string string()
    {
        expect('"');
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            char ch = text_[at_++];
            if (ch != '\\') {
                out += ch;
                continue;
            }
            // A backslash as the last character leaves the loop, and the expect of the closing
            // quote below then fails with its place.
            if (at_ >= text_.size())
                break;
            ch = text_[at_++];
            switch (ch) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned code = 0;
                // The length is checked first so that from_chars stays inside the text; comparing
                // its end pointer refuses an escape such as 12g4, where it would stop after two
                // digits.
                if (at_ + 4 > text_.size() ||
                    std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16).ptr != text_.data() + at_ + 4)
                    fail("a \\u escape without four hexadecimal digits");
                at_ += 4;
                append_utf8(out, code);
                break;
            }
            // Covers the escaped quote, backslash and slash, which stand for themselves.
            default: out += ch; break;
            }
        }
        expect('"');
        return out;
    }
    Json read()
    {
        // Each nested value is a recursive call, so the limit keeps a deeply nested text from
        // exhausting the stack: 64 levels pass, the 65th fails.
        if (++depth_ > 64)
            fail("values nested too deep");
        blanks();
        Json v;
        if (at_ >= text_.size())
            fail("the text ends before a value");
        const char ch = text_[at_];
        if (ch == '{') {
            v.kind = Json::Kind::object;
            ++at_;
            // The empty object is settled first because the loop below demands a member; a comma
            // before the closing brace therefore fails at the missing key.
            if (!take('}')) {
                do {
                    blanks();
                    v.keys.push_back(string());
                    expect(':');
                    v.values.push_back(read());
                } while (take(','));
                expect('}');
            }
        } else if (ch == '[') {
            v.kind = Json::Kind::array;
            ++at_;
            if (!take(']')) {
                do
                    v.items.push_back(read());
                while (take(','));
                expect(']');
            }
        } else if (ch == '"') {
            v.kind = Json::Kind::string;
            v.text = string();
        } else if (word("null")) {
            v.kind = Json::Kind::null;
        } else if (word("true") || word("false")) {
            v.kind = Json::Kind::boolean;
            // The word just taken is told by its last two letters: true ends in "ue", false in
            // "se".
            v.yes = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
        } else {
            const std::size_t start = at_;
            // Gathers the characters a number may have without checking their order; a cell that
            // is no number is refused later, by cell_value.
            while (at_ < text_.size() && std::strchr("+-0123456789.eE", text_[at_]))
                ++at_;
            if (at_ == start)
                fail("no value");
            v.kind = Json::Kind::number;
            v.text = std::string(text_.substr(start, at_ - start));
        }
        --depth_;
        return v;
    }
};

// A JSON object's members as the cells of one row: numbers and words as
// their text, null blank.
void json_row(const Json& object, std::vector<std::string>& headings, std::vector<std::string>& cells)
{
    headings.clear();
    cells.clear();
    for (std::size_t i = 0; i < object.keys.size(); ++i) {
        headings.push_back(object.keys[i]);
        cells.push_back(object.values[i].kind == Json::Kind::null ? std::string() : object.values[i].text);
    }
}

// Finds the map steps in the document's list of steps; a step lacking its settings or points is
// passed over. Without a list of steps the result has no maps, which read_map_part reports in its
// own words.
Found_Part json_part(std::string_view text, const std::string& where)
{
    Found_Part found;
    const Json document = Json_Reader(text, where).document();
    const Json* steps = document.member("steps");
    if (!steps)
        return found;
    for (const Json& step : steps->items) {
        const Json* name = step.member("step");
        const Json* settings = step.member("settings");
        const Json* points = step.member("points");
        if (!name || !is_map_step(name->text) || !settings || !points)
            continue;
        ++found.maps;
        std::vector<std::string> cells;
        json_row(*settings, found.record_headings, cells);
        found.records = {cells};
        // Rows of an earlier map step are cleared so that they never mix with this one's settings.
        found.rows.clear();
        for (const Json& point : points->items) {
            // The headings are rewritten for every point and the last one's stand for all, so the
            // points must have the same keys in the same order.
            json_row(point, found.row_headings, cells);
            found.rows.push_back(cells);
        }
    }
    return found;
}

// The designs of a part of the grid by what names them in the table: type,
// height, spacing and parasitic length as printed.
std::string identity(const Table& table, const std::vector<double>& row)
{
    // Uses printed text because a row read from a file has only the printed digits while a grid
    // row has full precision; as numbers they could differ in the last places. The comma after
    // each cell keeps "1" and "23" apart from "12" and "3".
    std::string key;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const std::string& h = table.columns[c].heading();
        if (h == "type" || h == "height_m" || h == "spacing_wl" || h == "parasitic_half_length_m")
            key += cell_text(table.columns[c], row[c]) + ",";
    }
    return key;
}

std::string design_words(const Map_Row& r)
{
    std::string words = std::string(type_name(r.type)) + " at spacing " + show_number(r.spacing_wl) +
                        " wavelengths, parasitic half length " + show_number(r.parasitic_half_length_m) + " m";
    // The height is NaN in free space, where it says nothing about the design.
    if (!std::isnan(r.height_m))
        words += ", " + show_number(r.height_m) + " m up";
    return words;
}

std::string part_words(int shard, int shards) { return "part " + std::to_string(shard) + " of " + std::to_string(shards); }

} // namespace

// One row: the settings by their getters, then the two counts, in the order of record_columns.
Table map_record(const Map_Settings& s, const Map_Figures& figures)
{
    Table table;
    table.columns = record_columns();
    std::vector<double> row;
    for (const Record_Field& f : record_fields())
        row.push_back(f.get(s));
    row.push_back(static_cast<double>(figures.grid_designs));
    row.push_back(static_cast<double>(figures.failed));
    table.rows.push_back(std::move(row));
    return table;
}

// Reads one part in three steps: cells from either format, the record into settings and counts,
// then the designs. The settings are not checked here; merge_parts does that.
Map_Part read_map_part(std::string_view text, const std::string& name)
{
    const std::string where = "The file \"" + name + "\"";
    std::size_t first = text.find_first_not_of(" \t\r\n");
    // The first character that is no blank decides the format: an opening brace means JSON,
    // anything else is read as CSV.
    const bool json = first != std::string_view::npos && text[first] == '{';
    const Found_Part found = json ? json_part(text, where) : csv_part(text);
    if (found.maps == 0)
        throw Failure(where + " holds no map step's settings and table. Give the output of halvorn-batch's map "
                      "step (or merge step), as CSV (--csv) or JSON.");
    if (found.maps > 1)
        throw Failure(where + " holds " + std::to_string(found.maps) +
                      " map steps; give one part of a map a file.");
    Map_Part part;
    part.name = name;
    part.record = table_of(record_columns(), found.record_headings, found.records, where);
    const std::vector<double>& cells = part.record.rows.at(0);
    const std::vector<Record_Field>& fields = record_fields();
    // The part's settings start from their defaults, and each setter overwrites its own from the
    // cell at its index.
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i].set(part.settings, cells[i]);
    // A blank count becomes -1, which can never agree with the size of a part's span, so
    // merge_parts refuses it.
    part.grid_designs = whole(cells[fields.size()]);
    part.failed = whole(cells[fields.size() + 1]);
    // In free space, or with heights, no single height is told: any stands
    // for it (the rows hold theirs).
    if ((part.settings.ground == Ground::free_space || part.settings.heights) && !(part.settings.height > 0))
        part.settings.height = half_wavelength_height(centre_mhz(part.settings));
    // Skipped when the file has no design lines, as when every design of the part failed; table_of
    // would otherwise complain of missing columns.
    if (!found.row_headings.empty() || !found.rows.empty())
        part.rows = rows_of_table(table_of(map_table({}).columns, found.row_headings, found.rows, where));
    return part;
}

// The local flag whole hides the function of that name inside this function.
Map_Part read_map_part_file(const std::string& path)
{
    bool whole = false;
    // Cleared first so that an older error is not blamed: if it is still 0 after an incomplete
    // read, the message says only that the file could not be read whole.
    errno = 0;
    const std::string text = os::read_file(path, std::size_t(1) << 30, whole);
    if (!whole) {
        // Copied at once, since building the message may itself change errno.
        const int error = errno;
        throw Failure("The file \"" + path + "\" could not be read" +
                      (error ? std::string(" (") + std::strerror(error) + ")" : std::string(" whole")) +
                      ". Check its name and folder, and that you may read it.");
    }
    return read_map_part(text, path);
}

// The checks run from cheap to dear and each relies on the ones before: same settings, settings a
// map can have, every part given once, then every design in its place. No engine is run.
Map_Table merge_parts(const std::vector<Map_Part>& parts)
{
    if (parts.empty())
        throw Failure("There are no parts to merge. Name the files of the map's parts.");
    const Map_Part& first = parts.front();
    const Table& reference = first.record;
    const int shards = first.settings.shards;
    // The same settings in every part.
    for (const Map_Part& part : parts)
        for (std::size_t c = 0; c < reference.columns.size(); ++c) {
            const Column& column = reference.columns[c];
            if (names_the_part(column.heading()))
                continue;
            // Compared as printed, since two blanks are both NaN and NaN is never equal to itself
            // as a number.
            const std::string a = cell_text(column, reference.rows[0][c]);
            const std::string b = cell_text(column, part.record.rows[0][c]);
            if (a != b)
                throw Failure("The file \"" + part.name + "\" is a part of another map than \"" + first.name +
                              "\": its " + column.heading() + " is " + (b.empty() ? "blank" : b) + " where the other's is " +
                              (a.empty() ? "blank" : a) + ". Merge the parts of one map, mapped with the same options.");
        }
    try {
        // Done before the settings are used to count the parts and build the grid. One part is
        // enough, as the others were just found to agree with it.
        check_map_settings(first.settings);
    } catch (const Failure& failure) {
        throw Failure("The file \"" + first.name + "\" holds settings no map can have: " + failure.what());
    }
    // Each part once.
    std::map<int, const Map_Part*> by_shard;
    for (const Map_Part& part : parts) {
        if (part.settings.shard < 0 || part.settings.shard >= shards)
            throw Failure("The file \"" + part.name + "\" holds part " + std::to_string(part.settings.shard) +
                          " of " + std::to_string(shards) + ", which no map has: the parts count from 0 to " +
                          std::to_string(shards - 1) + ".");
        // The map is keyed by part number, so the parts are later walked in grid order whatever
        // the order of the files. The pointers refer to the caller's vector, which outlives them.
        const auto [it, fresh] = by_shard.emplace(part.settings.shard, &part);
        if (!fresh)
            throw Failure("The map's " + part_words(part.settings.shard, shards) + " is given twice: \"" +
                          it->second->name + "\" and \"" + part.name + "\". Give each part once.");
    }
    for (int k = 0; k < shards; ++k)
        if (!by_shard.count(k))
            throw Failure("The map's " + part_words(k, shards) +
                          " is missing: no file given holds it. Give every part, from 0 to " +
                          std::to_string(shards - 1) + ".");

    // Every design of the grid once, each in its own part.
    Map_Settings whole_settings = first.settings;
    whole_settings.shard = 0;
    whole_settings.shards = 1;
    // Rebuilding the whole grid gives the place of each design, including the failed ones that no
    // file lists.
    const std::vector<Map_Row> grid = map_grid(whole_settings);
    const Table grid_table = map_table(grid);
    std::map<std::string, std::size_t> grid_index;
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (!grid_index.emplace(identity(grid_table, grid_table.rows[i]), i).second)
            throw Failure("Two designs of the map's grid print alike (" + design_words(grid[i]) +
                          "): its steps are finer than the table's digits, so its parts cannot be told apart. "
                          "Map it with larger steps, or whole.");
    // One slot for each design of the grid; a slot still empty at the end belongs to a failed
    // design.
    std::vector<std::optional<Map_Row>> merged(grid.size());
    Map_Table table;
    for (const auto& [shard, part] : by_shard) {
        const auto [from, to] = shard_span(static_cast<long>(grid.size()), shard, shards);
        const Table rows_table = map_table(part->rows);
        for (std::size_t r = 0; r < part->rows.size(); ++r) {
            const auto it = grid_index.find(identity(rows_table, rows_table.rows[r]));
            // A design not in the grid gets -1, which is below any span's start, so the one test
            // that follows refuses it along with designs of another part. The span excludes its
            // end: from 40 to 60, place 59 passes and 60 does not.
            const long at = it == grid_index.end() ? -1 : static_cast<long>(it->second);
            if (at < from || at >= to)
                throw Failure("The file \"" + part->name + "\", " + part_words(shard, shards) + ", holds the design " +
                              design_words(part->rows[r]) +
                              ", which is not of its part of the grid. Give the parts as the map step printed them.");
            if (merged[static_cast<std::size_t>(at)])
                throw Failure("The file \"" + part->name + "\" holds the design " + design_words(part->rows[r]) +
                              " twice. Give the parts as the map step printed them.");
            merged[static_cast<std::size_t>(at)] = part->rows[r];
        }
        // Rows and failures together must fill the span: 18 rows and 2 failures pass for a span of
        // 20, while a map stopped after 15 designs without failures is refused.
        const long held = static_cast<long>(part->rows.size()) + part->failed;
        if (held != to - from || part->grid_designs != to - from)
            throw Failure("The file \"" + part->name + "\", " + part_words(shard, shards) + ", holds " +
                          std::to_string(part->rows.size()) + " designs and " + std::to_string(part->failed) +
                          " the engine could not compute, where its part of the grid has " +
                          std::to_string(to - from) + ". Map that part again.");
        table.figures.failed += part->failed;
    }
    // Walking the slots in order puts the rows in grid order, with the failed designs left out.
    for (const auto& row : merged)
        if (row)
            table.rows.push_back(*row);
    table.figures.designs = static_cast<long>(table.rows.size());
    // The front is marked anew over all rows, because a part knew only its own designs.
    table.figures.front_designs = mark_pareto(table.rows);
    const std::vector<bool> over_all = undominated(table.rows);
    // A row no other beats in the whole map was not beaten in its part either, so any knife edge
    // it needs was computed there. The reverse does not hold: a row at 7.1 dBi and 20 dB may lead
    // its part and lose to 7.2 dBi and 21 dB at the same height in another, so its value is
    // blanked as a whole map would have it.
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        if (!over_all[i])
            table.rows[i].knife_edge = NAN;
    // Counts mapped and failed designs alike. Engine runs and seconds stay 0, as the merge
    // computes no design.
    table.figures.grid_designs = static_cast<long>(grid.size());
    return table;
}
