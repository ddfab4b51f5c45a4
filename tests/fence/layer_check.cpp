// The layers' fence: state < engine < tuning, files < app, batch. A file may
// include only its own layer and those below it; tuning and files, like app
// and batch, are siblings that know nothing of each other; the core and
// batch include no Qt. With the layers' libraries given, a call that runs
// upward fails too: a name one library needs that only a library above it
// (or a sibling) defines, which an include check cannot see when a file
// declares the name itself.
//
//   layer_check ROOT [LAYER=LIBRARY.a ...]
//
// Prints each breach and ends with status 1 if there is one.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* folder;
    int floor;
    bool qt;  // may use Qt
};

constexpr Layer layers[] = {
    {"state", 0, false}, {"engine", 1, false}, {"tuning", 2, false},
    {"files", 2, false}, {"app", 3, true},     {"batch", 3, false},
};

const Layer* layer_named(const std::string& folder)
{
    for (const Layer& l : layers)
        if (folder == l.folder)
            return &l;
    return nullptr;
}

// Whether `from` may use `to`: its own layer, or one on a lower floor.
bool may_use(const Layer& from, const Layer& to) { return &from == &to || to.floor < from.floor; }

int breaches = 0;

void breach(const std::string& text)
{
    std::cout << text << "\n";
    ++breaches;
}

void check_includes(const fs::path& root)
{
    const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    for (const Layer& layer : layers) {
        const fs::path folder = root / layer.folder;
        if (!fs::is_directory(folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch m;
                if (!std::regex_search(line, m, include))
                    continue;
                const std::string name = m[2];
                const std::string where = fs::relative(entry.path(), root).string() + ":" + std::to_string(number);
                if (m[1] == "<") {
                    if (!layer.qt && name.size() > 1 && name[0] == 'Q' && std::isupper(static_cast<unsigned char>(name[1])))
                        breach(where + ": " + layer.folder + " includes Qt (" + name + ")");
                    continue;
                }
                const Layer* to = layer_named(name.substr(0, name.find('/')));
                if (to != nullptr && !may_use(layer, *to))
                    breach(where + ": " + layer.folder + " includes " + name + ", of the layer " + to->folder);
            }
        }
    }
}

// The external names a library defines (strongly: not the weak copies of
// inline functions every user holds) and those it needs.
struct Names {
    std::set<std::string> defined;
    std::set<std::string> needed;
};

Names names_of(const std::string& library)
{
    Names names;
    const std::string command = "nm -g --no-sort '" + library + "' 2>/dev/null";
    FILE* nm = ::popen(command.c_str(), "r");
    if (nm == nullptr) {
        breach("nm could not be run on " + library);
        return names;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, nm) != nullptr) {
        // "ADDRESS TYPE NAME", or "         U NAME" for a needed one.
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        const auto last = line.rfind(' ');
        if (last == std::string::npos || last < 2)
            continue;
        const char type = line[last - 1];
        const std::string name = line.substr(last + 1);
        if (type == 'U')
            names.needed.insert(name);
        else if (type == 'T' || type == 'D' || type == 'B' || type == 'R')
            names.defined.insert(name);
    }
    if (::pclose(nm) != 0)
        breach("nm could not read " + library);
    return names;
}

void check_calls(const std::map<const Layer*, std::vector<std::string>>& libraries)
{
    std::map<const Layer*, Names> names;
    for (const auto& [layer, files] : libraries)
        for (const std::string& library : files) {
            Names of = names_of(library);
            names[layer].needed.merge(of.needed);
            names[layer].defined.merge(of.defined);
        }
    for (const auto& [from, from_names] : names)
        for (const std::string& name : from_names.needed)
            for (const auto& [to, to_names] : names)
                if (!may_use(*from, *to) && to_names.defined.count(name) != 0)
                    breach(std::string(from->folder) + " calls " + name + ", defined in the layer " + to->folder);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: layer_check ROOT [LAYER=LIBRARY.a ...]\n";
        return 2;
    }
    check_includes(argv[1]);
    // A layer may have more than one library.
    std::map<const Layer*, std::vector<std::string>> libraries;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const Layer* layer = eq == std::string::npos ? nullptr : layer_named(arg.substr(0, eq));
        if (layer == nullptr) {
            std::cerr << "layer_check: not LAYER=LIBRARY: " << arg << "\n";
            return 2;
        }
        libraries[layer].push_back(arg.substr(eq + 1));
    }
    check_calls(libraries);
    if (breaches == 0)
        std::cout << "the layers hold\n";
    return breaches == 0 ? 0 : 1;
}
