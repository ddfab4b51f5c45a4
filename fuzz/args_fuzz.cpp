// libFuzzer target: any bytes as halvorn-batch's command line, the
// arguments apart at NUL bytes. Parsing runs nothing: it gives the options
// and steps, or fails with a usage message; every step it gives has its
// kind and the number of words that kind takes (a step that takes every
// word after it at least one, and last), and every box text it takes is read
// whole by its box.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "fuzz/check.h"
#include "state/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    if (size == 0)
        arguments.clear();
    try {
        const batch::Options options = batch::parse(arguments);
        check(options.steps.size() <= arguments.size());
        for (const batch::Step& step : options.steps) {
            check(step.kind != nullptr);
            if (step.kind->argument_count < 0)  // every word after it: the last step
                check(!step.arguments.empty() && &step == &options.steps.back());
            else
                check(step.arguments.size() == static_cast<std::size_t>(step.kind->argument_count));
        }
        for (const auto& typed : options.typed)
            check(reads_whole(typed.second));
        check(!options.deck || !options.deck->empty());
        check(!options.save || !options.save->empty());
    } catch (const batch::Usage_Error& error) {
        check(*error.what() != '\0');
    }
    return 0;
}
