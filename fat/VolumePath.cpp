/*
 * Converts between path text and component lists, settling "." and ".." on the text alone, without
 * looking at the volume.
 */
#include "VolumePath.h"

#include "Error.h"

namespace fat::volumepath {

std::vector<std::string> split(const std::string &path)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    // A start equal to the size is still valid and gives an empty component, which is ignored;
    // this is how "" and "a/" end.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component == "..") {
            if (components.empty())
                throw Error(ErrorKind::NotFound, "the path " + path + " leads above the root of the volume");
            // Takes back the component before it: "a/b/../c" gives a and c.
            components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    return components;
}

std::string join(const std::vector<std::string> &components)
{
    std::string path = ".";
    for (const std::string &component : components)
        path += "/" + component;
    return components.empty() ? "./" : path;
}

std::string child(const std::string &parent, const std::string &name)
{
    std::vector<std::string> components = split(parent);
    // The name is added as it stands, so a slash or ".." in it is not interpreted.
    components.push_back(name);
    return join(components);
}

} // namespace fat::volumepath
