// Interruptions from the sound server: a private PulseAudio that corks music
// while a phone stream plays (module-role-cork), paplay as the other program's
// call, and the application's own output stream playing silence.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "foundation/Notification.h"
#include "media/AudioOutput.h"
#include "media/AudioSession.h"
#include "support/DesktopServices.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

// 30 s of silence, 8 kHz mono 16-bit: the call lasts until the test hangs it up.
void writeSilentWav(const std::string& path) {
    const std::uint32_t rate = 8000, frames = rate * 30, bytes = frames * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + bytes);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    out << "data";
    u32(bytes);
    out << std::string(bytes, '\0');
}

// Another program's call: paplay with the phone role, until hung up.
class Call {
public:
    explicit Call(const std::string& wav) {
        std::vector<std::string> args{"paplay", "--property=media.role=phone", wav};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Call() { hangUp(); }
    void hangUp() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    explicit operator bool() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The application's sound: an output stream written slice by slice on its own thread.
class Playing {
public:
    Playing() : output_(av::AudioOutput::make()) {
        opened_ = output_->open(44100, 2);
        if (opened_) thread_ = std::thread([this] {
            std::vector<std::int32_t> left(1024), right(1024);
            const std::int32_t* channels[] = {left.data(), right.data()};
            while (!stop_) output_->write(channels, 2, 1024);
        });
    }
    ~Playing() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        output_.reset();
    }
    bool opened() const { return opened_; }

private:
    std::unique_ptr<av::AudioOutput> output_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool opened_ = false;
};

TEST(SoundServerInterruptions, AnotherProgramsCallCorksTheApplicationsSoundAndInterruptsItsSession) {
    support::SoundServer server;
    if (!server) GTEST_SKIP() << server.why();
    ASSERT_EQ(server.pactl({"load-module", "module-role-cork"}).exitStatus, 0);
    support::TempDir dir("interruption");
    std::string wav = dir.file("call.wav");
    writeSilentWav(wav);

    std::vector<int> seen;
    auto observer = ns::NotificationCenter::defaultCenter().addObserver(
        av::AudioSessionInterruptionNotification, ns::Value(),
        [&](const ns::Notification& n) { seen.push_back(n.userInfo[av::AudioSessionInterruptionTypeKey].asInt()); });
    auto session = av::AudioSession::sharedInstance();

    auto playing = std::make_unique<Playing>();
    ASSERT_TRUE(playing->opened());
    {
        Call call(wav);
        ASSERT_TRUE(call);
        ASSERT_TRUE(support::runUntil([&] { return !seen.empty(); }, 20));
        EXPECT_EQ(seen, std::vector<int>{av::AudioSessionInterruptionTypeBegan});
        EXPECT_TRUE(session->isInterrupted());
        ns::Error error;
        EXPECT_FALSE(session->setActive(true, &error)) << "no activation while the call lasts";

        call.hangUp();
        ASSERT_TRUE(support::runUntil([&] { return seen.size() >= 2; }, 20));
        EXPECT_EQ(seen, (std::vector<int>{av::AudioSessionInterruptionTypeBegan, av::AudioSessionInterruptionTypeEnded}));
        EXPECT_FALSE(session->isInterrupted());
        EXPECT_TRUE(session->setActive(true));
    }

    // The player stops its sound for the call: the end of the call still ends the interruption.
    seen.clear();
    {
        Call call(wav);
        ASSERT_TRUE(call);
        ASSERT_TRUE(support::runUntil([&] { return !seen.empty(); }, 20));
        playing.reset();
        support::spin();
        EXPECT_TRUE(session->isInterrupted());
        call.hangUp();
        ASSERT_TRUE(support::runUntil([&] { return seen.size() >= 2; }, 20));
        EXPECT_EQ(seen, (std::vector<int>{av::AudioSessionInterruptionTypeBegan, av::AudioSessionInterruptionTypeEnded}));
        EXPECT_FALSE(session->isInterrupted());
    }
    support::spin(); // the kept stream lets itself go on the main queue
    ns::NotificationCenter::defaultCenter().removeObserver(observer);
}

} // namespace
