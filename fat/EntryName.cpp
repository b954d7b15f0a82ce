#include "EntryName.h"

#include "Error.h"
#include "FileNameRules.h"
#include "Utf.h"

namespace fat {

EntryName::EntryName(const std::string &utf8, const std::string &refusal)
    : text(utf8)
{
    const std::string problem = fatNameProblem(utf8);
    if (!problem.empty())
        throw Error(ErrorKind::NameRefused, refusal + ": " + problem);
    units = *utf8ToUtf16(utf8);   // valid UTF-8, or the rule above had refused it
}

} // namespace fat
