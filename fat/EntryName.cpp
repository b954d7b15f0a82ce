#include "EntryName.h"

#include "Error.h"
#include "FileNameRules.h"
#include "Utf.h"

#include <utility>

namespace fat {

EntryName::EntryName(const std::string &utf8, const std::string &refusal)
    : text(utf8)
{
    std::optional<Utf16> converted = utf8ToUtf16(utf8);   // once, for the rules and the volume
    const std::string problem = fatNameProblem(utf8, converted);
    if (!problem.empty())
        throw Error(ErrorKind::NameRefused, refusal + ": " + problem);
    units = std::move(*converted);   // valid UTF-8, or the rule above had refused it
}

} // namespace fat
