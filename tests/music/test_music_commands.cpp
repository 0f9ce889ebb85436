// The command strings of the music routines, their order and results, with a
// scripted media system standing in for the platform's.
#include "music/music.h"
#include "platform/win32/mci_sender.h"
#include "window/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The music routines run against scripted(), a sender that logs each command in g_sent together
// with its reply buffer, size and callback window, and then succeeds or fails as the globals tell
// it. Tests set g_fail_at and g_reply, call a routine, and compare the log with the expected
// commands. The fixture resets these globals and swaps the sender in before each test, and puts
// the former one back afterwards. Clearing g_sent also restarts the numbering that g_fail_at
// refers to.
struct Sent {
    std::string command;
    bool has_reply;
    UINT retlen;
    HWND callback;
};

std::vector<Sent> g_sent;
int g_fail_at = -1;            // index of the command that fails, -1: none
const char *g_reply = nullptr; // written into the reply buffer when offered

MCIERROR WINAPI scripted(LPCSTR command, LPSTR ret, UINT retlen, HWND callback)
{
    g_sent.push_back({command, ret != nullptr, retlen, callback});
    // The reply is copied with its zero and without a look at retlen, so g_reply must fit the
    // caller's buffer. It is written even when the command is about to fail.
    if (g_reply && ret) std::memcpy(ret, g_reply, std::strlen(g_reply) + 1);
    // The command is already in the log, so its index is the size less one: with g_fail_at 0 the
    // first command fails.
    return static_cast<int>(g_sent.size()) - 1 == g_fail_at ? 263 : 0;
}

class MusicCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sent.clear();
        g_fail_at = -1;
        g_reply = nullptr;
        previous_ = music_set_sender(scripted);
    }
    void TearDown() override { music_set_sender(previous_); }

    std::vector<std::string> commands() const
    {
        std::vector<std::string> c;
        for (const Sent &s : g_sent) c.push_back(s.command);
        return c;
    }

    MciSendFn previous_ = nullptr;
};

TEST_F(MusicCommands, PlaySendsCloseOpenPlayWithTheDeviceTypeOfEachKind)
{
    // Kinds 0, 1 and 2 have their own type. The other values tried, a negative one included, fall
    // to avivideo.
    const struct { int kind; const char *type; } cases[] = {
        {0, "sequencer"}, {1, "waveaudio"}, {2, "MPEGVideo"},
        {3, "avivideo"}, {7, "avivideo"}, {-1, "avivideo"},
    };
    for (const auto &c : cases) {
        g_sent.clear();
        EXPECT_EQ(iMidiPlay("music/song.mid", c.kind), 0);
        std::vector<std::string> expected = {
            "close all",
            std::string("open \"music/song.mid\" type ") + c.type + " alias MUSIC",
            "play MUSIC from 0 notify",
        };
        EXPECT_EQ(commands(), expected) << "kind " << c.kind;
        for (const Sent &s : g_sent) EXPECT_FALSE(s.has_reply);
        ASSERT_EQ(g_sent.size(), 3u);
        EXPECT_EQ(g_sent[0].callback, nullptr);
        EXPECT_EQ(g_sent[1].callback, nullptr);
        // Only the play carries "notify", so only it passes a window to call back.
        EXPECT_EQ(g_sent[2].callback, music_callback_window());
    }
}

TEST_F(MusicCommands, PlaysNameTheMainWindowWhenThereIsOne)
{
    // The first two calls must run without a main window, since the null callbacks checked at the
    // end depend on it.
    ASSERT_EQ(iWinHandle(), nullptr);
    EXPECT_EQ(iMidiPlay("a.wav", 1), 0);
    EXPECT_EQ(iMidiResume(), 0);
    iWinShow(0);
    // Where no window can be created this block is skipped, and the checks on the first four
    // commands still run.
    if (iWinCreate(200, 100, "music", 0) == 0) {   // a layer with a display
        HWND main = static_cast<HWND>(iWinHandle());
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(iMidiPlay("a.wav", 1), 0);
        EXPECT_EQ(iMidiRestart(), 0);
        iWinClose();
        // The first play sends three commands and the resume one, so the second play fills entries
        // 4 to 6 and the restart entry 7.
        ASSERT_EQ(g_sent.size(), 8u);
        EXPECT_EQ(g_sent[5].callback, nullptr);   // the open
        EXPECT_EQ(g_sent[6].callback, main);
        EXPECT_EQ(g_sent[7].callback, main);
    }
    iWinShow(1);
    ASSERT_GE(g_sent.size(), 4u);
    EXPECT_EQ(g_sent[2].callback, nullptr);
    EXPECT_EQ(g_sent[3].callback, nullptr);
}

TEST_F(MusicCommands, PlayStopsAtTheFirstFailingCommand)
{
    for (int fail = 0; fail < 3; ++fail) {
        g_sent.clear();
        g_fail_at = fail;
        EXPECT_EQ(iMidiPlay("a.wav", 1), -1) << "failing command " << fail;
        // Nothing follows the failing command: when "close all" at index 0 fails, it is the only
        // one sent.
        EXPECT_EQ(g_sent.size(), static_cast<size_t>(fail + 1));
    }
}

TEST_F(MusicCommands, NullPathSendsNothingAndSucceeds)
{
    EXPECT_EQ(iMidiPlay(nullptr, 1), 0);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(MusicCommands, PathsThatCannotBeQuotedSafelyAreRefusedBeforeAnyCommand)
{
    EXPECT_EQ(iMidiPlay("a\".wav type waveaudio alias X", 1), -1);
    EXPECT_EQ(iMidiPlay("\"", 0), -1);
    EXPECT_EQ(iMidiPlay(std::string(2000, 'a').c_str(), 1), -1);
    EXPECT_TRUE(g_sent.empty());

    // The longest path that still fits is sent whole.
    const std::string fixed = "open \"\" type sequencer alias MUSIC";
    // The fixed text is 34 characters long, so the path gets 1023 - 34 = 989. One more makes a
    // command of 1024 characters, which is refused before even "close all" goes out.
    std::string longest(1023 - fixed.size(), 'p');
    EXPECT_EQ(iMidiPlay(longest.c_str(), 0), 0);
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[1].command, "open \"" + longest + "\" type sequencer alias MUSIC");
    g_sent.clear();
    EXPECT_EQ(iMidiPlay((longest + "p").c_str(), 0), -1);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(MusicCommands, StatusMapsTheModeWords)
{
    const struct { const char *reply; int status; } cases[] = {
        {"not ready", -1}, {"playing", 1}, {"stopped", 0}, {"paused", 0}, {"open", 0},
        {"", 0}, {"Playing", 0}, {"playing ", 0}, {"not read", 0},
    };
    // The words are compared whole and by case, so "Playing", a trailing space or a shortened "not
    // read" all count as 0.
    for (const auto &c : cases) {
        g_sent.clear();
        g_reply = c.reply;
        EXPECT_EQ(iMidiStatus(), c.status) << '"' << c.reply << '"';
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].command, "status MUSIC mode");
        EXPECT_TRUE(g_sent[0].has_reply);
        EXPECT_EQ(g_sent[0].retlen, 24u);
        EXPECT_EQ(g_sent[0].callback, nullptr);
    }
}

TEST_F(MusicCommands, StatusReadsWhateverTheBufferHolds)
{
    g_reply = "playing";
    EXPECT_EQ(iMidiStatus(), 1);
    // A failing query that writes nothing leaves the last reply in place.
    g_reply = nullptr;
    // The first query is entry 0 of the log, so index 1 makes the second one fail. Its status of 1
    // can only come from the earlier reply, so the buffer must outlive the call.
    g_fail_at = 1;
    EXPECT_EQ(iMidiStatus(), 1);
    // A reply filling all 24 bytes without a zero is compared within them.
    static const char kFull[25] = "playingplayingplayingpla";
    g_reply = nullptr;
    g_fail_at = -1;
    // scripted() would copy the closing zero too and write 25 bytes into 24. This sender copies
    // exactly retlen bytes, leaving a reply with no zero in it.
    struct Filler {
        static MCIERROR WINAPI send(LPCSTR, LPSTR ret, UINT retlen, HWND)
        {
            std::memcpy(ret, kFull, retlen);
            return 0;
        }
    };
    music_set_sender(Filler::send);
    // The reply begins with "playing" but goes on, so it must not match the word. TearDown puts
    // the former sender back.
    EXPECT_EQ(iMidiStatus(), 0);
}

TEST_F(MusicCommands, EachControlSendsItsOneCommand)
{
    const struct {
        int (NZ_CDECL *routine)(void);
        const char *command;
        bool callback;
    } cases[] = {
        {iMidiStop, "close all", false},
        {iMidiPause, "stop MUSIC", false},
        {iMidiResume, "play MUSIC notify", true},
        {iMidiRestart, "play MUSIC from 0 notify", true},
    };
    for (const auto &c : cases) {
        // -1 lets the command succeed and 0 makes it fail. The command sent must be the same in
        // both runs; only the result changes.
        for (int fail : {-1, 0}) {
            g_sent.clear();
            g_fail_at = fail;
            EXPECT_EQ(c.routine(), fail < 0 ? 0 : -1) << c.command;
            ASSERT_EQ(g_sent.size(), 1u);
            EXPECT_EQ(g_sent[0].command, c.command);
            EXPECT_FALSE(g_sent[0].has_reply);
            EXPECT_EQ(g_sent[0].callback, c.callback ? music_callback_window() : nullptr);
        }
    }
}

} // namespace
