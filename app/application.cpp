#include "app/application.h"

#include <csignal>

#include <QApplication>
#include <QFont>
#include <QIcon>

#include "state/live_runs.h"
#include "state/process.h"

void prepare_application()
{
    ignore_file_size_signal();
    // Ended by a signal, the program takes its engines and private folders
    // with it.
    live_runs::end_on({SIGINT, SIGTERM, SIGHUP});
    QApplication::setApplicationName(QStringLiteral("Halvorn"));
    QApplication::setApplicationVersion(QStringLiteral("1.1"));
    QApplication::setDesktopFileName(QStringLiteral("halvorn"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/halvorn.png")));
    // The windows were drawn for these fonts; where they are missing, the
    // metric-compatible Liberation fonts keep every caption in its place.
    QFont::insertSubstitutions(QStringLiteral("Microsoft Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Nimbus Sans")});
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                                QStringLiteral("Nimbus Roman")});
}
