// The example board holds what the real programs would leave on it, and the door lists it: its
// VOLPIX.DAT is the one volpix writes when the board's callers log in and enter their doors.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nodefiles/node_records.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/pty_screen.h"
#include "tests/support/run_process.h"

namespace {

// Lines that end in CR LF, as the board's text files have them.
std::vector<std::string> dos_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A copy of the example board, as the demo makes one.
void copy_example_board(const test_support::TempBoard& board) {
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR))
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(), board.path(entry.path().filename().string()));
}

// DOORID.DAT's identifier for a display name as volpix stores it (its first 20 characters).
std::string door_id(const std::vector<std::string>& doorid, std::string_view display_name) {
  for (std::size_t i = 0; i + 1 < doorid.size(); i += 2)
    if (std::string_view(doorid[i + 1]).substr(0, 20) == display_name) return doorid[i];
  return "";
}

TEST(ExampleBoard, NodeActivityIsWhatVolpixWrites) {
  test_support::TempBoard board;
  copy_example_board(board);
  test_support::ProcessOptions options;
  options.directory = board.dir();
  auto volpix = [&](std::vector<std::string> tail) {
    std::vector<std::string> arguments{"USERNET.DAT", "VOLPIX.DAT", "DOORID.DAT"};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return test_support::run_process(VOLPIX_BIN, arguments, options).exit_code;
  };
  constexpr std::size_t record_size = nodefiles::NodeActivityRecord::size;
  auto record_at = [](const std::string& file, std::size_t node) {
    nodefiles::NodeActivityRecord record;
    if (node * record_size <= file.size())
      std::memcpy(record.bytes().data(), file.data() + (node - 1) * record_size, record_size);
    return record;
  };

  const std::string kept = board.read("VOLPIX.DAT");
  const std::vector<std::string> doorid = dos_lines(board.read("DOORID.DAT"));
  ASSERT_EQ(kept.size(), board.read("USERNET.DAT").size() / 53 * record_size);
  ASSERT_EQ(volpix({"1", "/I"}), 0);
  const std::size_t nodes = kept.size() / record_size;
  for (std::size_t node = 1; node <= nodes; ++node) {
    nodefiles::NodeActivityRecord record = record_at(kept, node);
    if (record.get(nodefiles::NodeActivityFields::time_on).empty()) continue;
    ASSERT_EQ(volpix({std::to_string(node), "/L"}), 0) << node;
    if (record.get(nodefiles::NodeActivityFields::door).empty()) continue;
    std::string id = door_id(doorid, record.get(nodefiles::NodeActivityFields::door));
    ASSERT_FALSE(id.empty()) << "node " << node << ": no door named "
                             << record.get(nodefiles::NodeActivityFields::door);
    ASSERT_EQ(volpix({std::to_string(node), "/D", id}), 0) << node;
  }
  // The log-in time is the moment volpix ran; the example keeps the caller's.
  const std::string written = board.read("VOLPIX.DAT");
  ASSERT_EQ(written.size(), kept.size());
  for (std::size_t node = 1; node <= nodes; ++node) {
    nodefiles::NodeActivityRecord expected = record_at(kept, node);
    nodefiles::NodeActivityRecord actual = record_at(written, node);
    EXPECT_EQ(actual.get(nodefiles::NodeActivityFields::time_on).size(),
              expected.get(nodefiles::NodeActivityFields::time_on).size())
        << node;
    actual.set(nodefiles::NodeActivityFields::time_on,
               expected.get(nodefiles::NodeActivityFields::time_on));
    EXPECT_EQ(actual.bytes(), expected.bytes()) << "node " << node;
  }
}

// The example board as the demo runs it: its files name each other on drive C:.
TEST(KorvaneExample, ListsTheExampleBoard) {
  test_support::TempBoard board;
  copy_example_board(board);
  test_support::PtyOptions options;
  options.directory = board.dir();
  options.environment = {{"TESDRIVES", "C=" + board.dir()}};
  test_support::PtyProgram door(KORVANE_BIN, {"KORVANE.CNF", "C:\\", "LOCAL"}, options);
  ASSERT_TRUE(door.wait_for_text("Press (Enter) to continue:")) << door.screen().text();
  EXPECT_TRUE(
      door.screen().contains("  2  Out of code in DOS    MARY O'NEIL                NEW YORK, NY"))
      << door.screen().text();
  EXPECT_TRUE(door.screen().contains("Using Door: Node Scan")) << door.screen().text();
  EXPECT_TRUE(door.screen().contains(" 11  Auto-Logoff pending   MARIA LOPEZ"))
      << door.screen().text();
  door.type("\r");
  EXPECT_EQ(door.wait_exit(), 0);
}

}  // namespace
