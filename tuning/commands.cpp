#include "tuning/commands.h"

#include <array>

#include "state/world.h"
#include "tuning/parasitic.h"
#include "tuning/precalc_run.h"
#include "tuning/reactance.h"

namespace {

constexpr std::array<Command, 9> table{{
    {1, "Pre-calc", "pre-calc", pre_calc, false},
    {4, "Run once", "run-once", run_once, true},
    {7, "Optimize X", "optimize-x", opt_x, true},
    {2, "Opt F/B", "opt-fb", opt_fb, true},
    {5, "Opt Gain", "opt-gain", opt_gain, true},
    {3, "Opt F/B (dir)", "opt-fb-dir", opt_fb_dir, true},
    {6, "FB Ref All", "fb-ref-all", fb_ref_all, true},
    {8, "Gain Ref All", "gain-ref-all", gain_ref_all, true},
    {9, "FB Dir All", "fb-dir-all", fb_dir_all, true},
}};

} // namespace

std::span<const Command> commands() { return table; }

const Command* command_named(std::string_view name)
{
    for (const Command& c : table)
        if (c.name == name)
            return &c;
    return nullptr;
}

void start_up(World& w)
{
    w.ws.vv_res = 1.00001;
    pre_calc(w);
}
