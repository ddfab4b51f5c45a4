#include <QApplication>

#include "app/application.h"
#include "app/main_form.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    prepare_application();
    // While the main window waits hidden behind the splash, closing the
    // About window must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    Main_Form form;
    form.run_start_up();
    return QApplication::exec();
}
