#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "state/work_state.h"

// The main window's eleven text boxes (there is no Text10).
enum class Box { Text1, Text2, Text3, Text4, Text5, Text6, Text7, Text8, Text9, Text11, Text12 };

inline constexpr std::array<Box, 11> all_boxes{Box::Text1, Box::Text2, Box::Text3, Box::Text4,
                                               Box::Text5, Box::Text6, Box::Text7, Box::Text8,
                                               Box::Text9, Box::Text11, Box::Text12};

std::string_view box_name(Box box);

// The main window as the procedures see it: the texts of its boxes with the
// change rules of Text7, Text9 and Text12, its caption, and the hooks that a
// window (or a test) binds to. The rules run at once, inside whatever set the
// text, whether a procedure or the user's typing.
class Panel {
public:
    explicit Panel(Work_State& ws);
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    const std::string& text(Box box) const { return texts_[index(box)]; }
    // Sets a box's text: its first line, a line break never being part of it.
    void set_text(Box box, std::string text);
    // Sets a box from a value: a number as show_number gives it.
    void show(Box box, const Work_Value& value) { set_text(box, value.shown()); }

    const std::string& caption() const { return caption_; }
    void set_caption(std::string caption);

    // Repaints the main window at once, without taking any input.
    void repaint() const;
    // Tells the user of a failure that ended a command.
    void report_failure(const std::string& message) const;

    // True while a command runs; the window may not close then.
    bool busy() const { return busy_ > 0; }
    // Counts the commands begun so far; the number of the running one while
    // busy.
    std::uint64_t command_serial() const { return commands_; }

    std::function<void(Box)> on_text_changed;
    std::function<void()> on_caption_changed;
    std::function<void()> on_repaint;
    std::function<void(const std::string&)> on_failure;

private:
    friend class Busy;
    static std::size_t index(Box box) { return static_cast<std::size_t>(box); }
    void spacing_rule();
    void frequency_rule();
    void radius_rule();

    Work_State& ws_;
    std::array<std::string, 11> texts_;
    std::string caption_ = "Halvorn";
    int busy_ = 0;
    std::uint64_t commands_ = 0;
};

// Marks the panel busy for as long as it lives.
class Busy {
public:
    explicit Busy(Panel& panel) : panel_(panel)
    {
        if (panel_.busy_++ == 0)
            ++panel_.commands_;
    }
    ~Busy() { --panel_.busy_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    Panel& panel_;
};

// Empties the five result boxes; nothing else changes.
void clear_results(Panel& panel);
