#pragma once

#include <string>
#include <vector>

namespace fat::volumepath {

// The components of a path inside a volume. The root may be written "./", "", "/" or "."; empty
// and "." components are ignored, so "./a/b", "a/b/" and "/a//b" name the same directory.
// Throws Error for ".." above the root.
std::vector<std::string> split(const std::string &path);

// The canonical form "./a/b" ("./" for the root), as the volume's reasons print paths.
std::string join(const std::vector<std::string> &components);

// The path of `name` inside the directory `parent`, in canonical form.
std::string child(const std::string &parent, const std::string &name);

} // namespace fat::volumepath
