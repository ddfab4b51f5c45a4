#pragma once

// What the program sets up before its first window: a file size limit that
// fails writes rather than ending the program, an end by a signal that ends
// the engines too, names, the icon and the fonts the windows were drawn for.
void prepare_application();
