#include "engine/deck.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state/failure.h"
#include "state/folder.h"
#include "state/numbers.h"
#include "state/world.h"

std::string print_number(const Work_Value& v)
{
    if (v.is_text())
        return v.text();
    const double x = v.operand();
    std::string shown = show_number(x);
    if (shown.compare(0, 2, "0.") == 0)
        shown.erase(0, 1);
    else if (shown.compare(0, 3, "-0.") == 0)
        shown.erase(1, 1);
    return (x < 0 ? "" : " ") + shown + " ";
}

std::string deck_text(const Work_State& ws)
{
    const std::string l = print_number(ws.l);
    const std::string lp = print_number(ws.lp);
    const std::string s = print_number(ws.s);
    const std::string h = print_number(ws.h);
    const std::string wire = print_number(ws.wire);
    const std::string minus_l = print_number(-ws.l);
    const std::string minus_lp = print_number(-ws.lp);

    std::string deck;
    deck += "CM 2 el beam\r\n";
    deck += "CE\r\n";
    deck += "GW 1,25,0," + l + "," + h + ",0," + minus_l + "," + h + "," + wire + ",\r\n";
    deck += "GW 2,25," + s + "," + lp + "," + h + "," + s + "," + minus_lp + "," + h + "," + wire + ",\r\n";
    deck += "GE 0,\r\n";
    deck += "PT -1,\r\n";
    deck += "FR 0,1,0,0," + print_number(ws.f) + ",\r\n";
    deck += "GN -1,\r\n";
    deck += "EX 0,1,13,0,1.0,0.0,\r\n";
    deck += "RP 0,1,2,1000,90,0,0,180,0,1000,\r\n";
    deck += "EN\r\n";
    return deck;
}

void write_text_file(const std::string& name, const std::string& content)
{
    auto fail = [&name](int error) {
        throw Failure("The file \"" + name + "\" could not be written in the folder " + current_folder() + ": " +
                      std::strerror(error == 0 ? EIO : error) +
                      ". Check that the folder exists, is writable and has free space.");
    };
    // Written over in place and then cut to length: truncating first would
    // free the old blocks and allocate new ones for every evaluation.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(errno);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        done += static_cast<std::size_t>(n);
    }
    // Cut only what is longer: a cut to the same length still costs the
    // file system a pass over the file's pages.
    struct stat st {};
    const bool longer = ::fstat(fd, &st) != 0 || st.st_size > static_cast<off_t>(content.size());
    if (longer && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    if (::close(fd) != 0)
        fail(errno);
}

void write_input_file(World& w)
{
    Work_State& ws = w.ws;
    ws.h = Work_Value(0.5) * (Work_Value(300) / ws.f);
    ws.wire = read_number(w.panel.text(Box::Text12));
    write_text_file("i.txt", deck_text(ws));
}
