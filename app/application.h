#pragma once

// What the program sets up before its first window: names, the icon and
// the fonts the windows were drawn for.
void prepare_application();
