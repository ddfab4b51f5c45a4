#include "files/deck_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state/failure.h"
#include "state/os.h"
#include "state/work_state.h"

void Deck_Reader::take(std::string_view piece)
{
    for (const char c : piece) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n')
                continue;
        }
        if (!in_line_)
            start_line();
        if (c == '\r' || c == '\n') {
            after_cr_ = c == '\r';
            end_line();
        } else {
            if (line_.size() == longest_line)
                throw Failure("The file \"" + name_ + "\" is no design deck: its line " + std::to_string(n_ + 1) +
                              " is longer than " + std::to_string(longest_line) +
                              " characters. Nothing was taken from it; choose a NEC-2 deck.");
            line_ += c;
        }
    }
}

void Deck_Reader::finish()
{
    if (in_line_)
        end_line();
}

void Deck_Reader::start_line()
{
    if (n_ == most_lines)
        throw Failure("The file \"" + name_ + "\" has more than " + std::to_string(most_lines) +
                      " lines, more than a design deck may have. Nothing was taken from it; choose a deck of at "
                      "most " + std::to_string(most_lines) + " lines.");
    in_line_ = true;
}

namespace {

// The scale of a GS card ("GS I1,I2,F1", fields apart by commas or blanks),
// or NaN when it cannot be read.
double gs_scale(std::string_view card)
{
    card.remove_prefix(2);
    int field = 0;
    std::size_t i = 0;
    while (i < card.size()) {
        while (i < card.size() && (card[i] == ',' || card[i] == ' ' || card[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < card.size() && card[i] != ',' && card[i] != ' ' && card[i] != '\t')
            ++i;
        if (i > start && ++field == 3) {
            const std::string text(card.substr(start, i - start));
            char* end = nullptr;
            const double scale = std::strtod(text.c_str(), &end);
            return end == text.c_str() + text.size() ? scale : std::nan("");
        }
    }
    return std::nan("");
}

} // namespace

void Deck_Reader::end_line()
{
    // The lengths are taken as written, in metres: a deck that scales its
    // wires with a GS card would open at the wrong size. Scaling the values
    // instead would save a different deck back, so such a deck is refused.
    if (line_.compare(0, 2, "GS") == 0 && !(gs_scale(line_) == 1))
        throw Failure("The file \"" + name_ + "\" scales its wires with the card \"" + line_.substr(0, 60) +
                      "\" on line " + std::to_string(n_ + 1) +
                      ", and Halvorn takes the deck's lengths as written, in metres. Nothing was taken from it; "
                      "write the wire cards in metres without a GS card, or choose another deck.");
    ++n_;
    if (line_.compare(0, 2, "GW") == 0) {
        ws_.GW_ct = ws_.GW_ct + Work_Value(1);
        ws_.GW_last = n_;
    }
    if (line_.compare(0, 2, "FR") == 0)
        ws_.FR_line = n_;
    ws_.nec_lines[static_cast<std::size_t>(n_)] = std::move(line_);
    line_.clear();
    in_line_ = false;
}

int read_deck_file(Work_State& ws, const std::string& name, const std::string& shown_name)
{
    const std::string file = "The file \"" + shown_name + "\"";
    const auto not_a_file = [&](const struct stat& st) {
        return Failure(file + " could not be opened: it is " +
                       (S_ISDIR(st.st_mode) ? "a folder" : "a device or a pipe") + ", not a file. Choose a NEC-2 deck.");
    };
    // What is no file is not opened at all (opening a device may act on
    // it); and what is opened does not block, should the name have become a
    // pipe meanwhile, and is looked at again.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw not_a_file(st);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw Failure(file + " could not be opened (" + std::strerror(errno) +
                      "). Check its name and folder, and that you may read it.");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        throw Failure(file + " could not be opened (" + std::strerror(errno) + "). Check that you may read it.");
    if (!S_ISREG(st.st_mode))
        throw not_a_file(st);

    Deck_Reader reader(ws, shown_name);
    char buffer[65536];
    for (;;) {
        const ssize_t n = os::read_some(fd, buffer, sizeof buffer);
        if (n < 0)
            throw Failure(file + " could not be read to its end (" + std::strerror(errno) +
                          "). No value was taken from it.");
        if (n == 0)
            break;
        reader.take(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    reader.finish();
    return reader.lines();
}
