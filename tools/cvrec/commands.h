// Subcommands of cvrec. Each adds itself to the program's command line and
// runs when chosen; a new subcommand is one more file and one more line in
// main.cpp.
#ifndef TOOLS_CVREC_COMMANDS_H
#define TOOLS_CVREC_COMMANDS_H

#include <functional>

namespace CLI {
class App;
}

namespace cvrec {

// Adds the subcommand to `app`. The returned function runs it and gives the
// process exit status; it is called only when the subcommand was chosen.
using CommandRunner = std::function<int()>;

// `cvrec exec`: one engine operation per input line (exec.cpp).
CommandRunner AddExecCommand(CLI::App& app);

// `cvrec stat`, `create`, `copy`, `delete` (file_commands.cpp).
CommandRunner AddStatCommand(CLI::App& app);
CommandRunner AddCreateCommand(CLI::App& app);
CommandRunner AddCopyCommand(CLI::App& app);
CommandRunner AddDeleteCommand(CLI::App& app);
// `cvrec dump` and `load`: records as JSON lines (dump_load.cpp).
CommandRunner AddDumpCommand(CLI::App& app);
CommandRunner AddLoadCommand(CLI::App& app);
// `cvrec check`: keys against records (check.cpp).
CommandRunner AddCheckCommand(CLI::App& app);
// `cvrec ls` and `backup`: a directory's store (store_commands.cpp).
CommandRunner AddLsCommand(CLI::App& app);
CommandRunner AddBackupCommand(CLI::App& app);

}  // namespace cvrec

#endif  // TOOLS_CVREC_COMMANDS_H
