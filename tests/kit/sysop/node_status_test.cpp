#include "kit/sysop/node_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/display/macros.h"
#include "kit/files/dos_file_layer.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "platform/console/video.h"
#include "tests/support/local_door.h"
#include "tests/support/node_files.h"
#include "util/saved_text.h"

using kit::session::UserFields;

namespace {

using kit::sysop::check_chat_request;
using kit::sysop::node_status;
using kit::sysop::show_node_status;
using test_support::UsernetNode;

class NodeStatus : public ::testing::Test {
 protected:
  // Writing the file is not enough: the configuration must name it too, since the code under test
  // finds it through usernet_file.
  void write_usernet(const std::vector<UsernetNode>& nodes) {
    door.board().write("USERNET.DAT", test_support::usernet_file(nodes));
    kit::session::set_pcboard_dat(&kit::session::PcboardDat::usernet_file,
                                  door.board().path("USERNET.DAT"));
  }

  // The screen's rows from the one that starts with the text.
  std::vector<std::string> rows_from(std::string_view start, int count) const {
    // Rows count from 1, so 0 means the text was not found, and then the result is empty. The
    // first match ends the search.
    int first = 0;
    for (int row = 1; row <= platform::video().rows && first == 0; ++row)
      if (door.row(row).starts_with(start)) first = row;
    std::vector<std::string> rows;
    for (int row = first; first > 0 && row < first + count; ++row) rows.push_back(door.row(row));
    return rows;
  }

  test_support::LocalDoor door{true};
};

TEST_F(NodeStatus, ListsEveryNodeWithItsCallerAndCity) {
  write_usernet({
      {' ', "", ""},
      {'A', "ALICE SMITH", "SPRINGFIELD"},
      {'U', "NOBODY", "NOWHERE", " "},  // no node: never shown
      {'T', "BOB", " LEADING BLANK"},   // a city that starts with a blank is left out
      {'Q', "CAROL", ""},
  });
  show_node_status();
  // The numbers run 1, 2, 4, 5: the third record is left out but still takes up its number.
  const std::vector<std::string> expected = {
      "Node          Status                     Caller",
      "----   ---------------------   -------------------------",
      " 1     No Caller this Node",
      " 2     Available for Chat      ALICE SMITH - SPRINGFIELD",
      " 4     Transferring a File     BOB",
      " 5     Chatting with Node      CAROL",
      "",
  };
  // Seven rows are two of heading, four nodes and an empty one, which proves that nothing follows
  // the fifth node.
  EXPECT_EQ(rows_from("Node ", 7), expected);
  EXPECT_FALSE(door.screen_contains("NOBODY"));
}

TEST_F(NodeStatus, StatusTexts) {
  // The last two letters, 'a' and '7', have no text of their own and fall back to the one for
  // chatting with a node. The texts are padded to 21 characters.
  const std::pair<char, std::string> cases[] = {
      {' ', "No Caller this Node  "}, {'A', "Available for Chat   "},
      {'D', "Out of Code in Door  "}, {'L', "Auto Logoff Pending  "},
      {'R', "Chat Request Sent    "}, {'U', "Unavailable for Chat "},
      {'T', "Transferring a File  "}, {'E', "Entering a Message   "},
      {'G', "Chatting with Group  "}, {'X', "Drop to DOS Pending  "},
      {'a', "Chatting with Node   "}, {'7', "Chatting with Node   "},
  };
  std::vector<UsernetNode> nodes;
  for (const auto& c : cases) nodes.emplace_back(c.first, "X", "");
  write_usernet(nodes);
  show_node_status();
  const std::vector<std::string> rows = rows_from("Node ", static_cast<int>(std::size(cases)) + 2);
  // This has to stop the test on a short list, because the loop below indexes rows without a check
  // of its own.
  ASSERT_EQ(rows.size(), std::size(cases) + 2);
  // The two heading rows are skipped. Seven characters hold the node number and its gap, then come
  // the 21 of the status and 3 blanks, which makes the 24 compared.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(rows[i + 2].substr(7, 24), cases[i].second + "   ") << cases[i].first;
}

// Another caller's name and city are shown as they stand: tokens in them are not the door's, and
// a control character acts on no one's screen.
TEST_F(NodeStatus, CallersTextsAreShownAsTheyStand) {
  kit::session::set_graphics_mode(true);
  write_usernet({{'A', "@X1F$NAME$ @USER@\x1b[2J", "$4$@X4E\a"}});
  show_node_status();
  EXPECT_TRUE(
      door.screen_contains(" 1     Available for Chat      @X1F$NAME$ @USER@ [2J - $4$@X4E"))
      << door.row(3);
}

TEST_F(NodeStatus, StoppedAtTheMorePromptTheRestIsNotShown) {
  // Twenty nodes do not fit a page of 10 lines, so the prompt comes up partway and the N typed
  // ahead answers it. Node 7 is out before the prompt, node 12 would come after it.
  kit::session::set_user_field(UserFields::page_length, 10);
  std::vector<UsernetNode> nodes(20, UsernetNode('A', "CALLER", "TOWN"));
  write_usernet(nodes);
  door.type_ahead("N\r");
  show_node_status();
  EXPECT_TRUE(door.screen_contains(" 7     Available"));
  EXPECT_FALSE(door.screen_contains(" 12    Available"));
}

TEST_F(NodeStatus, MissingFileShowsNothing) {
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::usernet_file,
                                door.board().path("NO-SUCH.DAT"));
  // Without a pause after the error the test does not have to wait.
  kit::files::set_error_pause_ms(0);
  show_node_status();
  EXPECT_FALSE(door.screen_contains("Node          Status"));
}

// Adds what a chat request needs: a board with several nodes, this one being node 3, and 30
// seconds between two looks.
class ChatRequest : public NodeStatus {
 protected:
  ChatRequest() {
    using kit::session::PcboardDat;
    kit::session::set_pcboard_dat(&PcboardDat::multi_node, true);
    kit::session::set_pcboard_dat(&PcboardDat::node_number, "3");
    kit::session::set_pcboard_dat(&PcboardDat::node_status_wait, 30);
    // The display file shown with a request; its $3$ is replaced by the name of the caller who
    // asks.
    door.board().write("TESREQ", "Request from $3$\r\n");
  }

  bool announced() const { return door.screen_contains("wants to CHAT with you!"); }
};

// The node a record asks for is in its first two bytes: the status letter and the byte after it.
TEST(ChatRequestRecord, TheRecordsFirstTwoBytesNameTheNode) {
  struct Case {
    std::string first_two;
    std::string node_field;
    bool announced;
  };
  const Case cases[] = {
      {"R3", "", true},  {"3 ", "", true},   {"R4", "", false},
      {"R ", "", false}, {"R3", " ", false},  // a record without a node asks nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_two + "/" + c.node_field);
    // Each case gets a new door, since an announcement left on the screen or a check already
    // switched off would decide the next case.
    test_support::LocalDoor fresh(true);
    using kit::session::PcboardDat;
    kit::session::set_pcboard_dat(&PcboardDat::multi_node, true);
    kit::session::set_pcboard_dat(&PcboardDat::node_number, "3");
    // This record goes third in the file, and that place gives the "node (3)" in the message. It
    // only happens to equal this node's own number.
    nodefiles::UsernetRecord other =
        test_support::usernet_record({'A', "DAVE", "DALLAS", c.node_field}, 5);
    // The two bytes are set by hand after the record is built. 'R' with '4' asks for another node,
    // and 'R' with a blank asks for none.
    other.bytes()[0] = static_cast<std::uint8_t>(c.first_two[0]);
    other.bytes()[1] = static_cast<std::uint8_t>(c.first_two[1]);
    std::string contents = test_support::usernet_file({{' ', "", ""}, {'A', "EVE", "ERIE"}});
    contents.append(reinterpret_cast<const char*>(other.bytes().data()), other.bytes().size());
    fresh.board().write("USERNET.DAT", contents);
    kit::session::set_pcboard_dat(&PcboardDat::usernet_file, fresh.board().path("USERNET.DAT"));
    check_chat_request();
    EXPECT_EQ(fresh.screen_contains("(DAVE) on node (3) wants to CHAT with you!"), c.announced);
    // The check goes off only when a request was shown; a record for another node leaves it on.
    EXPECT_EQ(node_status().chat_check_enabled, !c.announced);
  }
}

TEST_F(ChatRequest, AnnouncedWithTheDisplayFileAndThePromptShownAgain) {
  // This call is needed for the path it sets. The contents are replaced below by a file whose
  // second record carries the '3' that asks for this node.
  write_usernet({{'A', "ALICE", "X"}, {'R', "BOB @X1F", "Y"}});
  nodefiles::UsernetRecord request = test_support::usernet_record({'R', "BOB @X1F", "Y"}, 2);
  request.bytes()[1] = '3';
  std::string contents = test_support::usernet_file({{'A', "ALICE", "X"}});
  contents.append(reinterpret_cast<const char*>(request.bytes().data()), request.bytes().size());
  door.board().write("USERNET.DAT", contents);
  // Keys typed before the announcement must not answer whatever comes after it, so the type-ahead
  // is expected to be empty afterwards.
  kit::terminal::set_type_ahead("typed");
  check_chat_request();
  EXPECT_TRUE(door.screen_contains("(BOB @X1F) on node (2) wants to CHAT with you!"));
  EXPECT_TRUE(door.screen_contains("Request from BOB @X1F"));
  // The asking node's number, 2 here, is also left where display macros can use it.
  EXPECT_EQ(kit::display::macros().param_5w, 2);
  EXPECT_TRUE(kit::terminal::output().type_ahead.empty());
  EXPECT_EQ(kit::terminal::output().line_counter, kit::terminal::line_counter_cancelled);
}

// Looked for at the first line input at least the node status wait after the last look, and
// never again once a request was shown; the clock of a day that ended runs on past 86400.
TEST_F(ChatRequest, LooksOncePerWaitAndStopsAfterARequest) {
  std::string contents = test_support::usernet_file({{'A', "ALICE", "X"}});
  door.board().write("USERNET.DAT", contents);
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::usernet_file,
                                door.board().path("USERNET.DAT"));
  nodefiles::UsernetRecord request = test_support::usernet_record({'R', "BOB", "Y"}, 2);
  request.bytes()[1] = '3';
  const std::string with_request =
      contents + std::string(reinterpret_cast<const char*>(request.bytes().data()), 53);

  struct Step {
    int second;  // of the day
    bool request_in_file;
    std::int32_t last_check;
    bool announced;
  };
  // Times are seconds of the day. After midnight 5 counts as 86405, which is 15 after the look at
  // 86390, and 20 counts as 86420, exactly the 30 that are needed. The last look's time moves only
  // when a look is made.
  const Step steps[] = {
      {86390, false, 86390, false},  // the first look
      {86395, true, 86390, false},   // too soon
      {5, true, 86390, false},       // after midnight: 86405, still too soon
      {20, true, 86420, true},       // 86420: looked, found
      {3600, true, 86420, false},    // no more looks
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.second);
    door.set_time(0, 0, step.second);
    door.board().write("USERNET.DAT", step.request_in_file ? with_request : contents);
    // An announcement stays on the screen, so a step counts as announcing only if the text was not
    // there before the call.
    const bool before = announced();
    check_chat_request();
    EXPECT_EQ(node_status().last_chat_check, step.last_check);
    EXPECT_EQ(announced() && !before, step.announced);
  }
  EXPECT_FALSE(node_status().chat_check_enabled);
}

TEST_F(ChatRequest, SingleNodeBoardNeverLooks) {
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::multi_node, false);
  check_chat_request();
  // The time of the last look stays at its starting 0, which shows that the check returned before
  // looking.
  EXPECT_EQ(node_status().last_chat_check, 0);
}

}  // namespace
