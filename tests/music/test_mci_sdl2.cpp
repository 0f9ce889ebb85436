// Our media command interpreter on SDL2_mixer: the command language, the mode
// words and the completions, observed through an injected sink.
#include "platform/sdl2/mci_sdl2.h"
#include "music_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The tests send command strings to mciSendStringA and check its error codes, its replies and the
// completions it reports. Completions reach record(), the injected sink, which stores them in
// g_notices under g_lock and wakes notices_after(), where a test waits with a time limit. The
// fixture writes the media files once, then for each test installs the sink and empties the list.
// After each test it closes the device before it takes the sink away.
struct Notice {
    HWND window;
    WPARAM code;
    LPARAM device;
};

std::mutex g_lock;
std::condition_variable g_arrived;
std::vector<Notice> g_notices;

// Installed by SetUp as the sink. It takes the lock and signals so that a completion may be
// delivered on a thread other than the one waiting in notices_after().
void record(HWND window, WPARAM code, LPARAM device)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_notices.push_back({window, code, device});
    g_arrived.notify_all();
}

// Waits until `count` completions have arrived or the time is up.
std::vector<Notice> notices_after(size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(g_lock);
    // Running out of time is not an error here: the list is returned as it stands, so callers must
    // check its size. A count of 0 is met at once, which makes notices_after(0, 0ms) a plain
    // snapshot.
    g_arrived.wait_for(hold, limit, [&] { return g_notices.size() >= count; });
    return g_notices;
}

// An arbitrary non-null value. The tests only compare it with the window the sink receives.
HWND const kWindow = reinterpret_cast<HWND>(0x1234);

const char kLong[] = "mci_long.wav";    // 10 s
const char kShort[] = "mci_short.wav";  // 0.2 s
const char kTune[] = "mci_tune.mid";    // 1.0 s
const char kSpaced[] = "mci spaced name.wav";

// Offers no reply buffer, so only the error code comes back. The default window gives "notify"
// somewhere to report to; pass nullptr to send without a callback.
MCIERROR send(const std::string &command, HWND window = kWindow)
{
    return mciSendStringA(command.c_str(), nullptr, 0, window);
}

std::string query(const std::string &command)
{
    // The filler shows up in the result if a command succeeds without writing a reply.
    char reply[64] = "junk";
    MCIERROR err = mciSendStringA(command.c_str(), reply, sizeof reply, nullptr);
    // Errors and replies share one string, so a single comparison covers both: code 263 comes back
    // as "error 263".
    return err ? "error " + std::to_string(err) : std::string(reply);
}

std::string open_command(const char *path, const char *type)
{
    // The quotes keep a path with spaces, such as kSpaced, together as one element.
    return std::string("open \"") + path + "\" type " + type + " alias MUSIC";
}

class MciSdl2 : public ::testing::Test {
protected:
    // Runs once for the whole suite. The files go into the working directory and are shared, so a
    // test must not change them.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(nz_write_wav(kLong, 10000));
        ASSERT_TRUE(nz_write_wav(kShort, 200));
        ASSERT_TRUE(nz_write_midi(kTune));
        ASSERT_TRUE(nz_write_wav(kSpaced, 200));
    }
    void SetUp() override
    {
        mci_set_notify_sink(record);
        std::lock_guard<std::mutex> hold(g_lock);
        g_notices.clear();
    }
    void TearDown() override
    {
        // Closing may abort a running play and post a notice, so it happens while the sink is
        // still installed. SetUp clears such leftovers before the next test.
        send("close all", nullptr);
        mci_set_notify_sink(nullptr);
    }
};

TEST_F(MciSdl2, RefusesWhatItDoesNotUnderstand)
{
    // A device must be open under MUSIC, or the cases that name it would fail on the name before
    // their own fault is reached. Its 10000 ms length is also what puts "from 60000" out of range.
    ASSERT_EQ(send(open_command(kLong, "waveaudio")), 0u);
    const struct { const char *command; MCIERROR error; } cases[] = {
        {"", MCIERR_MISSING_COMMAND_STRING},
        {"   ", MCIERR_MISSING_COMMAND_STRING},
        {"rewind MUSIC", MCIERR_UNRECOGNIZED_COMMAND},
        {"open \"x.wav type waveaudio alias A", MCIERR_NO_CLOSING_QUOTE},
        {"open \"x.wav\" alias A", MCIERR_DEVICE_TYPE_REQUIRED},
        {"open \"x.wav\" type cdaudio alias A", MCIERR_INVALID_DEVICE_NAME},
        {"open \"x.wav\" type waveaudio alias", MCIERR_MISSING_PARAMETER},
        {"open \"x.wav\" type waveaudio shareable", MCIERR_UNRECOGNIZED_KEYWORD},
        {"play", MCIERR_MISSING_DEVICE_NAME},
        {"play OTHER", MCIERR_INVALID_DEVICE_NAME},
        {"play MUSIC from", MCIERR_MISSING_PARAMETER},
        {"play MUSIC from -5", MCIERR_BAD_INTEGER},
        {"play MUSIC from 99999999999", MCIERR_BAD_INTEGER},
        {"play MUSIC from 60000", MCIERR_OUTOFRANGE},
        {"play MUSIC to 5", MCIERR_UNRECOGNIZED_KEYWORD},
        {"stop MUSIC from 0", MCIERR_UNRECOGNIZED_KEYWORD},
        {"status MUSIC", MCIERR_MISSING_PARAMETER},
        {"status MUSIC volume", MCIERR_UNRECOGNIZED_KEYWORD},
        {"close OTHER", MCIERR_INVALID_DEVICE_NAME},
    };
    for (const auto &c : cases) EXPECT_EQ(send(c.command), c.error) << '"' << c.command << '"';
    EXPECT_EQ(query("status MUSIC mode"), "stopped");  // nothing above started it
    EXPECT_TRUE(notices_after(0, 0ms).empty());
}

TEST_F(MciSdl2, OpensByDeviceType)
{
    const struct { const char *path; const char *type; MCIERROR error; } cases[] = {
        {kLong, "waveaudio", 0},
        {kLong, "WaveAudio", 0},
        {kSpaced, "waveaudio", 0},
        {kTune, "sequencer", 0},
        {kLong, "MPEGVideo", 0},
        {kTune, "waveaudio", MCIERR_INVALID_FILE},
        {kLong, "avivideo", MCIERR_CANNOT_LOAD_DRIVER},
        {"mci_missing.wav", "waveaudio", MCIERR_FILE_NOT_FOUND},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(send(open_command(c.path, c.type)), c.error) << c.path << " as " << c.type;
        // 263 is MCIERR_INVALID_DEVICE_NAME: a refused open must leave no device behind under the
        // alias.
        EXPECT_EQ(query("status MUSIC mode"), c.error ? "error 263" : "stopped");
        // Only one device can be open at a time, so each case has to clear the way for the next.
        EXPECT_EQ(send("close all"), 0u);
    }
}

TEST_F(MciSdl2, OneDeviceUnderOneAlias)
{
    ASSERT_EQ(send(open_command(kLong, "waveaudio")), 0u);
    EXPECT_EQ(send(open_command(kShort, "waveaudio")), MCIERR_DUPLICATE_ALIAS);
    // A different alias does not help while a device is open; only the error differs from that of
    // a reused alias.
    EXPECT_EQ(send(std::string("open \"") + kShort + "\" type waveaudio alias OTHER"), MCIERR_DEVICE_OPEN);
    // The alias was given in capitals, so this also checks that names match without regard to
    // case. The next close fails because the device is already gone.
    EXPECT_EQ(send("close music"), 0u);
    EXPECT_EQ(send("close MUSIC"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(send("close all"), 0u);   // with nothing open, too
    // Without an alias the element names the device.
    ASSERT_EQ(send(std::string("open ") + kShort + " type waveaudio"), 0u);
    EXPECT_EQ(query(std::string("status ") + kShort + " mode"), "stopped");
}

TEST_F(MciSdl2, StatusRepliesWithModePositionAndLength)
{
    ASSERT_EQ(send(open_command(kLong, "waveaudio")), 0u);
    EXPECT_EQ(query("status MUSIC mode"), "stopped");
    EXPECT_EQ(query("status MUSIC length"), "10000");
    EXPECT_EQ(query("status MUSIC position"), "0");
    // Command, alias and keywords are in the opposite case on purpose.
    ASSERT_EQ(send("PLAY music FROM 0 NOTIFY"), 0u);
    EXPECT_EQ(query("status MUSIC mode"), "playing");

    char small[7] = "xxxxxx";  // "playing" and its zero need 8
    EXPECT_EQ(mciSendStringA("status MUSIC mode", small, sizeof small, nullptr), MCIERR_PARAM_OVERFLOW);
    // A reply that does not fit is dropped whole, not cut short to "playin".
    EXPECT_STREQ(small, "");
    // With no buffer offered, the reply is discarded and the query still succeeds.
    EXPECT_EQ(mciSendStringA("status MUSIC mode", nullptr, 0, nullptr), 0u);

    // A closed device answers with an error and an emptied reply.
    ASSERT_EQ(send("close all"), 0u);
    // The buffer starts with a valid mode word, so a failed query that left it untouched would
    // look like a device still playing.
    char reply[24] = "playing";
    EXPECT_NE(mciSendStringA("status MUSIC mode", reply, sizeof reply, nullptr), 0u);
    EXPECT_STREQ(reply, "");
}

TEST_F(MciSdl2, PlayToTheEndNotifiesSuccessWithTheDeviceId)
{
    ASSERT_EQ(send(open_command(kShort, "waveaudio")), 0u);
    ASSERT_EQ(send("play MUSIC from 0 notify"), 0u);
    auto got = notices_after(1, 5s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, kWindow);
    EXPECT_EQ(got[0].code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_EQ(got[0].device, 1);
    EXPECT_EQ(query("status MUSIC mode"), "stopped");
    // After a full play the position rests at the length of the file, 200 ms, and does not return
    // to 0.
    EXPECT_EQ(query("status MUSIC position"), "200");

    // At its end, a play without a start position has nothing left to play.
    EXPECT_EQ(send("play MUSIC notify"), 0u);
    EXPECT_EQ(query("status MUSIC mode"), "stopped");
    // A restart plays it again, and completes again.
    ASSERT_EQ(send("play MUSIC from 0 notify"), 0u);
    // Counts are cumulative: the first completion is still in the list, so the new one is the
    // second entry.
    got = notices_after(2, 5s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
}

TEST_F(MciSdl2, StopAndCloseAbortAndANewPlaySupersedes)
{
    // The 10 s file cannot reach its end during this test, so every notice seen comes from a
    // command.
    ASSERT_EQ(send(open_command(kLong, "waveaudio")), 0u);
    ASSERT_EQ(send("play MUSIC from 0 notify"), 0u);
    ASSERT_EQ(send("play MUSIC from 0 notify"), 0u);   // supersedes the first
    ASSERT_EQ(send("stop MUSIC"), 0u);                 // aborts the second
    ASSERT_EQ(send("play MUSIC notify"), 0u);
    ASSERT_EQ(send("close all"), 0u);                  // aborts the third
    auto got = notices_after(3, 2s);
    std::this_thread::sleep_for(300ms);                // and nothing more follows
    // Asking for a fourth notice with no time to wait returns whatever is there. A size of 3 then
    // shows that each of the three plays reported exactly once.
    got = notices_after(4, 0ms);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, static_cast<WPARAM>(MCI_NOTIFY_SUPERSEDED));
    EXPECT_EQ(got[1].code, static_cast<WPARAM>(MCI_NOTIFY_ABORTED));
    EXPECT_EQ(got[2].code, static_cast<WPARAM>(MCI_NOTIFY_ABORTED));
}

TEST_F(MciSdl2, StopHoldsThePositionAndPlayGoesOnFromIt)
{
    ASSERT_EQ(send(open_command(kLong, "waveaudio")), 0u);
    ASSERT_EQ(send("play MUSIC from 0"), 0u);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(send("stop MUSIC"), 0u);
    unsigned long held = std::stoul(query("status MUSIC position"));
    EXPECT_GT(held, 0ul);
    std::this_thread::sleep_for(300ms);
    // Two equal readings 300 ms apart show that the position stands still while stopped.
    EXPECT_EQ(std::stoul(query("status MUSIC position")), held);
    EXPECT_EQ(query("status MUSIC mode"), "stopped");
    ASSERT_EQ(send("play MUSIC"), 0u);
    EXPECT_EQ(query("status MUSIC mode"), "playing");
    std::this_thread::sleep_for(300ms);
    unsigned long later = std::stoul(query("status MUSIC position"));
    EXPECT_GT(later, held);
    // About 300 ms of play lie between the readings, so the bound leaves ample room for a slow
    // machine.
    EXPECT_LT(later, held + 2000);   // went on, did not start over or jump
    ASSERT_EQ(send("play MUSIC from 5000"), 0u);
    EXPECT_GE(std::stoul(query("status MUSIC position")), 5000ul);
    EXPECT_TRUE(notices_after(0, 0ms).empty());   // no command asked for one
}

TEST_F(MciSdl2, WithoutACallbackWindowNothingIsPosted)
{
    ASSERT_EQ(send(open_command(kShort, "waveaudio")), 0u);
    ASSERT_EQ(send("play MUSIC from 0 notify", nullptr), 0u);
    // Five times the length of the file, so the play has ended by itself and had its chance to
    // report.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(query("status MUSIC mode"), "stopped");
    EXPECT_TRUE(notices_after(0, 0ms).empty());
}

TEST_F(MciSdl2, RestartFromTheCompletionLoopsThePiece)
{
    ASSERT_EQ(send(open_command(kShort, "waveaudio")), 0u);
    ASSERT_EQ(send("play MUSIC from 0 notify"), 0u);
    // Notices accumulate, so round n waits for the nth. The play started in the last round is left
    // running for TearDown to close.
    for (size_t round = 1; round <= 3; ++round) {
        auto got = notices_after(round, 5s);
        ASSERT_EQ(got.size(), round);
        ASSERT_EQ(got.back().code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
        // Sent as soon as the notice is seen: a device must accept a new play from the moment its
        // completion is delivered.
        ASSERT_EQ(send("play MUSIC from 0 notify"), 0u);
        EXPECT_EQ(query("status MUSIC mode"), "playing");
    }
}

TEST_F(MciSdl2, MidiPlaysToItsEndThroughTheSynthesizer)
{
    ASSERT_EQ(send(open_command(kTune, "sequencer")), 0u);
    // Two notes of 96 ticks at 96 ticks per quarter note, with the default tempo of 500 ms per
    // quarter, give 2 x 500 = 1000 ms.
    EXPECT_EQ(query("status MUSIC length"), "1000");
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(send("play MUSIC from 0 notify"), 0u);
    EXPECT_EQ(query("status MUSIC mode"), "playing");
    auto got = notices_after(1, 10s);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    // The lower bound lies 100 ms under the nominal second to allow for timing slack.
    EXPECT_GE(took, 900ms);   // the notes were played, not skipped
}

TEST_F(MciSdl2, Mp3PlaysAsMpegVideo)
{
    const char mp3[] = "mci_tone.mp3";
    // The shell returns non-zero when the encoder is not on the path, and the test is then
    // skipped, not failed.
    if (std::system("command -v lame >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lame is not installed, so no MP3 can be made for this test";
    // Neither name contains a space, so they can go to the shell unquoted.
    std::string make = std::string("lame --quiet ") + kShort + " " + mp3;
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_EQ(send(open_command(mp3, "MPEGVideo")), 0u);
    ASSERT_EQ(send("play MUSIC from 0 notify"), 0u);
    auto got = notices_after(1, 5s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
}

} // namespace
