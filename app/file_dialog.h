#pragma once

#include <QWidget>

#include "state/common_dialog.h"

// CD1 as the user sees it: Qt's own file dialog, modal on the main window.
class File_Dialog : public Common_Dialog {
public:
    explicit File_Dialog(QWidget* owner) : owner_(owner) {}

protected:
    std::optional<std::string> ask(Mode mode) override;

private:
    QWidget* owner_;
};

// The dialog's name filters for a Filter of the form
// "description|pattern|description|pattern|...".
QStringList name_filters(const std::string& filter);
