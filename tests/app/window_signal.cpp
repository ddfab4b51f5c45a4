// The window set up as the program sets it up, which clicks Run once as soon
// as it is shown: for the test of a signal that ends the window mid-run.

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "app/application.h"
#include "app/main_form.h"
#include "tuning/commands.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    prepare_application();
    Main_Form form;
    start_up(form.world());
    form.show();
    QTimer::singleShot(0, &form, [&form] { form.button(4)->click(); });  // Run once
    return QApplication::exec();
}
