#include "state/panel.h"

#include <algorithm>

#include "state/failure.h"
#include "state/numbers.h"

std::string_view box_name(Box box)
{
    static constexpr std::array<std::string_view, 11> names{"Text1", "Text2", "Text3", "Text4",
                                                            "Text5", "Text6", "Text7", "Text8",
                                                            "Text9", "Text11", "Text12"};
    return names[static_cast<std::size_t>(box)];
}

Panel::Panel(Work_State& ws) : ws_(ws)
{
    texts_[index(Box::Text9)] = "14.15";
    texts_[index(Box::Text12)] = ".001";
    texts_[index(Box::Text5)] = "2.668";
    texts_[index(Box::Text6)] = "2.8154";
    texts_[index(Box::Text7)] = "3";
}

void Panel::set_text(Box box, std::string text)
{
    // A box holds one line, as a single-line box keeps the first line of a
    // paste: no line break gets through it into a deck card.
    text.erase(std::min(text.find_first_of("\r\n"), text.size()));
    // As with any text box, a change notification comes only for a change.
    if (texts_[index(box)] == text)
        return;
    texts_[index(box)] = std::move(text);
    if (on_text_changed)
        on_text_changed(box);
    switch (box) {
    case Box::Text7:
        spacing_rule();
        break;
    case Box::Text9:
        frequency_rule();
        break;
    case Box::Text12:
        radius_rule();
        break;
    default:
        break;
    }
}

void Panel::spacing_rule()
{
    try {
        const Work_Value ratio = Work_Value(text(Box::Text7)) / (Work_Value(300) / ws_.f);
        set_text(Box::Text11, format_number(ratio, "##0.000"));
    } catch (const Work_Failure&) {
        // Not a spacing or frequency yet (an edit in progress): keep the old ratio.
    }
}

void Panel::frequency_rule()
{
    ws_.f = Work_Value(text(Box::Text9));
    spacing_rule();
}

void Panel::radius_rule()
{
    if (read_number(text(Box::Text12)) > 0.2)
        set_text(Box::Text12, show_number(0.2));
}

void Panel::set_caption(std::string caption)
{
    caption_ = std::move(caption);
    if (on_caption_changed)
        on_caption_changed();
}

void Panel::repaint() const
{
    if (on_repaint)
        on_repaint();
}

void Panel::report_failure(const std::string& message) const
{
    if (on_failure)
        on_failure(message);
}

void clear_results(Panel& panel)
{
    for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8})
        panel.set_text(box, std::string());
}
