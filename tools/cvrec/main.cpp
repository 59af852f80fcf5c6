// cvrec: the administrator's tool for the suite's record files.
#include <CLI/CLI.hpp>

#include <utility>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Record file tool of the Corvanta suite"};
  app.require_subcommand(1);

  std::vector<std::pair<CLI::App*, cvrec::CommandRunner>> commands;
  // A subcommand is registered only when the adder actually added one. The before-and-after count
  // detects this, and back() is then the subcommand just added, paired with its runner.
  auto add = [&](cvrec::CommandRunner (*adder)(CLI::App&)) {
    size_t before = app.get_subcommands({}).size();
    cvrec::CommandRunner runner = adder(app);
    auto subcommands = app.get_subcommands({});
    if (subcommands.size() > before) {
      commands.emplace_back(subcommands.back(), std::move(runner));
    }
  };
  add(&cvrec::AddExecCommand);
  add(&cvrec::AddLsCommand);
  add(&cvrec::AddStatCommand);
  add(&cvrec::AddCreateCommand);
  add(&cvrec::AddDumpCommand);
  add(&cvrec::AddLoadCommand);
  add(&cvrec::AddCopyCommand);
  add(&cvrec::AddDeleteCommand);
  add(&cvrec::AddCheckCommand);
  add(&cvrec::AddBackupCommand);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version exit 0; a command line that cannot be used exits 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Exactly one subcommand is required, so the first parsed one runs and its result becomes the
  // exit code. Reaching the end returns 1.
  for (auto& [subcommand, runner] : commands) {
    if (subcommand->parsed()) return runner();
  }
  return 1;
}
