#pragma once

#include <string>
#include <string_view>

// Replaces the file `name` in the current folder by `content` as a whole.
// The content goes to a temporary file beside it, which takes the name only
// once all of it is on disk; a failure at any point removes the temporary
// file and leaves a file of that name, if there is one, as it was. Fails
// with a message that names the file and its folder.
void replace_whole_file(const std::string& name, std::string_view content);
