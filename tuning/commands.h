#pragma once

#include <span>
#include <string_view>

struct World;

// One of the main window's nine command buttons and what it runs.
struct Command {
    int button;                  // Command1 to Command9
    std::string_view caption;    // as the button shows it
    std::string_view name;       // as the command line names it
    void (*procedure)(World&);
    bool evaluates;              // whether it runs the engine
};

// The nine commands, in the order the window lists them down its frame:
// Pre-calc, Run once, Optimize X, Opt F/B, Opt Gain, Opt F/B (dir), then
// the three that tune everything.
std::span<const Command> commands();

// The command of that command-line name; nothing for an unknown name.
const Command* command_named(std::string_view name);

// The start-up steps that touch the working state: the end threshold of
// the searches, then Pre-calc.
void start_up(World& w);
