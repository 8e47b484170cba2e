// The guide's section for boards other than PCBoard, run from its own text: the start, log-on and
// log-off hooks and the door's command, on a board that keeps no PCBoard file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/pty_screen.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Cuts one section out of the guide's Markdown, splits it into named code blocks, writes the
// scripts and the configuration to a temporary board and runs them there. One node then goes
// through start, log-on, a door run and log-off. The order matters: each step works on the node
// files the step before it left, and the last must bring back the bytes the first produced.
std::string guide_section(std::string_view heading) {
  std::ifstream file(std::string(EXAMPLES_DIR) + "/../docs/wiring-a-board.md");
  std::stringstream text;
  text << file.rdbuf();
  const std::string guide = text.str();
  // The newlines on both sides make the heading match a whole line, not a longer heading or a
  // mention in the text.
  const std::size_t start = guide.find("\n## " + std::string(heading) + "\n");
  if (start == std::string::npos) return "";
  const std::size_t end = guide.find("\n## ", start + 1);
  return guide.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The section's code blocks: the scripts by the name their first comment gives ("# logon-hook
// NODE ..." is logon-hook), and the plain blocks in order under "plain1", "plain2", ...
std::map<std::string, std::string> code_blocks(const std::string& section) {
  std::map<std::string, std::string> blocks;
  std::istringstream lines(section);
  std::string line, block, fence;
  int plain = 0;
  bool inside = false;
  while (std::getline(lines, line)) {
    const std::size_t indent = line.find_first_not_of(' ');
    // Every line loses its indentation, so fences inside a list item are recognised too.
    const std::string text = indent == std::string::npos ? "" : line.substr(indent);
    if (text.starts_with("```")) {
      if (inside) {
        std::string name = "plain" + std::to_string(++plain);
        if (fence == "sh") {
          // A "#!/bin/sh" line would be passed over, as no space follows its #. From "# logon-hook
          // NODE" the name is cut at the space after logon-hook.
          const std::size_t comment = block.find("# ");
          name = block.substr(comment + 2, block.find_first_of(" :\n", comment + 2) - comment - 2);
          // Takes back the number used above, so that scripts leave no gap in the plain numbering.
          --plain;
        }
        blocks[name] = block;
        block.clear();
      }
      inside = !inside;
      // Set only after a closing fence has used the language its opening fence gave.
      fence = text.substr(3);
      continue;
    }
    if (inside) block += text + "\n";
  }
  return blocks;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
  return text;
}

TEST(GuideOtherBoards, HooksAndTheDoorsCommandAsTheGuideWritesThem) {
  const auto blocks = code_blocks(guide_section("Under other boards"));
  for (const char* name : {"start-hook", "logon-hook", "logoff-hook", "door-korvane", "plain1"})
    ASSERT_TRUE(blocks.contains(name)) << name;

  test_support::TempDir bbs;
  bbs.write("DOORID.DAT", "KORVANE\r\nNode Scan\r\n");
  bbs.write("KORVANE.CNF", replaced(blocks.at("plain1"), "/srv/bbs", bbs.path()));
  for (const char* name : {"start-hook", "logon-hook", "logoff-hook", "door-korvane"})
    bbs.write(name, blocks.at(name));
  // The built programs' directory goes first on PATH, so the scripts' bare command names find
  // them.
  const std::string programs =
      std::string(KORVANE_BIN).substr(0, std::string(KORVANE_BIN).rfind('/'));
  const std::string path = programs + ":" + std::getenv("PATH");
  test_support::ProcessOptions hooks;
  hooks.environment = {"BBS=" + bbs.path(), "PATH=" + path};
  auto hook = [&](std::vector<std::string> arguments) {
    arguments.front() = bbs.file(arguments.front());
    const test_support::ProcessResult result =
        test_support::run_process("/bin/sh", arguments, hooks);
    EXPECT_EQ(result.exit_code, 0) << result.output << result.errors;
  };

  hook({"start-hook"});
  const std::string empty_usernet = bbs.read("USERNET.DAT");
  const std::string empty_activity = bbs.read("VOLPIX.DAT");
  // Four node records of 53 bytes each, so node 2's record starts at offset 53.
  EXPECT_EQ(empty_usernet.size(), 4u * 53);
  hook({"logon-hook", "2", "MARY JONES", "TROY, NY"});

  // The board writes the drop file for its caller, here one at its keyboard (comm type 0).
  const std::string node_dir = bbs.make_directory("node2");
  bbs.write("node2/door32.sys",
            "0\r\n0\r\n0\r\nTest BBS\r\n1\r\nMary Jones\r\nmary\r\n20\r\n45\r\n1\r\n2\r\n");
  test_support::PtyOptions options;
  options.environment = {{"BBS", bbs.path()}, {"PATH", path}, {"TESCOM1", ""}};
  test_support::PtyProgram door("/bin/sh", {bbs.file("door-korvane"), "2", node_dir}, options);
  ASSERT_TRUE(door.wait_for_text("Press (Enter) to continue:")) << door.screen().text();
  // The capitals come from the logon-hook call; the drop file spells the name Mary Jones.
  EXPECT_TRUE(door.screen().contains("2  Out of code in DOS    MARY JONES"))
      << door.screen().text();
  EXPECT_TRUE(door.screen().contains("Time On:")) << door.screen().text();
  EXPECT_TRUE(door.screen().contains("Using Door: Node Scan")) << door.screen().text();
  door.type("\r");
  EXPECT_EQ(door.wait_exit(), 0) << door.screen().text();
  EXPECT_EQ(bbs.read("USERNET.DAT").at(53), 'A');  // node 2's activity letter

  hook({"logoff-hook", "2"});
  // Compares whole files, so anything log-off left in another node's record would show as well.
  EXPECT_EQ(bbs.read("USERNET.DAT"), empty_usernet);
  EXPECT_EQ(bbs.read("VOLPIX.DAT"), empty_activity);
}

}  // namespace
