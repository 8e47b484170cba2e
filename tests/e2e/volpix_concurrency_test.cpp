#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/node_files.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

// A reader of the file's records under the locks, writing its report to reader.out; the
// options come before the file's name.
pid_t start_reader(const test_support::TempDir& dir, std::vector<std::string> arguments,
                   const std::string& report) {
  pid_t reader = fork();
  if (reader != 0) return reader;
  int out = open(dir.file(report).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  std::string program = std::string(TEST_PROGRAM_DIR) + "/activity_reader";
  std::vector<char*> argv{program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Each node runs its volpix steps, `rounds` times over, all nodes at once; true when every run
// of every node ended with exit code 0 and said nothing.
bool run_nodes_at_once(int nodes, int rounds,
                       const std::function<std::vector<std::vector<std::string>>(int)>& steps) {
  std::vector<pid_t> writers;
  for (int k = 1; k <= nodes; ++k) {
    pid_t writer = fork();
    if (writer < 0) return false;
    if (writer == 0) {
      for (int round = 0; round < rounds; ++round) {
        for (const auto& step : steps(k)) {
          test_support::ProcessResult result = test_support::run_process(VOLPIX_BIN, step);
          if (result.exit_code != 0 || !result.output.empty()) _exit(1);
        }
      }
      _exit(0);
    }
    writers.push_back(writer);
  }
  bool all_well = true;
  for (pid_t writer : writers) {
    int status = 0;
    waitpid(writer, &status, 0);
    all_well = all_well && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all_well;
}

// Stops a reader and checks that it saw no torn record.
void expect_no_torn_record(const test_support::TempDir& dir, pid_t reader,
                           const std::string& report) {
  int status = 0;
  waitpid(reader, &status, 0);
  std::string text = dir.read(report);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find(" torn 0\n"), std::string::npos) << text;
}

constexpr int nodes = 6, rounds = 8;

void write_doorid(const test_support::TempDir& dir) {
  std::string doorid;
  for (int k = 1; k <= nodes; ++k) {
    const std::string number = std::to_string(k);
    doorid.append("D").append(number).append("\r\nDoor ").append(number).append("\r\n");
  }
  dir.write("DOORID.DAT", doorid);
}

// Every node logs in, enters and leaves its door and logs off, all nodes at once, while a
// reader checks under the locks that every record it sees is whole.
TEST(VolpixConcurrency, ManyNodesAtOnceNeverTearARecord) {
  test_support::TempDir dir;
  std::vector<test_support::UsernetNode> usernet;
  std::vector<std::string> names, towns;
  for (int k = 1; k <= nodes; ++k) {
    names.push_back("CALLER " + std::to_string(k));
    towns.push_back("TOWN " + std::to_string(k));
  }
  for (int k = 0; k < nodes; ++k) usernet.emplace_back('A', names[k], towns[k]);
  dir.write("USERNET.DAT", test_support::usernet_file(usernet));
  write_doorid(dir);
  dir.write("VOLPIX.DAT", std::string(nodes * 89, '\0'));

  const std::string stop = dir.file("stop");
  pid_t reader =
      start_reader(dir, {dir.file("VOLPIX.DAT"), std::to_string(nodes), stop}, "reader.out");
  ASSERT_GE(reader, 0);
  const auto steps = [&](int k) {
    const std::string node = std::to_string(k);
    std::vector<std::vector<std::string>> runs;
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {node, "/L"}, {node, "/D", "D" + node}, {node, "/D"}, {node, "/O"}}) {
      std::vector<std::string> arguments = {dir.file("USERNET.DAT"), dir.file("VOLPIX.DAT"),
                                            dir.file("DOORID.DAT")};
      arguments.insert(arguments.end(), step.begin(), step.end());
      runs.push_back(arguments);
    }
    return runs;
  };
  EXPECT_TRUE(run_nodes_at_once(nodes, rounds, steps));
  dir.write("stop", "");
  expect_no_torn_record(dir, reader, "reader.out");
  // Every node ended with a log-off, and no run wrote outside its own record.
  EXPECT_EQ(dir.read("VOLPIX.DAT"), std::string(nodes * 89, '\0'));
}

// A board without PCBoard: its hooks keep USERNET.DAT with volpix --no-pcboard beside VOLPIX.DAT,
// every node at once, while readers check both files' records under the locks.
TEST(VolpixConcurrency, NodeFileOfABoardWithoutPcboardNeverTearsARecord) {
  test_support::TempDir dir;
  const std::string usernet = dir.file("USERNET.DAT"), activity = dir.file("VOLPIX.DAT");
  write_doorid(dir);
  ASSERT_EQ(test_support::run_process(VOLPIX_BIN,
                                      {"--no-pcboard", "create", usernet, std::to_string(nodes)})
                .exit_code,
            0);
  const std::string created = dir.read("USERNET.DAT");
  dir.write("VOLPIX.DAT", std::string(nodes * 89, '\0'));

  const std::string stop = dir.file("stop");
  pid_t usernet_reader =
      start_reader(dir, {"--usernet", usernet, std::to_string(nodes), stop}, "usernet.out");
  pid_t activity_reader =
      start_reader(dir, {activity, std::to_string(nodes), stop}, "activity.out");
  ASSERT_GE(usernet_reader, 0);
  ASSERT_GE(activity_reader, 0);
  const auto steps = [&](int k) {
    const std::string node = std::to_string(k);
    const std::vector<std::string> files{usernet, activity, dir.file("DOORID.DAT")};
    auto volpix = [&](std::vector<std::string> step) {
      step.insert(step.begin(), files.begin(), files.end());
      return step;
    };
    return std::vector<std::vector<std::string>>{
        {"--no-pcboard", "logon", usernet, node, "O", "CALLER " + node, "TOWN " + node},
        volpix({node, "/L"}),
        {"--no-pcboard", "activity", usernet, node, "T"},
        volpix({node, "/D", "D" + node}),
        volpix({node, "/O"}),
        {"--no-pcboard", "logoff", usernet, node}};
  };
  EXPECT_TRUE(run_nodes_at_once(nodes, rounds, steps));
  dir.write("stop", "");
  expect_no_torn_record(dir, usernet_reader, "usernet.out");
  expect_no_torn_record(dir, activity_reader, "activity.out");
  // Every node ended logged off, each run wrote only its own node's record.
  EXPECT_EQ(dir.read("USERNET.DAT"), created);
  EXPECT_EQ(dir.read("VOLPIX.DAT"), std::string(nodes * 89, '\0'));
}

}  // namespace
