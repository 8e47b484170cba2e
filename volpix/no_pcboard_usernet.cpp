#include "volpix/no_pcboard_usernet.h"

#include <cstdint>
#include <string>
#include <vector>

#include "nodefiles/node_records.h"
#include "nodefiles/shared_record_file.h"
#include "platform/host_log.h"
#include "util/text.h"
#include "volpix/messages.h"

namespace volpix {
namespace {

using nodefiles::SharedRecordFile;
using nodefiles::UsernetFields;
using nodefiles::UsernetRecord;

constexpr std::int32_t max_node = 255;

constexpr std::string_view usage_text =
    "\n"
    "For boards without PCBoard, volpix keeps USERNET.DAT too:\n"
    "  volpix --no-pcboard create <usernet> <nodes>\n"
    "  volpix --no-pcboard logon <usernet> <node> <letter> <name> <city>\n"
    "  volpix --no-pcboard activity <usernet> <node> <letter>\n"
    "  volpix --no-pcboard logoff <usernet> <node>\n"
    "See volpix(1).\n";

struct Function {
  std::string_view name;
  int parameters;  // after the function's name
};
constexpr Function functions[] = {{"create", 2}, {"logon", 5}, {"activity", 3}, {"logoff", 2}};

int usage() {
  write_out(usage_text);
  return 1;
}

// A node's record as PCBoard writes it: the letter, a blank, the node number from the left, the
// name and the city filled out with blanks. A blank letter is a node without a caller.
UsernetRecord node_record(std::int32_t node, char letter, std::string_view name,
                          std::string_view city) {
  UsernetRecord record;
  record.fill(' ');
  record.set(UsernetFields::status, static_cast<std::uint8_t>(letter));
  record.set(UsernetFields::node, std::to_string(node));
  record.set(UsernetFields::name, name);
  record.set(UsernetFields::city, city);
  return record;
}

// The activity letter as the listing knows them: one character, upper case; a blank is none.
bool activity_letter(std::string_view text, char& letter) {
  if (text.size() != 1) return false;
  letter = text[0] >= 'a' && text[0] <= 'z' ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
  return static_cast<unsigned char>(letter) >= ' ';
}

int create(std::string_view name, std::string_view count) {
  const std::int32_t nodes = util::text_number(count);
  if (nodes < 1 || nodes > max_node) return halt("Invalid Number of Nodes Specified!");
  SharedRecordFile file;
  nodefiles::shared_create(file, name, UsernetRecord::size);
  if (file.handle == 0) return halt("Unable to access usernet.dat file - Halting ...", name);
  for (std::int32_t node = 1; node <= nodes; ++node) {
    const std::int32_t before = file.position;
    nodefiles::shared_write(file, node_record(node, ' ', "", "").bytes());
    if (file.position - before != static_cast<std::int32_t>(UsernetRecord::size)) {
      nodefiles::shared_close(file);
      return halt("Unable to write usernet.dat file - Halting ...", name);
    }
  }
  nodefiles::shared_close(file);
  return 0;
}

// Changes one node's record of an existing USERNET.DAT: the whole record for a log-on or a
// log-off, the letter alone for an activity.
int change_node(std::string_view function, const std::vector<std::string_view>& parameters) {
  const std::string_view name = parameters[0];
  SharedRecordFile file;
  if (!nodefiles::shared_open(file, name, UsernetRecord::size))
    return halt("Unable to access usernet.dat file - Halting ...", name);
  const std::int32_t nodes = nodefiles::shared_count(file);
  const bool made_here = file.created && nodefiles::shared_size(file) == 0;
  const auto fail = [&](std::string_view message) {
    nodefiles::shared_close(file);
    if (made_here) nodefiles::shared_delete(name);
    return halt(message);
  };
  if (nodes == 0) return fail("No usernet.dat file exists at the specified location!");
  const std::int32_t node = util::text_number(parameters[1]);
  if (node < 1 || node > max_node || node > nodes) return fail("Invalid Node Number Specified!");
  char letter = ' ';
  if (function != "logoff" && !activity_letter(parameters[2], letter))
    return fail("Invalid Activity Letter Specified!");

  const std::int32_t offset = (node - 1) * static_cast<std::int32_t>(UsernetRecord::size);
  UsernetRecord record = node_record(node, letter, "", "");
  if (function == "logon") {
    record = node_record(node, letter, parameters[3], parameters[4]);
  } else if (function == "activity") {
    nodefiles::shared_seek(file, offset);
    nodefiles::shared_read(file, record.bytes());
    record.set(UsernetFields::status, static_cast<std::uint8_t>(letter));
  }
  nodefiles::shared_seek(file, offset);
  nodefiles::shared_write(file, record.bytes());
  nodefiles::shared_close(file);
  return 0;
}

}  // namespace

int run_without_pcboard(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view function = argv[2];
  for (const Function& f : functions) {
    if (f.name != function) continue;
    if (argc - 3 != f.parameters) return usage();
    std::vector<std::string_view> parameters;
    // Parameters are texts of up to 255 characters, as the other functions take them.
    for (int i = 3; i < argc; ++i) parameters.push_back(std::string_view(argv[i]).substr(0, 255));
    nodefiles::shared_files_init();
    platform::host_log_open("volpix", true);
    if (function == "create") return create(parameters[0], parameters[1]);
    return change_node(function, parameters);
  }
  return usage();
}

}  // namespace volpix
