#pragma once

#include <optional>
#include <string>

#include "state/failure.h"

// The user cancelled the file dialog while CancelError was set. Not a
// failure to tell the user about: they asked for it.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("The file dialog was cancelled.") {}
};

// CD1, the main window's file dialog component, with the properties and
// calls the commands use. The window asks the user through a real dialog;
// tests script the answers.
class Common_Dialog {
public:
    virtual ~Common_Dialog() = default;

    std::string FileName;    // proposed before the dialog; the full name chosen after it
    std::string FileTitle;   // the bare name chosen
    std::string Filter;      // "description|pattern|description|pattern|..."
    int FilterIndex = 0;     // the entry of Filter selected first, from 1
    std::string InitDir;     // the folder the dialog opens in
    bool CancelError = false;
    bool OverwritePrompt = false;  // ShowSave asks before it lets a file there be replaced

    // Shows the dialog. A confirmed file makes its folder the current
    // working directory; a cancel throws Cancelled when CancelError is set.
    void ShowOpen();
    void ShowSave();

    enum class Mode { open, save };

protected:
    // Asks the user for a file; the full name chosen, or nothing on a cancel.
    virtual std::optional<std::string> ask(Mode mode) = 0;

private:
    void show(Mode mode);
};
