/*
 * Drives playback from the main thread while the graph's render thread pulls samples from the
 * current reader. setURL stops playback, picks the file or asset reader, and builds a graph in the
 * matching format; play then starts that graph. The two threads meet in the atomic flags:
 * isRunning_ and isPaused_flag_ gate the render callback, and stopPosted_ lets it ask for a stop
 * once per start. Readers and graph are therefore replaced only after a stop.
 */
#include "player/lowlevel/ZeltoMediaLowEQAudioPlayer.h"

#include <algorithm>
#include <cmath>

#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/Thread.h"
#include "media/AudioSession.h"

ns::Ref<ZeltoMediaLowEQAudioPlayer> ZeltoMediaLowEQAudioPlayer::create(const ns::Ref<ns::URL>& url) {
    auto p = ns::make<ZeltoMediaLowEQAudioPlayer>();
    p->setURL(url);
    // setURL returns nothing, so success is read from what it left behind: a graph and one of the
    // readers.
    if (!p->graph_ || (!p->fileReader_ && !p->assetReader_)) return nullptr;
    return p;
}

ZeltoMediaLowEQAudioPlayer::ZeltoMediaLowEQAudioPlayer() {
    sessionSampleRate_ = av::AudioSession::sharedInstance()->preferredHardwareSampleRate();
    setupStereoFormat();
    setupMonoStreamFormat();
}

ZeltoMediaLowEQAudioPlayer::~ZeltoMediaLowEQAudioPlayer() {
    if (isRunning_) {
        // Clearing the flags first makes a render call that arrives during the stop return without
        // touching the readers.
        isRunning_ = false;
        isPaused_flag_ = false;
        if (graph_) graph_->stop();
    }
    // The graph's callback holds a raw this and pulls from the readers, so it goes before they do.
    disposeAUGraph();
    delegate_ = nullptr;
    fileReader_ = nullptr;
    assetReader_ = nullptr;
}

void ZeltoMediaLowEQAudioPlayer::setupStereoFormat() { stereoFormat_ = av::AudioStreamBasicDescription::canonical(2, 44100); }
void ZeltoMediaLowEQAudioPlayer::setupMonoStreamFormat() { monoFormat_ = av::AudioStreamBasicDescription::canonical(1, 44100); }

const MDAudioBufferRing* ZeltoMediaLowEQAudioPlayer::ring() const {
    if (isAsset_) return assetReader_ ? &assetReader_->ring() : nullptr;
    return fileReader_ ? &fileReader_->ring() : nullptr;
}

// --- the graph ---

void ZeltoMediaLowEQAudioPlayer::disposeAUGraph() {
    if (graph_) graph_->uninitialize();
    graph_ = nullptr;
    // A count of 0 makes setEqualizerPresetAtIndex refuse every index until a graph exists again.
    // activePreset_ is kept for the next graph.
    presetCount_ = 0;
    presets_.clear();
}

av::OSStatus ZeltoMediaLowEQAudioPlayer::initAUGraphWithFormat(const av::AudioStreamBasicDescription& format) {
    // Saved before anything can fail, so play can rebuild with the same format.
    graphFormat_ = format;
    graph_ = av::AudioGraph::create();
    auto& mixer = graph_->mixer();
    auto& eq = graph_->equalizer();
    av::OSStatus s = mixer.setInputElementCount(1);
    // From here each step runs only if the ones before it succeeded; the first error skips the
    // rest, drops the graph and is returned.
    if (s == av::noErr) s = mixer.setMaximumFramesPerSlice(4096);
    if (s == av::noErr) s = eq.setMaximumFramesPerSlice(4096);
    if (s == av::noErr) s = mixer.setRenderCallback(0, {&ZeltoMediaLowEQAudioPlayer::renderCallback, this});
    if (s == av::noErr) s = mixer.setInputStreamFormat(0, format);
    if (s == av::noErr) s = eq.setStreamFormat(format);
    if (s == av::noErr) presets_ = eq.factoryPresets();
    if (s == av::noErr) s = mixer.setOutputStreamFormat(format);
    if (s == av::noErr) s = graph_->initialize();
    if (s == av::noErr) s = mixer.setInputVolume(0, 1.0f);
    if (s != av::noErr) {
        disposeAUGraph();
        return s;
    }
    presetCount_ = unsigned(presets_.size());
    // A rebuilt graph keeps the preset in force.
    if (activePreset_ < presetCount_) eq.setPresentPreset(presets_[activePreset_]);
    // Replaces the 1.0 set above with the user's volume or mute, which outlive the graph.
    applyVolume();
    return av::noErr;
}

// --- the source ---

void ZeltoMediaLowEQAudioPlayer::setURL(const ns::Ref<ns::URL>& url) {
    ns::assertMainThread();
    // Stops without telling the delegate, since a change of source is not an end of playback. If
    // the graph will not stop, the old source stays, as the render thread may still be reading it.
    if (!boolStop(false)) return;
    if (!url) return;
    isAsset_ = !url->isFileURL();
    if (isAsset_) {
        if (!assetReader_) assetReader_ = ns::make<MDAudioAssetDataManager>();
        if (assetReader_->setAssetURL(url)) {
            disposeAUGraph();
            // Library items play at the 44100 Hz of the prepared formats, mono or stereo by
            // channel count.
            auto format = assetReader_->channelCount() == 1 ? monoFormat_ : stereoFormat_;
            currentSampleRate_ = format.mSampleRate;
            initAUGraphWithFormat(format);
        } else {
            assetReader_ = nullptr;
        }
        return;
    }
    if (!fileReader_) fileReader_ = ns::make<MDAudioFileDataManager>();
    if (fileReader_->setURL(url)) {
        const auto* fileFormat = fileReader_->format();
        auto format = fileFormat->mChannelsPerFrame == 1 ? monoFormat_ : stereoFormat_;
        // Files keep their own rate: a stereo file at 48000 Hz gives a stereo format and graph at
        // 48000.
        format.mSampleRate = fileFormat->mSampleRate;
        // The reader must accept the format before the old graph is dropped.
        if (fileReader_->setFormat(&format)) {
            currentSampleRate_ = format.mSampleRate;
            disposeAUGraph();
            initAUGraphWithFormat(format);
            return;
        }
    }
    fileReader_ = nullptr;
}

double ZeltoMediaLowEQAudioPlayer::duration() {
    // A length that is not a number also gives 0, because std::max keeps its first argument when
    // the comparison fails.
    if (isAsset_ && assetReader_) return std::max(0.0, assetReader_->length().seconds());
    if (!isAsset_ && fileReader_) {
        double d = fileReader_->lengthOfFile().seconds();
        return std::isfinite(d) ? d : 0;
    }
    return 0;
}

double ZeltoMediaLowEQAudioPlayer::currentTime() {
    if (isAsset_ && assetReader_) return assetReader_->currentTime().seconds();
    if (!isAsset_ && fileReader_) return fileReader_->currentTime().seconds();
    return 0;
}

void ZeltoMediaLowEQAudioPlayer::seek(double t) {
    // Moves of under a second are ignored and others land on whole seconds: from 10.4, a seek to
    // 11.2 does nothing and one to 12.9 goes to 12. Negative times become 0.
    if (std::fabs(t - currentTime()) < 1.0) return;
    auto time = av::Time::make(std::int64_t(std::trunc(std::max(0.0, t))), 1);
    if (isAsset_ && assetReader_) assetReader_->seekToTime(time);
    else if (fileReader_) fileReader_->seekToTime(time);
}

bool ZeltoMediaLowEQAudioPlayer::getAudioBufferList(av::AudioBufferList* list) {
    if (isAsset_) return assetReader_ && assetReader_->getAudioBufferList(list);
    return fileReader_ && fileReader_->getAudioBufferList(list);
}

// --- render ---

av::OSStatus ZeltoMediaLowEQAudioPlayer::renderCallback(void* refCon, std::uint32_t, std::uint32_t frames,
                                                         av::AudioBufferList* io) {
    auto* self = static_cast<ZeltoMediaLowEQAudioPlayer*>(refCon);
    // Runs on the render thread, so it only reads atomics here; a paused or stopped player asks
    // nothing of its reader.
    if (self->isPaused_flag_.load(std::memory_order_relaxed) || !self->isRunning_.load(std::memory_order_relaxed)) return -1;
    if (!io || io->mNumberBuffers == 0 || !io->mBuffers[0].mData) return 1;
    // The graph's own list carries the buffers: no copy of the list is needed here.
    std::uint32_t count = io->mNumberBuffers >= 2 && !io->mBuffers[1].mData ? 1 : io->mNumberBuffers;
    // A second buffer without memory reduces the request to one. The pointers are the graph's, so
    // samples written through this list land in its buffers.
    av::AudioBufferList list;
    list.mNumberBuffers = std::min(count, av::AudioBufferList::kMaxBuffers);
    for (std::uint32_t b = 0; b < list.mNumberBuffers; ++b) {
        list.mBuffers[b].mNumberChannels = 1;
        // One 4-byte sample per frame in each single-channel buffer: 512 frames take 2048 bytes.
        list.mBuffers[b].mDataByteSize = 4 * frames;
        list.mBuffers[b].mData = io->mBuffers[b].mData;
    }
    // A false answer means the reader has nothing to give; stopping is left to the main thread and
    // this call still succeeds.
    if (!self->getAudioBufferList(&list)) self->stopWithNotificationFromRender();
    return av::noErr;
}

void ZeltoMediaLowEQAudioPlayer::stopWithNotificationFromRender() {
    // Later render calls before the stop has run ask nothing more.
    if (stopPosted_.exchange(true)) return;
    ns::Weak<ZeltoMediaLowEQAudioPlayer> weak = self<ZeltoMediaLowEQAudioPlayer>();
    // boolStop must run on the main thread. The weak reference lets a player destroyed in the
    // meantime go quietly, and one already stopped returns early without a second report.
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto p = weak.lock()) p->boolStop(true);
    });
}

// --- transport ---

bool ZeltoMediaLowEQAudioPlayer::play() {
    ns::assertMainThread();
    if (isRunning_ && !isPaused_flag_) return true;
    // A start from stopped goes back to the beginning; a resume does not, because isRunning_ stays
    // true during a pause.
    if (!isRunning_) seek(0.0);
    if (!graph_) return false;
    if (!graph_->isRunning()) {
        auto session = av::AudioSession::sharedInstance();
        // Remembers the session's rate so stopGraph can put it back after playing at the source's
        // rate.
        sessionSampleRate_ = session->preferredHardwareSampleRate();
        if (sessionSampleRate_ != currentSampleRate_) session->setPreferredHardwareSampleRate(currentSampleRate_);
        stopPosted_ = false;
        // True only when resuming from a pause, so a failed start returns to paused in that case
        // and to stopped otherwise.
        bool wasRunning = isRunning_;
        isRunning_ = true; // the render side fills only while started
        isPaused_flag_ = false;
        if (graph_->start() != av::noErr) {
            // A graph that will not start is rebuilt once in the same format and tried again
            // before giving up.
            auto format = graphFormat_;
            disposeAUGraph();
            if (initAUGraphWithFormat(format) != av::noErr || graph_->start() != av::noErr) {
                isRunning_ = wasRunning;
                isPaused_flag_ = wasRunning;
                return false;
            }
        }
    }
    isPaused_flag_ = false;
    isRunning_ = true;
    return true;
}

bool ZeltoMediaLowEQAudioPlayer::stopGraph() {
    ns::assertMainThread();
    // Nothing to stop counts as success, which is how stopping a paused player works.
    if (!graph_ || !graph_->isRunning()) return true;
    bool ok = graph_->stop() == av::noErr;
    auto session = av::AudioSession::sharedInstance();
    if (session->preferredHardwareSampleRate() != sessionSampleRate_) session->setPreferredHardwareSampleRate(sessionSampleRate_);
    return ok;
}

bool ZeltoMediaLowEQAudioPlayer::boolPause() {
    ns::assertMainThread();
    if (!isRunning_) return false;
    if (isPaused_flag_) return true;
    bool ok = stopGraph();
    // The paused state is entered only if the graph did stop, while the delegate is called either
    // way.
    if (ok) isPaused_flag_ = true;
    if (delegate_) delegate_->playerDidPause(*this);
    return ok;
}

bool ZeltoMediaLowEQAudioPlayer::boolStop(bool notify) {
    ns::assertMainThread();
    if (!isRunning_) return true;
    // Cleared before the graph stops, so render calls bail out meanwhile and a repeated stop
    // returns above without notifying again. The position is left alone; the next play rewinds it.
    isRunning_ = false;
    isPaused_flag_ = false;
    bool ok = stopGraph();
    if (notify && delegate_) delegate_->player(*this, ok);
    return ok;
}

bool ZeltoMediaLowEQAudioPlayer::isPlaying() {
    ns::assertMainThread();
    return isRunning_ && !isPaused_flag_;
}

// --- presets and volume ---

bool ZeltoMediaLowEQAudioPlayer::responds(ZeltoMediaLowPlayerOptional op) const {
    using O = ZeltoMediaLowPlayerOptional;
    // These are the optional methods this class overrides; the list has to follow the overrides.
    switch (op) {
    case O::equalizerPresets:
    case O::currentEqualizerPreset:
    case O::setCurrentEqualizerPresetAtIndex:
    case O::volume:
    case O::setVolume:
    case O::mute:
    case O::setMute: return true;
    default: return false;
    }
}

std::vector<std::string> ZeltoMediaLowEQAudioPlayer::equalizerNamesPresetsArray() const {
    std::vector<std::string> names;
    for (const auto& p : presets_) names.push_back(p.presetName);
    return names;
}

bool ZeltoMediaLowEQAudioPlayer::setEqualizerPresetAtIndex(unsigned index) {
    ns::assertMainThread();
    if (index >= presetCount_ || !graph_) return false;
    // The index is recorded only once the equaliser takes the preset, so activePreset_ names one
    // that was applied.
    if (graph_->equalizer().setPresentPreset(presets_[index]) != av::noErr) return false;
    activePreset_ = index;
    return true;
}

void ZeltoMediaLowEQAudioPlayer::setVolume(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    // Compared after clamping: with the volume at 1.0, a request for 1.5 changes nothing.
    if (v == volume_) return;
    volume_ = v;
    applyVolume();
}

void ZeltoMediaLowEQAudioPlayer::setMute(bool on) {
    if (on == mute_) return;
    mute_ = on;
    applyVolume();
}

void ZeltoMediaLowEQAudioPlayer::applyVolume() {
    // Muting sends 0 but leaves volume_ alone, so a volume of 0.4 comes back on unmuting. Without
    // a graph the values simply wait for the next one.
    if (graph_) graph_->mixer().setInputVolume(0, mute_ ? 0.0f : volume_);
}

void ZeltoMediaLowEQAudioPlayer::setOutputVolume(float value) {
    // Out-of-range values are ignored, not clamped. This is the mixer's output level, separate
    // from volume_ and not stored, so a rebuilt graph does not get it again.
    if (graph_ && value >= 0 && value <= 1) graph_->mixer().setOutputVolume(value);
}
