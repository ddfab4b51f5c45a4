#pragma once

#include <string>
#include <string_view>

// Replaces the file `name` in the current folder by `content` as a whole.
// The content goes to a temporary file beside it, which takes the name only
// once all of it is on disk; a failure at any point removes the temporary
// file and leaves a file of that name, if there is one, as it was. Fails
// with a message that names the file and its folder. Only a regular file
// is replaced: a named pipe, a device or a folder of that name fails and is
// left as it is. A link keeps the link and replaces (or makes) the file it
// points to; where that file cannot be made (its folder is missing, the
// link leads to links without end) it fails naming the link, which stays.
void replace_whole_file(const std::string& name, std::string_view content);
