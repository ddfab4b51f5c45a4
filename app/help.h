#pragma once

class QWidget;

// Gives the controls of a view (and of the conditions window) their
// tooltips: what each does, where it reads or puts the design. A control
// that has its own keeps it. Kept in one place so the help reads alike from
// window to window, and a control left without any shows in one test.
void add_help(QWidget& window);
