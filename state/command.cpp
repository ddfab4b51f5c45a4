#include "state/command.h"

#include <new>
#include <string>

#include "state/common_dialog.h"
#include "state/failure.h"
#include "state/panel.h"

bool run_command(Panel& panel, const std::function<void()>& command)
{
    std::string message;
    {
        Busy busy(panel);
        try {
            command();
            return true;
        } catch (const Cancelled&) {
            return false;  // the user's own choice; nothing to report
        } catch (const Failure& failure) {
            message = failure.what();
        } catch (const std::bad_alloc&) {
            message = "The command ran out of memory and was stopped. Your design is still in the boxes.";
        } catch (const std::exception& error) {
            message = std::string("The command failed unexpectedly and was stopped: ") + error.what();
        }
    }
    // Shown once the command is over, so the window may be closed again.
    panel.report_failure(message);
    return false;
}
