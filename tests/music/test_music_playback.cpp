// The music routines against the platform's own media layer; on Windows
// with every command string recorded on its way through.
#include "music/music.h"
#include "music_fixtures.h"
#include "window/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#  include "platform/win32/mci_sender.h"
#endif

namespace {

#if defined(_WIN32)
// Commands in the order they were sent. SetUp clears the list for each test, and some tests clear
// it again after a first play so that the next comparison covers just the call under test.
std::vector<std::string> g_sent;

// Stores the text before forwarding it, so a command that the media system rejects is in the list
// too. The result goes back unchanged, which keeps the routines behaving as they would without the
// recorder.
MCIERROR WINAPI recording(LPCSTR command, LPSTR ret, UINT retlen, HWND callback)
{
    g_sent.push_back(command);
    return mciSendStringA(command, ret, retlen, callback);
}
#endif

class MusicLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(_WIN32)
        music_set_sender(recording);
        g_sent.clear();
#endif
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown after a failed ASSERT as well, so a piece left playing by a
        // broken test is stopped before the next one starts.
        iMidiStop();
#if defined(_WIN32)
        music_set_sender(nullptr);
#endif
    }
};

#if defined(NZ_PLATFORM_none)

TEST_F(MusicLayer, WithoutMediaEveryCommandFails)
{
    EXPECT_EQ(iMidiPlay("song.wav", IMIDI_WAVEAUDIO), -1);
#if defined(_WIN32)
    // The comparison is of the whole list, so an open or a play sent after the failed "close all"
    // would fail here.
    EXPECT_EQ(g_sent, std::vector<std::string>{"close all"});
#endif
    EXPECT_EQ(iMidiPause(), -1);
    EXPECT_EQ(iMidiResume(), -1);
    EXPECT_EQ(iMidiRestart(), -1);
    EXPECT_EQ(iMidiStop(), -1);
    EXPECT_EQ(iMidiStatus(), 0);
    // A null path gives 0 although a named file has just given -1: it counts as nothing to do, not
    // as a failed play.
    EXPECT_EQ(iMidiPlay(nullptr, IMIDI_WAVEAUDIO), 0);
}

#else

// Long enough to be still playing through every check, also where the null
// sound device runs several times faster than real time.
const char kLongWav[] = "pb_long.wav";
const char kTune[] = "pb_tune.mid";

class MusicPlayback : public MusicLayer {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(nz_write_wav(kLongWav, 10000));
        ASSERT_TRUE(nz_write_midi(kTune));
    }
};

#if defined(_WIN32)
// The list that one successful play sends. For kTune and "sequencer" it is: close all, then open
// "pb_tune.mid" type sequencer alias MUSIC, then play MUSIC from 0 notify. The quotes around the
// path are part of the command.
std::vector<std::string> play_commands(const char *path, const char *type)
{
    return {"close all", std::string("open \"") + path + "\" type " + type + " alias MUSIC",
            "play MUSIC from 0 notify"};
}
#endif

TEST_F(MusicPlayback, PauseResumeRestartStopWalkTheModes)
{
    ASSERT_EQ(iMidiPlay(kLongWav, IMIDI_WAVEAUDIO), 0);
#if defined(_WIN32)
    EXPECT_EQ(g_sent, play_commands(kLongWav, "waveaudio"));
#endif
    EXPECT_EQ(iMidiStatus(), 1);
    EXPECT_EQ(iMidiPause(), 0);
    // Paused and stopped both report 0. What tells them apart is resume, which gives 0 after a
    // pause and -1 after a stop.
    EXPECT_EQ(iMidiStatus(), 0);
    EXPECT_EQ(iMidiResume(), 0);
    EXPECT_EQ(iMidiStatus(), 1);
    // Pausing once more makes the restart begin from the paused mode; the status of 1 after it
    // shows that a restart also sets a paused piece going.
    EXPECT_EQ(iMidiPause(), 0);
    EXPECT_EQ(iMidiRestart(), 0);
    EXPECT_EQ(iMidiStatus(), 1);
    EXPECT_EQ(iMidiStop(), 0);
    EXPECT_EQ(iMidiStatus(), 0);
    // Closed: nothing is left to pause, resume or restart.
    EXPECT_EQ(iMidiPause(), -1);
    EXPECT_EQ(iMidiResume(), -1);
    EXPECT_EQ(iMidiRestart(), -1);
}

TEST_F(MusicPlayback, SecondPlayReplacesTheFirst)
{
    ASSERT_EQ(iMidiPlay(kLongWav, IMIDI_WAVEAUDIO), 0);
    ASSERT_EQ(iMidiPlay(kTune, IMIDI_SEQUENCER), 0);
#if defined(_WIN32)
    // Six commands in all, three for each piece. The second "close all" is what ends the wave file
    // before the tune is opened.
    std::vector<std::string> expected = play_commands(kLongWav, "waveaudio");
    for (const std::string &c : play_commands(kTune, "sequencer")) expected.push_back(c);
    EXPECT_EQ(g_sent, expected);
#endif
    EXPECT_EQ(iMidiStatus(), 1);
#if defined(_WIN32)
    // The alias names the one open piece.
    std::string open_again = std::string("open \"") + kLongWav + "\" type waveaudio alias MUSIC";
    // Sent straight to the media system, so it is not recorded. Zero would mean success; opening
    // under an alias that is still in use has to give an error code.
    EXPECT_NE(mciSendStringA(open_again.c_str(), nullptr, 0, nullptr), 0u);
#endif
}

TEST_F(MusicPlayback, MissingFileFailsAfterStoppingThePreviousPiece)
{
    ASSERT_EQ(iMidiPlay(kLongWav, IMIDI_WAVEAUDIO), 0);
#if defined(_WIN32)
    g_sent.clear();
#endif
    EXPECT_EQ(iMidiPlay("pb_missing.wav", IMIDI_WAVEAUDIO), -1);
#if defined(_WIN32)
    // The list ends with the open: after it fails no play command may follow. The "close all"
    // before it has already ended the first piece, hence status 0 and a failing resume below.
    EXPECT_EQ(g_sent, (std::vector<std::string>{
                          "close all", "open \"pb_missing.wav\" type waveaudio alias MUSIC"}));
#endif
    EXPECT_EQ(iMidiStatus(), 0);
    EXPECT_EQ(iMidiResume(), -1);
}

TEST_F(MusicPlayback, NullPathLeavesThePlayingPieceAlone)
{
    ASSERT_EQ(iMidiPlay(kLongWav, IMIDI_WAVEAUDIO), 0);
#if defined(_WIN32)
    g_sent.clear();
#endif
    EXPECT_EQ(iMidiPlay(nullptr, IMIDI_WAVEAUDIO), 0);
#if defined(_WIN32)
    EXPECT_TRUE(g_sent.empty());
#endif
    EXPECT_EQ(iMidiStatus(), 1);
}

TEST_F(MusicPlayback, APathWithAQuoteIsRefusedAndThePlayingPieceGoesOn)
{
    ASSERT_EQ(iMidiPlay(kLongWav, IMIDI_WAVEAUDIO), 0);
    // The inner quote would end the file name inside the open command, and the rest would be read
    // as its type and alias. The refusal has to come before "close all", or the first piece would
    // no longer be playing.
    EXPECT_EQ(iMidiPlay("pb\".wav type waveaudio alias X", IMIDI_WAVEAUDIO), -1);
    EXPECT_EQ(iMidiStatus(), 1);
}

TEST_F(MusicPlayback, MidiPlaysPausesAndResumes)
{
    ASSERT_EQ(iMidiPlay(kTune, IMIDI_SEQUENCER), 0);
    EXPECT_EQ(iMidiStatus(), 1);
    EXPECT_EQ(iMidiPause(), 0);
    EXPECT_EQ(iMidiStatus(), 0);
    EXPECT_EQ(iMidiResume(), 0);
    EXPECT_EQ(iMidiStatus(), 1);
    EXPECT_EQ(iMidiStop(), 0);
    EXPECT_EQ(iMidiStatus(), 0);
}

#if defined(_WIN32)
TEST_F(MusicPlayback, Mp3PlaysAsMpegVideo)
{
    const char mp3[] = "pb_tone.mp3";
    if (std::FILE *f = std::fopen(mp3, "rb")) std::fclose(f);
    else GTEST_SKIP() << "no MP3 fixture: lame was not found when the tests were configured";
    // Whether MPEGVideo can open the file depends on the codecs installed, so a failed play skips
    // the test. Once the play succeeds, the remaining steps must hold.
    if (iMidiPlay(mp3, IMIDI_MPEGVIDEO) != 0)
        GTEST_SKIP() << "MPEGVideo cannot open an MP3 here (Wine needs the 32-bit GStreamer plugins)";
    EXPECT_EQ(iMidiStatus(), 1);
    EXPECT_EQ(iMidiPause(), 0);
    EXPECT_EQ(iMidiStatus(), 0);
    EXPECT_EQ(iMidiResume(), 0);
    EXPECT_EQ(iMidiStatus(), 1);
}
#endif

// ---- completions through the main window ----------------------------------

const char kShortWav[] = "pb_short.wav";

// One MM_MCINOTIFY message: code is its wparam, the reason the play ended, and device is its
// lparam, the id of the device that played.
struct Notice {
    int code;
    int device;
};
std::vector<Notice> g_notices;
// How many more successful completions on_message answers with a restart; it counts down to 0,
// after which the piece stays ended.
int g_restarts_left = 0;

// The host's handler: it loops the piece by restarting it from its completion.
int NZ_CDECL on_message(int msg, int wparam, int lparam)
{
    if (msg != MM_MCINOTIFY) return 0;
    g_notices.push_back({wparam, lparam});
    // Aborted and superseded plays are noted but not restarted, otherwise a stop or a pause would
    // set the piece going again.
    if (wparam == MCI_NOTIFY_SUCCESSFUL && g_restarts_left > 0) {
        --g_restarts_left;
        EXPECT_EQ(iMidiRestart(), 0);
    }
    return 1;
}

// Pumps the main window's queue until `count` completions arrived or time is up.
bool pump_until(size_t count, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Empties the queue before counting, and counts before looking at the clock, so a
        // completion that arrives in the last round is still accepted. More than `count` notices
        // may have been gathered on return.
        while (iWinMessage()) {}
        if (g_notices.size() >= count) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// On Windows the alias resolves only while the piece is open, so ask after a successful play and
// before the stop.
int device_id()
{
#if defined(_WIN32)
    return static_cast<int>(mciGetDeviceIDA("MUSIC"));
#else
    return 1;   // our layer's one device
#endif
}

class MusicNotify : public MusicPlayback {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the one in the base class, so the fixture files are written
        // only if it is called by name.
        MusicPlayback::SetUpTestSuite();
        ASSERT_TRUE(nz_write_wav(kShortWav, 300));
        iWinSetHandle(on_message);
        iWinShow(0);   // hidden: it must not take the focus from other tests' windows
        ASSERT_EQ(iWinCreate(200, 100, "music", 0), 0);
    }
    static void TearDownTestSuite()
    {
        iWinClose();
        iWinSetHandle(nullptr);
        iWinShow(1);
    }
    void SetUp() override
    {
        // The base class clears the recorded commands. Notices left from an earlier test would
        // satisfy pump_until at once, so they are dropped here too.
        MusicPlayback::SetUp();
        g_notices.clear();
        g_restarts_left = 0;
    }
};

TEST_F(MusicNotify, CompletionReachesTheHandlerAndARestartLoopsThePiece)
{
    // Two restarts make three completions: the first takes the counter from 2 to 1, the second
    // from 1 to 0, and the third finds 0 and leaves the piece ended.
    g_restarts_left = 2;
    ASSERT_EQ(iMidiPlay(kShortWav, IMIDI_WAVEAUDIO), 0);
    const int id = device_id();
    ASSERT_TRUE(pump_until(3, std::chrono::seconds(20)));
    for (const Notice &n : g_notices) {
        EXPECT_EQ(n.code, MCI_NOTIFY_SUCCESSFUL);
        EXPECT_EQ(n.device, id);
    }
    EXPECT_EQ(iMidiStatus(), 0);
    EXPECT_FALSE(pump_until(4, std::chrono::milliseconds(500)));   // no restart, no more
}

#if !defined(_WIN32)
// Windows' sequencer under Wine has no MIDI device to finish on; the mixer's synthesizer has.
TEST_F(MusicNotify, MidiPlaysToItsEndThroughTheSynthesizer)
{
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(iMidiPlay(kTune, IMIDI_SEQUENCER), 0);
    ASSERT_TRUE(pump_until(1, std::chrono::seconds(10)));
    EXPECT_EQ(g_notices[0].code, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));   // played, not skipped
    EXPECT_EQ(iMidiStatus(), 0);
}
#endif

TEST_F(MusicNotify, ARestartEndsThePendingPlayAndAPauseAborts)
{
    ASSERT_EQ(iMidiPlay(kLongWav, IMIDI_WAVEAUDIO), 0);
    // The restart ends the first play, which gives notice 0; the pause ends the restarted one,
    // which gives notice 1. The checks below depend on that order.
    ASSERT_EQ(iMidiRestart(), 0);
    ASSERT_EQ(iMidiPause(), 0);
    ASSERT_TRUE(pump_until(2, std::chrono::seconds(5)));
#if defined(_WIN32)
    // Windows' media system reports a play interrupted by another as aborted.
    EXPECT_EQ(g_notices[0].code, MCI_NOTIFY_ABORTED);
#else
    EXPECT_EQ(g_notices[0].code, MCI_NOTIFY_SUPERSEDED);
#endif
    EXPECT_EQ(g_notices[1].code, MCI_NOTIFY_ABORTED);
    // A resumed play is ended by the stop.
    ASSERT_EQ(iMidiResume(), 0);
    ASSERT_EQ(iMidiStop(), 0);
    ASSERT_TRUE(pump_until(3, std::chrono::seconds(5)));
    EXPECT_EQ(g_notices[2].code, MCI_NOTIFY_ABORTED);
}

#if defined(NZ_PLATFORM_sdl2)
TEST_F(MusicPlayback, MpegVideoPlaysWhatTheMixerDecodesAndVideoIsRefused)
{
    EXPECT_EQ(iMidiPlay(kLongWav, IMIDI_MPEGVIDEO), 0);
    EXPECT_EQ(iMidiStatus(), 1);
    // The refused video play has still ended the wave file that was playing, as the status of 0
    // shows.
    EXPECT_EQ(iMidiPlay(kLongWav, IMIDI_AVIVIDEO), -1);
    EXPECT_EQ(iMidiStatus(), 0);
}
#endif

#endif

} // namespace
