// The command line of tarnwick-cli: the program's own options, and one subcommand per command.
#include "CommandLine.h"

#include "ConsoleLine.h"
#include "Error.h"
#include "HelpLayout.h"
#include "VolumeImageBuilder.h"

#include <map>
#include <memory>

namespace cli {
namespace {

const char *const helpDescription = "Displays help on commandline options.";

std::string commandNames()
{
    const std::vector<CommandDeclaration> &commands = commandDeclarations();
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
        names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i].name;
    return names;
}

std::string overviewHelp()
{
    std::vector<std::pair<std::string, std::string>> commandRows;
    for (const CommandDeclaration &command : commandDeclarations())
        commandRows.emplace_back(command.synopsis, command.summary);
    return std::string("Usage: tarnwick-cli [options] command\n")
        + wrapped("Builds FAT16 volume images and firmware images from a folder, and inspects and extracts images.")
        + "\n\nCommands:\n" + helpRows(commandRows)
        + "\nRun 'tarnwick-cli COMMAND --help' for a command's options.\n\nEnvironment:\n"
        + helpRows({{"SOURCE_DATE_EPOCH", "seconds since 1970: no date in the volume is later, and dates are in UTC, "
                                          "so builds of one tree are identical whenever and wherever they run"}})
        + "\nOptions:\n"
        + helpRows({{"-h, --help", helpDescription}, {"-v, --version", "Displays version information."}})
        + "\nArguments:\n" + helpRows({{"command", commandNames() + "."}});
}

// The program with every command declared on it; `runs` gets what runs each, by its name.
std::unique_ptr<CLI::App> declaredProgram(const std::string &version, std::map<std::string, CommandRun> &runs)
{
    auto program = std::make_unique<CLI::App>("", "tarnwick-cli");
    // Subcommands take these over as they are added.
    program->formatter(std::make_shared<HelpLayout>(overviewHelp));
    program->set_help_flag("-h,--help", helpDescription);
    program->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    program->set_version_flag("-v,--version", "tarnwick-cli " + version);
    program->require_subcommand(0, 1);
    for (const CommandDeclaration &declaration : commandDeclarations())
        runs[declaration.name] = declaration.declare(*program->add_subcommand(declaration.name));
    // What no command takes is left to `chosenCommand`, which can tell a mistyped command from a
    // missing one; the commands, declared above, keep refusing theirs.
    program->allow_extras();
    return program;
}

// The command the command line names, once it is parsed.
const CLI::App &chosenCommand(const CLI::App &program)
{
    const std::vector<std::string> extras = program.remaining();
    const std::vector<CLI::App *> chosen = program.get_subcommands();
    if (chosen.empty() && !extras.empty() && extras.front().rfind('-', 0) != 0)
        throw CLI::ExtrasError("unknown command \"" + extras.front() + "\"", CLI::ExitCodes::ExtrasError);
    if (!extras.empty())
        throw CLI::ExtrasError(extras);
    if (chosen.empty())
        throw CLI::RequiredError::Subcommand(1);
    return *chosen.front();
}

// A command line that cannot be read: why, then the help of the command it concerns.
int badUsage(const CLI::App &program, const std::string &reason)
{
    printError(console::errorLine(reason));
    printErrorText(program.help());
    return BadUsage;
}

} // namespace

const std::vector<CommandDeclaration> &commandDeclarations()
{
    static const std::vector<CommandDeclaration> commands{
        {"bin", "bin FOLDER [options]", "the volume image (default " + imaging::VolumeImageBuilder::binDisplayName + ")",
         declareBin},
        {"img", "img FOLDER [options]", "the volume image and the firmware image around it", declareImg},
        {"info", "info FILE", "a firmware header and its checksums, or a volume's shape", declareInfo},
        {"ls", "ls IMAGE", "the tree inside a volume or firmware image", declareLs},
        {"extract", "extract IMAGE DIR [options]", "every folder and file of an image, into DIR", declareExtract},
        {"disk", "disk -o IMAGE --table gpt|mbr --part SPEC ...",
         "a partitioned disk image of FAT volumes from folders, files and empty partitions", declareDisk},
    };
    return commands;
}

int runCommandLine(int argc, char **argv, const std::string &version)
{
    std::map<std::string, CommandRun> runs;
    const std::unique_ptr<CLI::App> program = declaredProgram(version, runs);
    try {
        program->parse(argc, argv);
        return runs.at(chosenCommand(*program).get_name())();
    } catch (const CLI::CallForHelp &) {
        printOutText(program->help());
        return Success;
    } catch (const CLI::CallForVersion &e) {
        printOut(e.what());
        return Success;
    } catch (const CLI::ParseError &e) {
        return badUsage(*program, e.what());
    } catch (const fat::Error &e) {
        // A value an option cannot take, or options that cannot go together; a command says its
        // other failures itself.
        if (e.kind() != fat::ErrorKind::BadUsage)
            throw;
        printError(console::errorLine(e));
        return BadUsage;
    }
}

void printOut(const std::string &line)
{
    console::writeLine(stdout, line);
}

void printError(const std::string &line)
{
    console::writeLine(stderr, line);
}

void printOutText(const std::string &text)
{
    console::writeText(stdout, text);
}

void printErrorText(const std::string &text)
{
    console::writeText(stderr, text);
}

} // namespace cli
