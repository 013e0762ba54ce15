// Sounds played on the simulated Mac: loaded from a file, recorded with
// their volume and output device, playing for their duration on the awake
// clock, and refused when the Mac is told to refuse them.

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Audio/Sound.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/tests/SimTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const std::filesystem::path resources = std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "Quillmoor/Resources";

// Builds small MPEG-4 files byte by byte, so that the tests can break one part at a time.
// Advancing the loop also moves the awake clock that the sounds are timed by.
class SoundPlayback : public SimTest::SimMacTest {
protected:
    Dispatch::TestLoop loop;

    // QUILLMOOR_SIM_DIR must be set by now, as a null from getenv can't become a path. The
    // temporary stream closes at the end of its statement, so the bytes are on disk before the
    // path is returned. Writing the same name again replaces the file.
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto file = std::filesystem::path(std::getenv("QUILLMOOR_SIM_DIR")) / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // The size counts the 8 header bytes: "ftyp" with the payload "M4A " comes to 12, stored as 00
    // 00 00 0C.
    static std::string box(const std::string& kind, const std::string& payload) {
        const std::uint32_t size = static_cast<std::uint32_t>(8 + payload.size());
        std::string out{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        return out + kind + payload;
    }
    // The shortest payload the loader accepts, 20 bytes. The zero fill also supplies version 0,
    // and both numbers go in high byte first: 1500 ends in 05 DC.
    static std::string movieHeader(std::uint32_t timescale, std::uint32_t duration) {
        std::string p(20, '\0');
        for (int i = 0; i < 4; ++i) {
            p[size_t(12 + i)] = char(timescale >> (24 - 8 * i));
            p[size_t(16 + i)] = char(duration >> (24 - 8 * i));
        }
        return box("mvhd", p);
    }
};

TEST_F(SoundPlayback, ASoundPlaysForItsDurationAndIsRecordedWithItsVolumeAndDevice) {
    auto sound = Sound::load(resources / "close-sound-shell.m4a");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->name(), "close-sound-shell");
    EXPECT_NEAR(sound->duration(), 0.7, 1e-9);
    EXPECT_FALSE(sound->isPlaying());

    sound->setVolume(0.7f);
    ASSERT_TRUE(sound->play());
    EXPECT_TRUE(sound->isPlaying());
    loop.advance(0.3);
    EXPECT_NEAR(sound->currentTime(), 0.3, 1e-6);
    // 0.3 and 0.5 make 0.8 s, past the 0.7 s duration, so the sound ends without a stop() and its
    // record must not say stopped.
    loop.advance(0.5);
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_EQ(sound->currentTime(), 0);

    const auto played = SoundSim::history();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].name, "close-sound-shell");
    EXPECT_FLOAT_EQ(played[0].volume, 0.7f);
    EXPECT_EQ(played[0].device, "BuiltInSpeakerDevice");
    EXPECT_FALSE(played[0].stopped);

    bool traced = false;
    for (const auto& e : Sim::readTrace())
        traced |= e.call == "NSSound play" && e.detail == "close-sound-shell at volume 0.70 on BuiltInSpeakerDevice";
    EXPECT_TRUE(traced);
    const auto [status, text] = SimTest::runSim("status");
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("sound: last played close-sound-shell at volume 0.70 on BuiltInSpeakerDevice (0.70 s)"), std::string::npos) << text;
}

TEST_F(SoundPlayback, StoppingEndsItAndPlayingAgainStartsFromTheBeginning) {
    auto sound = Sound::load(resources / "close-sound-tide.m4a");
    ASSERT_TRUE(sound);
    sound->setVolume(3);  // limited to the output volume
    EXPECT_FLOAT_EQ(sound->volume(), 1.0f);
    ASSERT_TRUE(sound->play());
    loop.advance(0.4);
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
    ASSERT_TRUE(sound->play());
    EXPECT_NEAR(sound->currentTime(), 0, 1e-9);
    // Playing again adds a second record instead of reviving the first, so only the first one
    // carries the stop.
    const auto played = SoundSim::history();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].stopped);
    EXPECT_FALSE(played[1].stopped);
}

TEST_F(SoundPlayback, FilesThatHoldNoSoundDoNotLoad) {
    // Each case gets past the checks before the one it is meant for. The text has 17 characters,
    // enough for the 16-byte minimum, and fails on the missing "ftyp". The last case claims a box
    // of 256 bytes (00 00 01 00) at offset 12 of a 20-byte file. Its explicit length of 8 is
    // needed because the leading zero byte would otherwise end the string at once.
    const std::string ftyp = box("ftyp", "M4A ");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "a sound, honestly"},
        {"no movie", ftyp + box("mdat", "....")},
        {"no movie header", ftyp + box("moov", box("trak", ""))},
        {"no length", ftyp + box("moov", movieHeader(16000, 0))},
        {"a box longer than the file", ftyp + std::string("\0\0\1\0moov", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Sound::load(write("bad.m4a", c.bytes)));
    }
    EXPECT_FALSE(Sound::load(resources / "close-sound-gong.m4a"));
    // The same helpers with a real length do load, which shows that the cases above fail for their
    // own defects and not for a badly built file.
    auto fine = Sound::load(write("fine.m4a", ftyp + box("moov", movieHeader(1000, 1500))));
    ASSERT_TRUE(fine);
    EXPECT_NEAR(fine->duration(), 1.5, 1e-9);
}

TEST_F(SoundPlayback, ARefusedPlaybackPlaysNothing) {
    auto sound = Sound::load(resources / "close-sound-chime.m4a");
    ASSERT_TRUE(sound);
    // The failure is armed for one call. The history is checked before the second play(), which
    // succeeds and would add a record.
    ASSERT_EQ(Sim::Control::injectFailure("sound.play", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_FALSE(sound->play());
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_TRUE(SoundSim::history().empty());
    EXPECT_TRUE(sound->play());
}

TEST_F(SoundPlayback, WithNoOutputDeviceThePlaybackSaysSo) {
    ASSERT_EQ(AudioSim::setDefaultOutput(""), Sim::Control::Result::done);
    auto sound = Sound::load(resources / "close-sound-pearl.m4a");
    // The && keeps play() from being called on a null sound. The volume was never set, so the
    // command line below shows the initial 1.00.
    ASSERT_TRUE(sound && sound->play());
    EXPECT_EQ(SoundSim::history().back().device, "");
    const auto [status, text] = SimTest::runSim("sounds");
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("close-sound-pearl at volume 1.00 on no output, 0.80 s"), std::string::npos) << text;
}

}  // namespace
