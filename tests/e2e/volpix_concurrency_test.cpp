/*
 * Lets six writer processes run volpix against one VOLPIX.DAT while a separate reader process
 * inspects it. The processes share nothing but the files in the temporary directory, so they
 * report through exit codes and reader.out, which the parent checks. The order at the end matters:
 * the writers are reaped, then the stop file is made, then the reader is reaped and its report
 * read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/node_files.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Every node logs in, enters and leaves its door and logs off, all nodes at once, while a
// reader checks under the locks that every record it sees is whole.
TEST(VolpixConcurrency, ManyNodesAtOnceNeverTearARecord) {
  constexpr int nodes = 6, rounds = 8;
  test_support::TempDir dir;
  std::vector<std::string> names, towns;
  std::vector<test_support::UsernetNode> usernet;
  std::string doorid;
  for (int k = 1; k <= nodes; ++k) {
    const std::string number = std::to_string(k);
    names.push_back("CALLER " + number);
    towns.push_back("TOWN " + number);
    // A door takes two lines, its code and its name: node 1 gets "D1" and "Door 1".
    doorid.append("D").append(number).append("\r\nDoor ").append(number).append("\r\n");
  }
  for (int k = 0; k < nodes; ++k) usernet.emplace_back('A', names[k], towns[k]);
  dir.write("USERNET.DAT", test_support::usernet_file(usernet));
  dir.write("DOORID.DAT", doorid);
  // Made at full length, 6 * 89 = 534 bytes, so that the writers only replace records and the
  // reader finds six from the start.
  dir.write("VOLPIX.DAT", std::string(nodes * 89, '\0'));

  const std::string stop = dir.file("stop");
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    int out = open(dir.file("reader.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    std::string program = std::string(TEST_PROGRAM_DIR) + "/activity_reader";
    std::string count = std::to_string(nodes), file = dir.file("VOLPIX.DAT");
    execl(program.c_str(), program.c_str(), file.c_str(), count.c_str(), stop.c_str(), nullptr);
    _exit(127);
  }

  std::vector<pid_t> writers;
  for (int k = 1; k <= nodes; ++k) {
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      const std::string node = std::to_string(k);
      // One round is log in, enter the door, leave it (/D without a code clears the name) and log
      // off, which zeroes the record again.
      const std::vector<std::vector<std::string>> steps = {
          {node, "/L"}, {node, "/D", "D" + node}, {node, "/D"}, {node, "/O"}};
      for (int round = 0; round < rounds; ++round) {
        for (const auto& step : steps) {
          std::vector<std::string> arguments = {dir.file("USERNET.DAT"), dir.file("VOLPIX.DAT"),
                                                dir.file("DOORID.DAT")};
          arguments.insert(arguments.end(), step.begin(), step.end());
          test_support::ProcessResult result = test_support::run_process(VOLPIX_BIN, arguments);
          // An expectation failing in a forked child would not reach the parent's results, so the
          // exit code carries the verdict. _exit also keeps the child from running the destructor
          // of dir while others use the directory.
          if (result.exit_code != 0 || !result.output.empty()) _exit(1);
        }
      }
      _exit(0);
    }
    writers.push_back(writer);
  }
  for (pid_t writer : writers) {
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Made only once the writers have been reaped, so that the reader is not told to stop while
  // records still change. Its path was the reader's last argument.
  dir.write("stop", "");
  int status = 0;
  waitpid(reader, &status, 0);
  std::string report = dir.read("reader.out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  EXPECT_NE(report.find(" torn 0\n"), std::string::npos) << report;
  // Every node ended with a log-off, and no run wrote outside its own record.
  EXPECT_EQ(dir.read("VOLPIX.DAT"), std::string(nodes * 89, '\0'));
}

}  // namespace
