/*
 * Builds frames with the protocol's own writers, takes them apart with its reader and parsers, and
 * compares the results with what went in. A stream goes through AttachFrameReader, which hands out
 * a type and a payload for each frame; the payload then goes to the parser for its kind, which
 * gives an empty result when it refuses. The last test needs no frames: it makes real directories
 * and checks which of them may hold the sockets.
 */
#include "platform/console/attach_protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// Every frame arrives whole, in order, however the stream was cut into reads.
TEST(AttachProtocol, FramesSurviveAnySplitOfTheStream) {
  AttachAbout about{true, 1767225600, "2", "ALICE SMITH"};
  // The payload sizes are chosen for their edges: an empty one is a frame of header alone, and 300
  // zero bytes need a length above 255 and must not be taken for the end of a string.
  const std::string stream = attach_hello_frame({AttachPurpose::attach, 132, 43}) +
                             attach_frame(AttachFrame::keys, "") +
                             attach_frame(AttachFrame::screen, std::string(300, '\0')) +
                             attach_about_frame(about) + attach_size_frame(80, 25);
  // Both ends count: at cut 0 the first add is empty, at the full size the second one is.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    AttachFrameReader reader;
    std::vector<std::pair<AttachFrame, std::string>> frames;
    AttachFrame type{};
    std::string payload;
    reader.add(std::string_view(stream).substr(0, cut));
    while (reader.next(type, payload)) frames.emplace_back(type, payload);
    // The reader has given out its whole frames and still holds the piece the cut left, perhaps
    // part of a header. These bytes must complete it.
    reader.add(std::string_view(stream).substr(cut));
    while (reader.next(type, payload)) frames.emplace_back(type, payload);
    // The indexes below need all five frames, so a wrong count has to stop the test here.
    ASSERT_EQ(frames.size(), 5u) << cut;
    const auto hello = parse_attach_hello(frames[0].second);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->purpose, AttachPurpose::attach);
    EXPECT_EQ(hello->columns, 132);
    EXPECT_EQ(hello->rows, 43);
    EXPECT_EQ(frames[1], std::pair(AttachFrame::keys, std::string()));
    EXPECT_EQ(frames[2].second, std::string(300, '\0'));
    const auto back = parse_attach_about(frames[3].second);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->attached, true);
    EXPECT_EQ(back->since, about.since);
    EXPECT_EQ(back->node, "2");
    EXPECT_EQ(back->caller, "ALICE SMITH");
    const auto size = parse_attach_size(frames[4].second);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->columns, 80);
    EXPECT_EQ(size->rows, 25);
  }
}

TEST(AttachProtocol, LongPayloadKeepsItsFirstBytes) {
  const std::string frame = attach_frame(AttachFrame::screen, std::string(70000, 'x'));
  EXPECT_EQ(frame.size(), attach_frame_header + attach_max_payload);
  // The type letter, then ff ff: the length in the header is that of the shortened payload, not
  // 70000.
  EXPECT_EQ(frame.substr(0, 3), "S\xff\xff");
}

TEST(AttachProtocol, MalformedPayloadsAreRefused) {
  using namespace std::string_literals;
  const std::string version(1, static_cast<char>(attach_protocol_version));
  // A good hello is six bytes: version, purpose letter, then columns and rows with the low byte
  // first, so 50 00 19 00 is 80 by 25. The s suffix keeps the zero bytes, which would otherwise
  // end the literal.
  for (const std::string& hello :
       {std::string(), version + "A\x50", version + "A\x50\0\x19\0\0"s /* one byte too many */,
        "\x02"s + "A\x50\0\x19\0"s /* another version */,
        version + "X\x50\0\x19\0"s /* no such purpose */}) {
    EXPECT_FALSE(parse_attach_hello(hello)) << hello.size();
  }
  EXPECT_TRUE(parse_attach_hello(version + "Q\x50\0\x19\0"s));
  EXPECT_FALSE(parse_attach_size("\x50\0\x19"s));
  // The parsers take a payload without its header, so the header is cut off first.
  const std::string about = attach_about_frame({false, 0, "3", "BOB"}).substr(attach_frame_header);
  EXPECT_TRUE(parse_attach_about(about));
  EXPECT_FALSE(parse_attach_about(about.substr(0, about.size() - 1)));  // the caller's end
  EXPECT_FALSE(parse_attach_about(about.substr(0, 10)));                // the node's end
  EXPECT_FALSE(parse_attach_about(about.substr(0, 8)));
}

// The directory a door's sockets may be in: the door user's own, written by nobody else.
TEST(AttachProtocol, DirectoryForTheSockets) {
  test_support::TempDir dir;
  const std::string own = dir.file("own"), open = dir.file("open"), link = dir.file("link"),
                    plain = dir.file("plain");
  ASSERT_EQ(mkdir(own.c_str(), 0750), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // The umask can strip the group's write bit from mkdir's mode, but chmod sets it regardless.
  ASSERT_EQ(chmod(open.c_str(), 0770), 0);
  ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
  dir.write("plain", "");
  EXPECT_EQ(attach_directory_problem(own, geteuid()), "");
  // Asking for another uid gives the case of a foreign owner without needing the rights to change
  // one.
  EXPECT_EQ(attach_directory_problem(own, geteuid() + 1),
            "owned by uid " + std::to_string(geteuid()));
  EXPECT_EQ(attach_directory_problem(open, geteuid()), "writable by others");
  // The link leads to the directory accepted above, so it is refused for being a link.
  EXPECT_EQ(attach_directory_problem(link, geteuid()), "not a directory");
  EXPECT_EQ(attach_directory_problem(plain, geteuid()), "not a directory");
  EXPECT_EQ(attach_directory_problem(dir.file("missing"), geteuid()), "No such file or directory");
  EXPECT_EQ(attach_socket_path("/run/k/", 7), "/run/k/node7");
  EXPECT_EQ(attach_socket_path("/run/k", 255), "/run/k/node255");
}

}  // namespace
}  // namespace platform
