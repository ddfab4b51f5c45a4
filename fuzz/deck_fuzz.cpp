// libFuzzer target: any bytes as an opened deck. Reading must end in the
// five values or in a failure with a message, never in a crash or a hang,
// and it must not matter how the file arrives in pieces.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/deck_reader.h"
#include "files/design_files.h"
#include "fuzz/check.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"

namespace {

bool same(const Work_Value& a, const Work_Value& b)
{
    if (a.is_text() || b.is_text())
        return a.is_text() && b.is_text() && a.text() == b.text();
    if (a.is_number() || b.is_number())
        return a.is_number() && b.is_number() && a.number() == b.number();
    return true;
}

struct Reading {
    World w;
    bool read = false;    // every line stored
    bool parsed = false;  // the five values taken
    std::string message;
};

// Reads the deck as Open does, in pieces of `piece` bytes (0: in one).
void read(Reading& r, std::string_view deck, std::size_t piece)
{
    Work_State& ws = r.w.ws;
    ws.necfilename = "fuzz.nec";
    ws.GW_ct = 0;
    ws.GW_last = 0;
    ws.FR_line = 0;
    try {
        Deck_Reader reader(ws, "fuzz.nec");
        if (piece == 0)
            reader.take(deck);
        for (std::size_t at = 0; piece != 0 && at < deck.size(); at += piece)
            reader.take(deck.substr(at, piece));
        reader.finish();
        check(reader.lines() <= Deck_Reader::most_lines);
        r.read = true;
        files::parse_values(r.w);
        clear_results(r.w.panel);
        r.parsed = true;
    } catch (const Failure& failure) {
        r.message = failure.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view deck(reinterpret_cast<const char*>(data), size);
    Reading whole, bytes, threes;
    read(whole, deck, 0);
    read(bytes, deck, 1);
    read(threes, deck, 3);

    const Work_State& ws = whole.w.ws;
    for (const Reading* r : {&bytes, &threes}) {
        check(r->read == whole.read && r->parsed == whole.parsed && r->message == whole.message);
        for (std::size_t n = 0; n < ws.nec_lines.size(); ++n)
            check(same(r->w.ws.nec_lines[n], ws.nec_lines[n]));
        check(same(r->w.ws.GW_ct, ws.GW_ct) && same(r->w.ws.GW_last, ws.GW_last) &&
              same(r->w.ws.FR_line, ws.FR_line));
        check(same(r->w.ws.l, ws.l) && same(r->w.ws.wire, ws.wire));
    }

    check(ws.nec_lines[0].is_empty());
    check(ws.GW_ct.number() <= ws.GW_last.number() && ws.GW_last.number() <= Deck_Reader::most_lines);
    check(whole.parsed || !whole.message.empty());
    if (whole.parsed) {
        const Panel& panel = whole.w.panel;
        const std::pair<const Work_Value*, Box> shown[] = {
            {&ws.l, Box::Text5}, {&ws.lp, Box::Text6}, {&ws.s, Box::Text7}, {&ws.f, Box::Text9}};
        for (const auto& [value, box] : shown)
            check(value->text() == panel.text(box) && try_strict_number(value->text()).has_value());
        check(try_strict_number(ws.wire.text()).has_value());
        check(panel.text(Box::Text1).empty() && panel.text(Box::Text8).empty());
    }
    return 0;
}
