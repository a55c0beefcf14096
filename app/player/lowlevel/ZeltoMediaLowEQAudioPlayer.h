#pragma once
// Plays audio files and songs of the device's music library through the audio
// graph: a reader decodes ahead into its ring, the mixer's input bus pulls from
// it on the render thread, the equaliser applies the preset in force. The end of
// the data is handed to the main thread, where the player stops and reports it once.
#include <atomic>

#include "media/AudioGraph.h"
#include "player/lowlevel/MDAudioAssetDataManager.h"
#include "player/lowlevel/MDAudioFileDataManager.h"
#include "player/lowlevel/ZeltoMediaLowPlayer.h"

class ZeltoMediaLowEQAudioPlayer : public ZeltoMediaLowPlayer {
public:
    // initWithURL: null when the source or the graph cannot be set up.
    static ns::Ref<ZeltoMediaLowEQAudioPlayer> create(const ns::Ref<ns::URL>& url);
    ZeltoMediaLowEQAudioPlayer(); // init
    ~ZeltoMediaLowEQAudioPlayer() override;

    ns::Ref<ns::Object> lowLevelPlayer() override { return nullptr; }
    void setDelegate(ZeltoMediaLowPlayerDelegate* d) override { delegate_ = d; }
    ZeltoMediaLowPlayerDelegate* delegate() const { return delegate_; }
    bool play() override;
    void stop() override { boolStop(false); }
    void pause() override { boolPause(); }
    double duration() override;
    double currentTime() override;
    void detachView() override {}
    void setVideoView(const ns::Ref<ui::View>&) override {}
    void seek(double seconds) override;
    void setVideoIsCropped(bool) override {}
    bool isPlaying() override;
    bool cropAndFitIsSupported() override { return false; }
    void setURL(const ns::Ref<ns::URL>& url) override;
    bool supportAirPlay() override { return true; }
    void setVideoMode(bool) override {}

    bool responds(ZeltoMediaLowPlayerOptional op) const override;
    std::vector<std::string> equalizerPresets() override { return equalizerNamesPresetsArray(); }
    unsigned currentEqualizerPreset() override { return activeEqualizerPresetIndex(); }
    void setCurrentEqualizerPresetAtIndex(unsigned index) override { setEqualizerPresetAtIndex(index); }
    float volume() override { return volume_; }
    void setVolume(float v) override;
    bool mute() override { return mute_; }
    void setMute(bool on) override;

    bool setEqualizerPresetAtIndex(unsigned index);
    unsigned numberEqualizerPresets() const { return presetCount_; }
    std::vector<std::string> equalizerNamesPresetsArray() const;
    unsigned activeEqualizerPresetIndex() const { return activePreset_; }
    bool stopGraph();
    bool isPaused_() const { return isPaused_flag_; }
    bool boolPause();
    bool boolStop(bool notify);
    void setOutputVolume(float value);
    void applyVolume();
    void disposeAUGraph();
    av::OSStatus initAUGraphWithFormat(const av::AudioStreamBasicDescription& format);
    bool getAudioBufferList(av::AudioBufferList* list);

    // Render thread.
    static av::OSStatus renderCallback(void* refCon, std::uint32_t bus, std::uint32_t frames, av::AudioBufferList* io);

    bool hasGraph() const { return graph_ != nullptr; }
    const av::AudioStreamBasicDescription& currentGraphFormat() const { return graphFormat_; }
    double currentSampleRate() const { return currentSampleRate_; }
    const ns::Ref<MDAudioFileDataManager>& fileReader() const { return fileReader_; }
    const ns::Ref<MDAudioAssetDataManager>& assetReader() const { return assetReader_; }
    const MDAudioBufferRing* ring() const;
    av::AudioGraph* graph() const { return graph_.get(); }

private:
    void setupStereoFormat();
    void setupMonoStreamFormat();
    void stopWithNotificationFromRender();

    ns::Ref<av::AudioGraph> graph_;
    std::vector<av::AUPreset> presets_;
    unsigned presetCount_ = 0;
    unsigned activePreset_ = 0;
    av::AudioStreamBasicDescription stereoFormat_, monoFormat_, graphFormat_;
    ns::Ref<MDAudioFileDataManager> fileReader_;
    ns::Ref<MDAudioAssetDataManager> assetReader_;
    bool isAsset_ = false;
    ZeltoMediaLowPlayerDelegate* delegate_ = nullptr;
    double currentSampleRate_ = 44100;
    double sessionSampleRate_ = 0;
    float volume_ = 1.0f;
    bool mute_ = false;
    std::atomic<bool> isRunning_{false};
    std::atomic<bool> isPaused_flag_{false};
    // One stop request from the render side per start.
    std::atomic<bool> stopPosted_{false};
};
