#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "state/common_dialog.h"

// CD1 with the user's answers scripted: each call of ShowOpen or ShowSave
// takes the next answer, a full file name or a cancel (nothing).
class Scripted_Dialog : public Common_Dialog {
public:
    std::deque<std::optional<std::string>> answers;

    // What the dialog was asked with, one entry for each call.
    struct Asked {
        Mode mode;
        std::string FileName;
        std::string Filter;
        int FilterIndex;
        std::string InitDir;
        bool OverwritePrompt;
    };
    std::vector<Asked> asked;

protected:
    std::optional<std::string> ask(Mode mode) override
    {
        asked.push_back({mode, FileName, Filter, FilterIndex, InitDir, OverwritePrompt});
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
