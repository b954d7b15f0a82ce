#pragma once

#include <QStringList>

// The subcommands of tarnwick-cli. Each takes the arguments after its own name and returns the
// process's exit status: 0 success, 1 failure, 2 bad usage.
namespace cli {

enum ExitStatus { Success = 0, Failure = 1, BadUsage = 2 };

int runBin(const QStringList &arguments);
int runImg(const QStringList &arguments);
int runInfo(const QStringList &arguments);
int runLs(const QStringList &arguments);

// Standard output carries the same lines the window shows in its log pane.
void printOut(const QString &line);
// Standard error carries failures and usage errors.
void printError(const QString &line);

} // namespace cli
