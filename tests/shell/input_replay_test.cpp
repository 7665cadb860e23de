/*
 * Checks CInputReplay, which turns a text script of input (one event per line, each led by its
 * frame number) into a map from frame to that frame's window events. Parse returns false on
 * success, and true on failure with the message in its out-parameter.
 */
#include "shell/input_replay.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(InputReplay, ParsesEveryEvent) {
    CInputReplay replay;
    std::string error;
    ASSERT_FALSE(replay.Parse("# a comment\n"
                              "0 move 10 20\n"
                              "\n"
                              "3 click 5 6   # trailing comment\n"
                              "5 key 13\n"
                              "7 down 17\n"
                              "9 up 17\n"
                              "9 wheel -1\n"
                              "12 close\n",
                              error))
        << error;
    const auto& events = replay.Events();
    // Encodes each event as type * 1000 + key, so one vector comparison checks the order, type and
    // key of a frame's events; a frame with no events gives an empty vector.
    auto types = [&](uint64_t frame) {
        std::vector<int> out;
        if (events.count(frame))
            for (const auto& e : events.at(frame)) out.push_back(e.type * 1000 + e.key);
        return out;
    };
    using E = SWindowEvent;
    EXPECT_EQ(types(0), std::vector<int>{E::PointerMove * 1000});
    // A click at frame 3 becomes a pointer move and a press of key 1 there, with the release one
    // frame later at 4; key 13 at frame 5 likewise releases at 6.
    EXPECT_EQ(types(3), (std::vector<int>{E::PointerMove * 1000, E::KeyDown * 1000 + 1}));
    EXPECT_EQ(types(4), std::vector<int>{E::KeyUp * 1000 + 1});
    EXPECT_EQ(types(5), std::vector<int>{E::KeyDown * 1000 + 13});
    EXPECT_EQ(types(6), std::vector<int>{E::KeyUp * 1000 + 13});
    EXPECT_EQ(types(8), std::vector<int>{});
    // Events of one frame keep the order of their lines, so the up precedes the wheel; a wheel
    // step of -1 is stored as a delta of -120.
    EXPECT_EQ(types(9), (std::vector<int>{E::KeyUp * 1000 + 17, E::Wheel * 1000}));
    EXPECT_EQ(events.at(9)[1].delta, -120);
    EXPECT_EQ(types(12), std::vector<int>{E::Close * 1000});
}

TEST(InputReplay, TypedTextRunsToTheEndOfTheLine) {
    CInputReplay replay;
    std::string error;
    ASSERT_FALSE(replay.Parse("4 text 名前\n"
                              "5 text  a # not a comment\r\n"
                              "6 compose なま\n"
                              "7 compose\n",
                              error))
        << error;
    const auto& events = replay.Events();
    ASSERT_EQ(events.at(4).size(), 1u);
    EXPECT_EQ(events.at(4)[0].type, SWindowEvent::TextInput);
    EXPECT_EQ(events.at(4)[0].text, "名前");
    // Text is all that follows the single space after the word, so a leading space and a '#' stay,
    // while the '\r' of a CRLF ending is dropped.
    EXPECT_EQ(events.at(5)[0].text, " a # not a comment");
    EXPECT_EQ(events.at(6)[0].type, SWindowEvent::TextEditing);
    EXPECT_EQ(events.at(6)[0].text, "なま");
    // The cursor counts the two characters, not the six UTF-8 bytes.
    EXPECT_EQ(events.at(6)[0].cursor, 2);
    // compose with no text gives an empty editing event, while text with nothing after it is an
    // error.
    EXPECT_EQ(events.at(7)[0].text, "");
    EXPECT_EQ(events.count(8), 0u);
}

TEST(InputReplay, ReportsTheBadLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 move 10\n", "line 1: move needs X and Y"},
        {"0 close\nx close\n", "line 2: expected a frame number"},
        {"2 jump\n", "line 1: unknown event \"jump\""},
        {"2 key 300\n", "line 1: key needs a key index from 1 to 255"},
        {"2 wheel 2\n", "line 1: wheel needs 1 or -1"},
        {"-1 close\n", "line 1: negative frame number"},
        {"1 close now\n", "line 1: unexpected \"now\""},
        {"1 text\n", "line 1: text needs the text typed"},
        {"1 text \xff\xfe\n", "line 1: text needs UTF-8 text"},
    };
    for (const auto& [text, message] : cases) {
        CInputReplay replay;
        std::string error;
        // Each message names the 1-based number of the bad line; in the second case the good first
        // line is counted.
        EXPECT_TRUE(replay.Parse(text, error)) << text;
        EXPECT_EQ(error, message);
    }
}

}  // namespace
}  // namespace velmora
