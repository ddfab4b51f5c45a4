#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

struct Work_State;

// Reads a deck piece by piece into nec_lines, line n into entry n, and
// counts its cards as it goes: GW_ct and GW_last for the lines that begin
// with "GW", FR_line for the last that begins with "FR". The caller sets the
// three counters to 0 first. A line ends at a carriage return, a carriage
// return and a line feed, or a lone line feed; a last line without an end is
// read as far as it goes.
class Deck_Reader {
public:
    static constexpr int most_lines = 100;
    // NEC-2 cards are a few dozen characters long; a file with far longer
    // lines is no deck, and is not read into memory whole.
    static constexpr std::size_t longest_line = 65536;

    // `name` is the file as the user knows it, for the messages.
    Deck_Reader(Work_State& ws, std::string name) : ws_(ws), name_(std::move(name)) {}

    // Takes the next piece of the file. Fails, with the lines before stored
    // and counted, at a 101st line, at a line longer than longest_line, or
    // at a GS card whose scale is not 1 (the lengths are read in metres).
    void take(std::string_view piece);
    // The file has ended: stores a last line that has no line end.
    void finish();

    int lines() const { return n_; }

private:
    void start_line();
    void end_line();

    Work_State& ws_;
    std::string name_;
    std::string line_;
    bool in_line_ = false;  // a character of line n_ + 1 has come
    bool after_cr_ = false; // a line feed now still belongs to the last line end
    int n_ = 0;
};

// Reads the deck file `name` in the current folder through a Deck_Reader;
// `shown_name` is its full name, for the messages. Fails with a message when
// it cannot be opened or read, or is no plain file (a device or a pipe could
// be read without end). Returns the lines read.
int read_deck_file(Work_State& ws, const std::string& name, const std::string& shown_name);
