#pragma once

#include <initializer_list>
#include <string>

#include <sys/types.h>

// The engines' process groups and the private folders alive at this moment,
// so that Halvorn ended by a signal ends them too. Any thread may add and
// remove; a signal handler reads the registry without a lock.
namespace live_runs {

// Each returns a slot to remove by, or -1 when all slots are taken (then
// only an orderly end reaches it).
int add_group(pid_t group);
void remove_group(int slot);
int add_folder(const std::string& path);
void remove_folder(int slot);

// Kills every registered process group and empties and removes every
// registered folder. Safe in a signal handler.
void end_all();

// On each of `wanted`, end_all() and then die of the signal as before. A
// signal inherited as ignored (nohup, a background job) stays ignored.
void end_on(std::initializer_list<int> wanted);

} // namespace live_runs
