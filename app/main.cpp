#include <csignal>

#include <QApplication>

#include "app/application.h"
#include "app/main_form.h"
#include "state/live_runs.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Ended by a signal, the program takes its engines and private folders
    // with it.
    live_runs::end_on({SIGINT, SIGTERM, SIGHUP});
    prepare_application();
    // While the main window waits hidden behind the splash, closing the
    // About window must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    Main_Form form;
    form.load();
    return QApplication::exec();
}
