/*
 * Runs the volpix program as a child process on record files in a temporary directory, then checks
 * its exit code, its output and the bytes it left behind. The fixture lays out a board of three
 * nodes and a door list. Its run helper puts the three file paths before the node and function,
 * and its record helpers read VOLPIX.DAT back afterwards. Steps within a test build on each other
 * through that file: a log-in comes before the door and log-off checks that need its record. Tests
 * that need other paths, drives, users or a held lock start the program directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/dos_clock.h"
#include "tests/support/node_files.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"
#include "util/text.h"

namespace {

using test_support::ActivityNode;
using test_support::ProcessResult;
using test_support::UsernetNode;

// Compared with the whole output, so the blank lines at the start and before the last line count
// as much as the words.
const std::string usage_text =
    "\n"
    "Usage  : VOLPIX <usernet> <volpix> <doorid.dat> <node> <function> [<door>]\n"
    "Example: VOLPIX \\PCB\\MAIN\\USERNET.DAT \\PCB\\MAIN\\VOLPIX.DAT DOORID.DAT 1 /L\n"
    "         VOLPIX \\PCB\\MAIN\\USERNET.DAT \\PCB\\MAIN\\VOLPIX.DAT DOORID.DAT 1 /O\n"
    "\n"
    "See volpix(1)\n";

// The frame volpix puts around a message, a newline on each side: message("Invalid Function
// Specified!") is "\nInvalid Function Specified!\n". Tests compare the whole output with it, so
// any extra text fails them.
std::string message(std::string_view text) {
  return "\n" + std::string(text) + "\n";
}

// One VOLPIX.DAT record is 89 bytes. All zero is both a node nobody has logged in to and a node
// after its log-off.
const std::string zero_record(89, '\0');

// GoogleTest builds a new fixture object for each test, so no test sees the files of another;
// within one test, runs share them.
class Volpix : public ::testing::Test {
 protected:
  // Three USERNET.DAT records make 1 to 3 the valid nodes and 3 * 89 = 267 bytes the full length
  // of VOLPIX.DAT. That file is not written here, so the first run that needs it starts without
  // one.
  void SetUp() override {
    dir_.write("USERNET.DAT", test_support::usernet_file({
                                  {'A', "JOHN Q. PUBLIC", "ST. LOUIS, MO"},
                                  {' ', "", ""},
                                  {'T', "mary o'NEIL", "new york"},
                              }));
    // Two lines for each door, its code and then its title, both ended by CR LF. The TW title is
    // longer than the 20 characters a record shows, so it also exercises the cut.
    dir_.write("DOORID.DAT", "TW\r\nTradeWars 2002 for everybody\r\nMAIN\r\nMain Board\r\n");
  }

  // Runs volpix on the directory's three files (host paths) with the node and function.
  ProcessResult run(std::vector<std::string> tail) {
    // The order is fixed by volpix's command line: usernet, activity file, door list, then the
    // node and function from the tail.
    std::vector<std::string> arguments = {dir_.file("USERNET.DAT"), dir_.file("VOLPIX.DAT"),
                                          dir_.file("DOORID.DAT")};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return test_support::run_process(VOLPIX_BIN, arguments);
  }

  // Nodes count from 1 and records from 0, hence the minus one; node 0 would wrap round. The file
  // is read anew on each call, so a record kept in a variable stays as it was before later runs.
  nodefiles::NodeActivityRecord record(std::size_t node) {
    return test_support::activity_record_at(dir_.read("VOLPIX.DAT"), node - 1);
  }

  // The raw bytes, for checks that nothing at all is set: node 3 starts at 2 * 89 = 178. A file
  // shorter than that start makes substr throw, which fails the test.
  std::string record_bytes(std::size_t node) {
    return dir_.read("VOLPIX.DAT").substr((node - 1) * 89, 89);
  }

  test_support::TempDir dir_;
};

TEST_F(Volpix, UsageWithFewerThanFiveParameters) {
  for (std::size_t count : {0u, 4u}) {
    std::vector<std::string> arguments = {"USERNET.DAT", "VOLPIX.DAT", "DOORID.DAT", "1"};
    // Cuts the list to its first entries: none at all, then four, the largest count that is still
    // one too few.
    arguments.resize(count);
    ProcessResult result = test_support::run_process(VOLPIX_BIN, arguments);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, usage_text);
    EXPECT_EQ(result.errors, "");
  }
}

TEST_F(Volpix, LogInCopiesTheCallerWithTheTime) {
  // The clock is read before and after the run because the minute can change in between: a run
  // begun at 14:35 and ended at 14:36 may have stored either time, and both are accepted.
  std::string before_date = util::date_text().str(), before_time = util::time_text().str();
  ProcessResult result = run({"1", "/l"});
  std::string after = util::date_text().str() + " (" + util::time_text().str() + ")";
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  // A missing VOLPIX.DAT is made with one zero record per node first.
  EXPECT_EQ(dir_.size("VOLPIX.DAT"), 3 * 89);
  nodefiles::NodeActivityRecord node1 = record(1);
  // USERNET.DAT holds the name in capitals; the log-in stores it with a capital at the start of
  // each word and small letters after it.
  EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::name), "John Q. Public");
  EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::city), "St. Louis, Mo");
  EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::door), "");
  std::string time_on = std::string(node1.get(nodefiles::NodeActivityFields::time_on));
  EXPECT_TRUE(time_on == before_date + " (" + before_time + ")" || time_on == after) << time_on;
  // Eight characters of date, a space and the time in brackets, as in "03-15-92 (14:35)".
  EXPECT_EQ(time_on.size(), 16u);
  // The file was made for all three nodes, but the log-in filled only its own record.
  EXPECT_EQ(record_bytes(2), zero_record);
  EXPECT_EQ(record_bytes(3), zero_record);

  EXPECT_EQ(run({"3", "-L"}).exit_code, 0);  // only the second character counts
  // Stored as "mary o'NEIL": the letter after an apostrophe is made a capital too, and the rest
  // small.
  EXPECT_EQ(record(3).get(nodefiles::NodeActivityFields::name), "Mary O'Neil");
  EXPECT_EQ(record(3).get(nodefiles::NodeActivityFields::city), "New York");
}

TEST_F(Volpix, DoorSetsOnlyTheDoorAndLogOffClears) {
  ASSERT_EQ(run({"1", "/L"}).exit_code, 0);
  // Kept as the measure for the steps below, which may change the door but not the name, city or
  // time.
  std::string logged_in = record_bytes(1);
  // The errors member has a default, so a step that expects nothing on standard error can leave it
  // out.
  struct Step {
    std::vector<std::string> tail;
    std::string_view door;
    std::string errors = {};
  };
  // The order matters, as each step starts from the door the one before it left: the plain /D has
  // a title to clear, and so has NOSUCH after MAIN. The code is found without regard to case, "tw"
  // for TW, and the title is cut to 20 characters, "TradeWars 2002 for e". Words after the door
  // code are ignored.
  const Step steps[] = {
      {{"1", "/D", "tw"}, "TradeWars 2002 for e"},
      {{"1", "/D"}, ""},
      {{"1", "/d", "MAIN", "ignored", "too"}, "Main Board"},
      // Cleared all the same, and the sysop hears why the node shows no door.
      {{"1", "/D", "NOSUCH"},
       "",
       dir_.file("DOORID.DAT") + ": holds no door NOSUCH; node 1 shows no door\n"},
  };
  for (const Step& step : steps) {
    ProcessResult result = run(step.tail);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, step.errors);
    nodefiles::NodeActivityRecord node1 = record(1);
    EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::door), step.door);
    nodefiles::NodeActivityRecord expected;
    // Puts the saved bytes into a record object so that both sides are decoded by the same field
    // access.
    std::copy(logged_in.begin(), logged_in.end(), expected.bytes().begin());
    EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::name),
              expected.get(nodefiles::NodeActivityFields::name));
    EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::city),
              expected.get(nodefiles::NodeActivityFields::city));
    EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::time_on),
              expected.get(nodefiles::NodeActivityFields::time_on));
  }
  // A DOORID.DAT that opens but cannot be read ends the run before the record is written.
  const std::string before = dir_.read("VOLPIX.DAT");
  // On Linux a process may open its own /proc/self/mem, but a read from offset 0 fails because
  // nothing is mapped there. That gives a file that opens and then gives a read error, without
  // special rights.
  ProcessResult unreadable = test_support::run_process(
      VOLPIX_BIN,
      {dir_.file("USERNET.DAT"), dir_.file("VOLPIX.DAT"), "/proc/self/mem", "1", "/D", "TW"});
  EXPECT_EQ(unreadable.exit_code, 1);
  EXPECT_EQ(unreadable.output, message("Unable to read doorid.dat file - Halting ..."));
  // The door list is read before the node's record is touched, so the failure leaves the file byte
  // for byte as it was.
  EXPECT_EQ(dir_.read("VOLPIX.DAT"), before);
  // A missing DOORID.DAT gives an empty door, not an error.
  ASSERT_EQ(unlink(dir_.file("DOORID.DAT").c_str()), 0);
  // Unlike the unreadable list, a missing one does not stop the run: the exit code is 0, and the
  // reason goes to standard error only.
  ProcessResult no_list = run({"1", "/D", "TW"});
  ASSERT_EQ(no_list.exit_code, 0);
  EXPECT_EQ(no_list.errors,
            dir_.file("DOORID.DAT") + ": No such file or directory; node 1 shows no door\n");
  EXPECT_EQ(record(1).get(nodefiles::NodeActivityFields::door), "");

  ProcessResult off = run({"1", "/O"});
  EXPECT_EQ(off.exit_code, 0);
  // Log-off zeroes the whole record, name, city and time included, and the file keeps its length.
  EXPECT_EQ(record_bytes(1), zero_record);
  EXPECT_EQ(dir_.size("VOLPIX.DAT"), 3 * 89);
}

TEST_F(Volpix, MessagesAndExitCodes) {
  // Already three records long, so no run has to extend it, and node 1 holds text, so a write that
  // reached it would show.
  dir_.write("VOLPIX.DAT", test_support::activity_file({{"Kept", "As", "It", "Was"}}) +
                               std::string(2 * 89, '\0'));
  const std::string kept = dir_.read("VOLPIX.DAT");
  struct Case {
    std::vector<std::string> tail;
    std::string output;
    int exit_code;
  };
  // Node 4 is one past the three records. 257, 258 and $101 (hexadecimal, also 257) would become
  // nodes 1 and 2 if cut to a byte, and /O would then clear a record. The function is taken from
  // the second character, so "L", "/" and the empty string have none, while the unknown letter X
  // is accepted and does nothing.
  const Case cases[] = {
      {{"0", "/L"}, message("Invalid Node Number Specified!"), 1},
      {{"4", "/L"}, message("Invalid Node Number Specified!"), 1},
      {{"one", "/L"}, message("Invalid Node Number Specified!"), 1},
      {{"256", "/L"}, message("Invalid Node Number Specified!"), 1},
      {{"257", "/O"}, message("Invalid Node Number Specified!"), 1},  // not node 1
      {{"258", "/O"}, message("Invalid Node Number Specified!"), 1},
      {{"$101", "/O"}, message("Invalid Node Number Specified!"), 1},
      {{"1 ", "/L"}, message("Invalid Node Number Specified!"), 1},
      {{"1", "L"}, message("Invalid Function Specified!"), 1},
      {{"1", ""}, message("Invalid Function Specified!"), 1},
      {{"1", "/X"}, "", 0},
      {{"1", "/"}, message("Invalid Function Specified!"), 1},
  };
  for (const Case& c : cases) {
    ProcessResult result = run(c.tail);
    EXPECT_EQ(result.output, c.output) << c.tail[0] << " " << c.tail[1];
    EXPECT_EQ(result.exit_code, c.exit_code) << c.tail[0] << " " << c.tail[1];
    EXPECT_EQ(dir_.read("VOLPIX.DAT"), kept);
  }
  // The $ form is a valid way to write a node as long as the number is in range.
  EXPECT_EQ(run({"$3", "/O"}).exit_code, 0);
}

TEST_F(Volpix, NoNodeAbove255) {
  // A USERNET.DAT longer than a board can be: its records past 255 belong to no node.
  dir_.write("USERNET.DAT", test_support::usernet_file(std::vector<UsernetNode>(
                                300, UsernetNode{'A', "JOHN Q. PUBLIC", "ST. LOUIS, MO"})));
  // Nodes 1 and 255 are filled first so that a number wrapped to a byte would show: 257 less 256
  // is 1, and its /O would clear that record. With 300 records in USERNET.DAT the record count
  // cannot refuse these numbers; only the limit of 255 does.
  ASSERT_EQ(run({"1", "/L"}).exit_code, 0);
  ASSERT_EQ(run({"255", "/L"}).exit_code, 0);
  for (const char* node : {"256", "257", "300"}) {
    ProcessResult result = run({node, "/O"});
    EXPECT_EQ(result.exit_code, 1) << node;
    EXPECT_EQ(result.output, message("Invalid Node Number Specified!")) << node;
  }
  EXPECT_EQ(record(1).get(nodefiles::NodeActivityFields::name), "John Q. Public");
  EXPECT_EQ(record(255).get(nodefiles::NodeActivityFields::name), "John Q. Public");
}

TEST_F(Volpix, FilesThatCannotBeOpened) {
  // The directory has to exist: the second case needs an open of USERNET.DAT that succeeds by
  // making the file.
  dir_.make_directory("empty");
  const std::string missing_usernet = dir_.file("empty/USERNET.DAT");
  struct Case {
    std::string usernet, activity, output;
  };
  // In the first case the directory is missing, so USERNET.DAT can be neither opened nor made. In
  // the second it is made empty, yet the message is about volpix.dat: both files are opened before
  // the records of USERNET.DAT are counted.
  const Case cases[] = {
      {dir_.file("nodir/USERNET.DAT"), dir_.file("VOLPIX.DAT"),
       message("Unable to access usernet.dat file - Halting ...")},
      {missing_usernet, dir_.file("nodir/VOLPIX.DAT"),
       message("Unable to access volpix.dat file - Halting ...")},
  };
  for (const Case& c : cases) {
    ProcessResult result =
        test_support::run_process(VOLPIX_BIN, {c.usernet, c.activity, "DOORID.DAT", "1", "/L"});
    EXPECT_EQ(result.exit_code, 1) << c.usernet << " " << c.activity;
    EXPECT_EQ(result.output, c.output);
  }
  // The USERNET.DAT that the open had to make is not left behind.
  EXPECT_FALSE(dir_.exists("empty/USERNET.DAT"));
}

TEST_F(Volpix, UsernetWithoutAWholeRecord) {
  const std::string no_record = message("No usernet.dat file exists at the specified location!");
  // Missing: the file the open made is taken away again.
  ProcessResult missing = test_support::run_process(
      VOLPIX_BIN, {dir_.file("NEW/USERNET.DAT"), dir_.file("VOLPIX.DAT"), "DOORID.DAT", "1", "/L"});
  EXPECT_EQ(missing.output, message("Unable to access usernet.dat file - Halting ..."));
  // With the directory there, the open makes an empty file and succeeds, so the same command now
  // fails one stage later, with the message that no record exists.
  dir_.make_directory("NEW");
  missing = test_support::run_process(
      VOLPIX_BIN, {dir_.file("NEW/USERNET.DAT"), dir_.file("VOLPIX.DAT"), "DOORID.DAT", "1", "/L"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.output, no_record);
  EXPECT_FALSE(dir_.exists("NEW/USERNET.DAT"));
  // Present but short (the BBS may be writing it): the file stays as it is.
  for (std::size_t length : {0u, 52u}) {
    const std::string partial = dir_.read("USERNET.DAT").substr(0, length);
    dir_.write("USERNET.DAT", partial);
    ProcessResult result = run({"1", "/L"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, no_record);
    EXPECT_EQ(dir_.read("USERNET.DAT"), partial);
  }
}

TEST_F(Volpix, ExtensionFromTheEndAndRebuild) {
  // A part record at the end becomes the start of the first appended one.
  dir_.write("VOLPIX.DAT", std::string(100, 'x'));
  // 100 bytes hold one whole record and 11 bytes over, so two records are appended for three
  // nodes: 100 + 178 = 278. The extension happens although the function Z does nothing.
  ASSERT_EQ(run({"2", "/Z"}).exit_code, 0);
  EXPECT_EQ(dir_.size("VOLPIX.DAT"), 100 + 2 * 89);
  EXPECT_EQ(dir_.read("VOLPIX.DAT").substr(100), std::string(2 * 89, '\0'));

  // A rebuild does not keep the odd 11 bytes: the file becomes exactly three zero records, 267
  // bytes.
  ProcessResult rebuilt = run({"3", "/I"});
  EXPECT_EQ(rebuilt.exit_code, 0);
  EXPECT_EQ(rebuilt.output, "");
  EXPECT_EQ(dir_.read("VOLPIX.DAT"), std::string(3 * 89, '\0'));
  // The node must still be valid for a rebuild.
  dir_.write("VOLPIX.DAT", std::string(5 * 89, 'y'));
  // USERNET.DAT still has three records, so node 9 is refused before the rebuild starts, and the
  // five records keep their length.
  EXPECT_EQ(run({"9", "/I"}).output, message("Invalid Node Number Specified!"));
  EXPECT_EQ(dir_.size("VOLPIX.DAT"), 5 * 89);
}

TEST_F(Volpix, FullDiskEndsTheExtensionWithAMessage) {
  test_support::TempDir disk;
  // Declared after the directory it is mounted on, so it is destroyed before it.
  test_support::TmpfsMount mount(disk.path(), 64 * 1024);
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // With no space left the file can still be opened, so the run gets as far as the extension and
  // fails there; a failed open would give the "access" message instead.
  mount.fill();
  // Both ways of growing the file are tried: the extension before a log-in, and the rebuild.
  for (const char* function : {"/L", "/I"}) {
    ProcessResult result = test_support::run_process(
        VOLPIX_BIN,
        {dir_.file("USERNET.DAT"), disk.file("VOLPIX.DAT"), "DOORID.DAT", "1", function});
    EXPECT_EQ(result.exit_code, 1) << function;
    EXPECT_EQ(result.output, message("Unable to extend volpix.dat file - Halting ...")) << function;
  }
}

TEST_F(Volpix, DevicesAreNoRecordFiles) {
  // A device never grows and never ends: it is refused as a file that cannot be opened, at once.
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/full"}) {
    // Each device is tried in both places, first as VOLPIX.DAT and then as USERNET.DAT, and the
    // message names the file whose place it took.
    ProcessResult result = test_support::run_process(
        VOLPIX_BIN, {dir_.file("USERNET.DAT"), device, "DOORID.DAT", "1", "/L"});
    EXPECT_EQ(result.exit_code, 1) << device;
    EXPECT_EQ(result.output, message("Unable to access volpix.dat file - Halting ...")) << device;
    result = test_support::run_process(VOLPIX_BIN,
                                       {device, dir_.file("VOLPIX.DAT"), "DOORID.DAT", "1", "/L"});
    EXPECT_EQ(result.exit_code, 1) << device;
    EXPECT_EQ(result.output, message("Unable to access usernet.dat file - Halting ...")) << device;
  }
  // DOORID.DAT on a device holds no door: the door name is cleared, as for a missing file.
  ASSERT_EQ(run({"1", "/L"}).exit_code, 0);
  ProcessResult door = test_support::run_process(
      VOLPIX_BIN,
      {dir_.file("USERNET.DAT"), dir_.file("VOLPIX.DAT"), "/dev/zero", "1", "/D", "TW"});
  // An unusable door list is no failure of the run: the code is 0 and the caller's name from the
  // log-in stays.
  EXPECT_EQ(door.exit_code, 0);
  EXPECT_EQ(record(1).get(nodefiles::NodeActivityFields::door), "");
  EXPECT_EQ(record(1).get(nodefiles::NodeActivityFields::name), "John Q. Public");
}

TEST_F(Volpix, OneFileUnderTwoNamesIsRefused) {
  const std::string usernet = dir_.read("USERNET.DAT");
  test_support::ProcessOptions options;
  // The names below are relative, so they have to be looked up from the directory that holds the
  // file.
  options.directory = dir_.path();
  // Another case, a DOS path with a dot, and the very same name all lead to one host file. The
  // function is /I because a rebuild would overwrite the callers with zeros, which the comparison
  // below would show.
  for (const char* second : {"usernet.dat", ".\\USERNET.DAT", "USERNET.DAT"}) {
    ProcessResult result = test_support::run_process(
        VOLPIX_BIN, {"USERNET.DAT", second, "DOORID.DAT", "1", "/I"}, options);
    EXPECT_EQ(result.exit_code, 1) << second;
    EXPECT_EQ(result.output, message("usernet.dat and volpix.dat are the same file - Halting ..."))
        << second;
    EXPECT_EQ(dir_.read("USERNET.DAT"), usernet) << second;
  }
}

TEST_F(Volpix, DosNamesThroughDrivesAndTheProcessDirectory) {
  dir_.make_directory("Pcb/Main");
  dir_.write("Pcb/Main/usernet.dat", dir_.read("USERNET.DAT"));
  dir_.write("Pcb/Main/DoorId.Dat", dir_.read("DOORID.DAT"));
  test_support::ProcessOptions options;
  // Drive C: is the temporary directory, while the process itself runs in /. The second name has
  // no drive letter and still ends up beside the first, as the new file in Pcb/Main shows.
  options.environment = {"TESDRIVES=C=" + dir_.path()};
  options.directory = "/";
  ProcessResult result =
      test_support::run_process(VOLPIX_BIN,
                                {"C:\\PCB\\MAIN\\USERNET.DAT", "\\PCB\\MAIN\\VOLPIX.DAT",
                                 "c:\\pcb\\main\\doorid.dat", "1", "/L"},
                                options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  // The new file gets its name as given, in the directory found without regard to case.
  EXPECT_TRUE(dir_.exists("Pcb/Main/VOLPIX.DAT"));
  EXPECT_EQ(dir_.size("Pcb/Main/VOLPIX.DAT"), 3 * 89);

  // Without a drive setting, relative names start from the process directory, now Pcb. Either
  // slash separates the parts, and each part is found whatever its case.
  options.environment.clear();
  options.directory = dir_.file("Pcb");
  result = test_support::run_process(
      VOLPIX_BIN, {"main\\USERNET.DAT", "MAIN/volpix.dat", "Main\\DOORID.DAT", "1", "/D", "tw"},
      options);
  EXPECT_EQ(result.exit_code, 0);
  // The record helper reads VOLPIX.DAT at the top of the temporary directory, so this file in
  // Pcb/Main is decoded directly.
  nodefiles::NodeActivityRecord node1 =
      test_support::activity_record_at(dir_.read("Pcb/Main/VOLPIX.DAT"), 0);
  EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::name), "John Q. Public");
  EXPECT_EQ(node1.get(nodefiles::NodeActivityFields::door), "TradeWars 2002 for e");

  // ".." at the drive's root stays there: nothing above the drive's directory is reached.
  options.environment = {"TESDRIVES=C=" + dir_.file("Pcb")};
  options.directory = "/";
  result =
      test_support::run_process(VOLPIX_BIN,
                                {"C:\\..\\..\\MAIN\\.\\USERNET.DAT", "C:\\..\\MAIN\\\\VOLPIX.DAT",
                                 "C:\\MAIN\\DOORID.DAT", "1", "/O"},
                                options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(dir_.read("Pcb/Main/VOLPIX.DAT").substr(0, 89), zero_record);
}

// The sysop's view of the node records: USERNET.DAT's activity and caller beside VOLPIX.DAT's
// time on and door, for the nodes the board has.
TEST_F(Volpix, ListShowsTheNodeTableAndItsJson) {
  // Node 2 has a blank status and is left out of both listings. The bytes 9a and 94 are Ü and ö in
  // the DOS code page 437 and come out as UTF-8. The quotes and the backslash are there for the
  // JSON, which has to escape them.
  dir_.write("USERNET.DAT", test_support::usernet_file({{'A', "JOHN Q. PUBLIC", "ST. LOUIS, MO"},
                                                        {' ', "", "", " "},
                                                        {'T', "J\x9aRG \"Q\"", "K\x94LN\\RHEIN"}}));
  // Only node 1 has a record here, so node 3 is listed with an empty time and door. Its table row
  // ends after the city, with no padding behind it.
  dir_.write("VOLPIX.DAT", test_support::activity_file({{"John Q. Public", "St. Louis, Mo",
                                                         "Node Scan", "03-15-92 (14:35)"}}));
  const std::string usernet = dir_.file("USERNET.DAT"), activity = dir_.file("VOLPIX.DAT");
  ProcessResult table = test_support::run_process(VOLPIX_BIN, {"--list", usernet, activity});
  EXPECT_EQ(table.exit_code, 0);
  EXPECT_EQ(table.output,
            "Node  Activity              Name                       City                      "
            "Time On           Door\n"
            "1     Available for CHAT    JOHN Q. PUBLIC             ST. LOUIS, MO             "
            "03-15-92 (14:35)  Node Scan\n"
            "3     Transferring a file   J\u00dcRG \"Q\"                   K\u00f6LN\\RHEIN\n");
  const std::string json =
      "[\n"
      "  {\"node\": 1, \"status\": \"A\", \"activity\": \"Available for CHAT\", \"name\": "
      "\"JOHN Q. PUBLIC\", \"city\": \"ST. LOUIS, MO\", \"time_on\": \"03-15-92 (14:35)\", "
      "\"door\": \"Node Scan\"},\n"
      "  {\"node\": 3, \"status\": \"T\", \"activity\": \"Transferring a file\", \"name\": "
      "\"J\u00dcRG \\\"Q\\\"\", \"city\": \"K\u00f6LN\\\\RHEIN\", \"time_on\": \"\", "
      "\"door\": \"\"}\n"
      "]\n";
  // The --json option is accepted before or after the two file names, with the same result.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--list", "--json", usernet, activity},
        std::vector<std::string>{"--list", usernet, activity, "--json"}}) {
    ProcessResult result = test_support::run_process(VOLPIX_BIN, arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, json);
  }
  // Before volpix has run on the board there is no VOLPIX.DAT, and none is made.
  ProcessResult fresh =
      test_support::run_process(VOLPIX_BIN, {"--list", "--json", usernet, dir_.file("NEW.DAT")});
  // A missing VOLPIX.DAT is no error for a listing, unlike a missing USERNET.DAT or a device in
  // its place, both among the failures below.
  EXPECT_EQ(fresh.exit_code, 0);
  EXPECT_NE(fresh.output.find("\"time_on\": \"\", \"door\": \"\"}"), std::string::npos);
  EXPECT_FALSE(dir_.exists("NEW.DAT"));

  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  // Every case has at least two arguments, as the second one labels a failed check. A missing
  // directory and a missing file give different messages, as they do for a log-in.
  const Case failures[] = {
      {{"--list", usernet},
       "\nUsage  : VOLPIX --list [--json] <usernet> <volpix>\n\nSee volpix(1)\n"},
      {{"--list", dir_.file("none/USERNET.DAT"), activity},
       message("Unable to access usernet.dat file - Halting ...")},
      {{"--list", dir_.file("MISSING.DAT"), activity},
       message("No usernet.dat file exists at the specified location!")},
      {{"--list", usernet, "/dev/null"}, message("Unable to access volpix.dat file - Halting ...")},
  };
  for (const Case& c : failures) {
    ProcessResult result = test_support::run_process(VOLPIX_BIN, c.arguments);
    EXPECT_EQ(result.exit_code, 1) << c.arguments[1];
    EXPECT_EQ(result.output, c.output);
  }
  EXPECT_FALSE(dir_.exists("MISSING.DAT"));
}

// A node busy writing its USERNET.DAT record holds the listing back until the record is whole.
TEST_F(Volpix, ListWaitsForARecordAnotherNodeHolds) {
  // USERNET.DAT records are 53 bytes, so node 2 covers bytes 53 to 105. The node is free and would
  // not be listed, but its record still has to be read.
  const int fd = test_support::hold_record_lock(dir_.file("USERNET.DAT"), 53, 53);  // node 2
  ASSERT_GE(fd, 0);
  // The async policy starts the program at once on its own thread. A deferred call would not begin
  // before get(), and wait_for would answer "deferred" instead of "timeout".
  auto listing = std::async(std::launch::async, [&] {
    return test_support::run_process(VOLPIX_BIN,
                                     {"--list", dir_.file("USERNET.DAT"), dir_.file("VOLPIX.DAT")});
  });
  EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  // Has to come before get(): the listing waits for this lock, and get() waits for the listing.
  close(fd);
  ProcessResult result = listing.get();
  EXPECT_EQ(result.exit_code, 0);
  // Node 3 comes after the locked record, so its name shows that the listing went on to the end.
  EXPECT_NE(result.output.find("mary o'NEIL"), std::string::npos);
}

// The node's Unix user may read the board's USERNET.DAT but not write it: volpix never writes it.
TEST_F(Volpix, UsernetTheNodeMayOnlyRead) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The other user must be able to pass through the directory and read USERNET.DAT, but these
  // modes give no right to write either.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir_.file("USERNET.DAT").c_str(), 0644), 0);
  // Made beforehand and handed to the other user, who has no right to create files in this
  // directory. It is empty, so the first run also has to extend it.
  dir_.write("VOLPIX.DAT", "");
  ASSERT_EQ(chown(dir_.file("VOLPIX.DAT").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string usernet = dir_.read("USERNET.DAT");
  for (const char* function : {"/L", "/D", "/O"}) {
    ProcessResult result = test_support::run_process(
        "/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", VOLPIX_BIN,
                             dir_.file("USERNET.DAT"), dir_.file("VOLPIX.DAT"),
                             dir_.file("DOORID.DAT"), "3", function});
    EXPECT_EQ(result.exit_code, 0) << function << result.output << result.errors;
  }
  // The loop ended with a log-off, which cleared the record, so node 3 logs in once more to show
  // that the caller was really copied.
  ProcessResult in = test_support::run_process(
      "/usr/bin/setpriv",
      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", VOLPIX_BIN, dir_.file("USERNET.DAT"),
       dir_.file("VOLPIX.DAT"), dir_.file("DOORID.DAT"), "3", "/L"});
  EXPECT_EQ(in.exit_code, 0);
  EXPECT_EQ(record(3).get(nodefiles::NodeActivityFields::name), "Mary O'Neil");
  EXPECT_EQ(dir_.read("USERNET.DAT"), usernet);
}

}  // namespace

// A batch file has no caller to lose: a record another process holds is waited for however long
// it is held; asked to end meanwhile (SIGTERM, or SIGINT as Ctrl-C sends it), the utility stops
// at once with nothing written.
TEST_F(Volpix, RecordHeldElsewhereIsWaitedForUntilTheUtilityIsAskedToEnd) {
  // Already at full length, so the run has nothing to extend and goes to node 2's record, bytes 89
  // to 177. The lock on them is held through both rounds.
  const std::string empty(3 * 89, '\0');
  dir_.write("VOLPIX.DAT", empty);
  const int node_2 = test_support::hold_record_lock(dir_.file("VOLPIX.DAT"), 89, 89);
  ASSERT_GE(node_2, 0);
  for (const char* signal_name : {"TERM", "INT"}) {
    SCOPED_TRACE(signal_name);
    const auto start = std::chrono::steady_clock::now();
    // After 1.5 seconds timeout sends the signal, and --preserve-status passes on the utility's
    // own exit code instead of 124. Death by the signal itself would show as 143 for TERM or 130
    // for INT, so code 1 means the utility ended by its own exit.
    ProcessResult result = test_support::run_process(
        "/usr/bin/timeout",
        {"--preserve-status", "-s", signal_name, "1.5", VOLPIX_BIN, dir_.file("USERNET.DAT"),
         dir_.file("VOLPIX.DAT"), dir_.file("DOORID.DAT"), "2", "/L"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exit_code, 1);
    // At least 1.4 seconds shows it was still waiting when the signal came, with a little room
    // below the 1.5. Less than 5 shows it then ended promptly, though the record was still held.
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(dir_.read("VOLPIX.DAT"), empty);
  }
  close(node_2);
}
