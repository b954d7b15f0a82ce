/*
 * Folds text to lower case byte by byte, through unsigned char for std::tolower.
 */
#include "PartitionType.h"

#include <cctype>

namespace disk {

std::string lowerCase(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace disk
