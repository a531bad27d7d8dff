// The software mixer shared by every output: the voices of one device, its
// listener and output format, and the render loop that turns them into PCM.
//
// Threads: the engine's threads change voices and the listener under the
// device lock. Render runs on one render thread at a time (SDL's audio
// thread, the silent or wave output's thread, or a test calling the
// render-on-demand driver); it takes the device lock only to copy parameters
// in and positions out, never while mixing, and never touches the engine lock.
// A pass allocates and frees nothing: what it may need (spatial renderers,
// the room's reverb at the output rate, room for every voice's job) is made
// on the engine's threads and handed over under the device lock, and what it
// gives up goes back the same way, to be freed by the next engine call that
// hands something over. Engine code never allocates or frees while it holds
// the device lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device_records/device_types.h"
#include "hrtf/hrtf_data.h"
#include "mixer/crossfaded_reverb.h"
#include "mixer/ear_bus.h"
#include "mixer/eax_properties.h"
#include "mixer/listener_reverb.h"
#include "mixer/output_limiter.h"
#include "mixer/spatial_renderer_stock.h"
#include "mixer/voice.h"

namespace tavrik::platform {

struct ListenerState {
  DS3DLISTENER applied = DefaultListener();  // what the mixer renders
  DS3DLISTENER pending = DefaultListener();  // what was last set
  bool hasDeferred = false;
  uint32_t version = 1;  // bumped on every change of applied
};

class Mixer {
 public:
  // Frames mixed per pass; parameters are copied in once per pass.
  static constexpr uint32_t kPassFrames = 512;
  // Highest resampling ratio (source frames per output frame): a 100 kHz
  // buffer raised by Doppler, heard through a 100 Hz output.
  static constexpr uint32_t kMaxStep = 4096;
  // Source frames converted at a time; a fast voice is mixed in several runs.
  static constexpr uint32_t kGatherFrames = 2048;

  Mixer();

  std::mutex& DeviceLock() { return deviceLock_; }

  void AddVoice(const std::shared_ptr<Voice>& voice);
  // Waits for a pass in flight that may be mixing the voice (at most the
  // rest of one pass); the caller's reference is then the voice's last.
  void RemoveVoice(const Voice* voice);

  // Engine threads, without the device lock: makes sure the render thread has
  // a renderer for every voice that may be heard through one (an HRTF voice,
  // a voice with a ZoomFX box) and one more for each one's ringing tail.
  // Voices created through AddVoice and format changes are seen to here;
  // call it after giving a voice a box.
  void StockSpatialRenderers();
  // Engine threads, without the device lock, before the room is first
  // engaged: from then on the room's reverb is made at each output rate
  // before the render thread needs it.
  void PrepareRoom();

  // Under DeviceLock(), held by lock: returns once the pass in flight, if
  // any, has written back, so a voice stopped before this call is no longer
  // read. The render thread never waits for the engine, so this waits at
  // most for the rest of one pass.
  void WaitForPassInFlightLocked(std::unique_lock<std::mutex>& lock);

  // Under DeviceLock().
  ListenerState& Listener() { return listener_; }
  // Under DeviceLock().
  EaxRoomControl& EaxRoom() { return eaxRoom_; }
  // Applies every deferred listener and voice setting. Under DeviceLock().
  void CommitDeferredSettingsLocked();

  // The output format; the caller stops real-time output around a change.
  void SetOutputFormat(const WAVEFORMATEX& format);
  WAVEFORMATEX OutputFormat();
  void SetMasterVolume(int32_t hundredthsDb);
  int32_t MasterVolume();
  void SetSpeakerConfig(uint32_t config);
  uint32_t SpeakerConfig();

  // The head responses at the output rate, loaded on the first call (and
  // again by SetOutputFormat at a new rate); null when the data is missing.
  // Engine threads only: loading takes a while.
  std::shared_ptr<const HrtfDataSet> LoadHrtf();

  // Renders frameCount frames in the output format into out
  // (frameCount × nBlockAlign bytes).
  void Render(void* out, uint32_t frameCount);

  // Tests only: runs on the render thread in every pass, after the voices
  // are mixed and before their positions and states are written back, so a
  // test can issue engine commands while a pass is in flight. The hook must
  // not Lock a stopped buffer (Lock waits for the pass).
  void SetPassHookForTesting(std::function<void()> hook);

 private:
  struct Job {
    Voice* voice = nullptr;  // in voices_ until the pass has written back
    uint64_t positionFixed = 0;
    uint32_t commandGeneration = 0;
    uint32_t cursorGeneration = 0;
    bool looping = false;
    bool restarted = false;
    bool paramsChanged = false;
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequencyHz = 0;
    uint32_t paramVersion = 0;
    DS3DBUFFER buffer3D{};
    EaxBuffer3 eax{};
    ZoomFxBox zoomFx{};
    bool ended = false;
  };
  struct OutputSettings {
    WAVEFORMATEX format;
    int32_t masterVolume;
    uint32_t speakerConfig;
  };

  void RenderPass(uint32_t frameCount, const OutputSettings& settings);
  void UpdateVoiceTargets(Job& job, uint32_t outputRateHz);
  void PrefetchSource(const Job& job, uint32_t frameCount);
  void MixVoice(Job& job, uint32_t frameCount);
  void RingOutTails(uint32_t frameCount);
  // mix is where the pass's frame passFrame goes, with mixChannels per
  // frame: the device's stereo mix, or a spatial voice's mono input.
  void MixRun(Voice& voice, bool looping, uint64_t position, uint32_t frameCount, uint32_t passFrame,
              uint32_t mixChannels, float* mix);
  // The same for a voice on the EAX paths: its direct path into mix and
  // lowMix_, its room send into sendBus_.
  void MixEaxRun(Voice& voice, bool looping, uint64_t position, uint32_t frameCount, uint32_t passFrame,
                 uint32_t mixChannels, float* mix);
  // The 3D placement of a voice through its spatial renderer; false when the
  // pan places it.
  bool RetargetSpatial(Job& job, const DS3DLISTENER& listener, uint32_t outputRateHz, float* gain, double* pitch);
  void Convert(const OutputSettings& settings, uint32_t frameCount, uint8_t* out);
  // Under the device lock, on the render thread: takes what the engine handed
  // over for a pass at rateHz, and hands back what it replaces.
  void AdoptHandoversLocked(uint32_t rateHz, bool* kindChanged, bool* roomAdopted);
  // Engine threads, holding stockMutex_: publishes format and data set
  // (under the device lock) together with the renderers and reverb they need.
  void PublishLocked(const WAVEFORMATEX& format, std::shared_ptr<const HrtfDataSet> hrtf);
  // Under the device lock: voices that may be heard through a spatial renderer.
  uint32_t CountSpatialVoicesLocked(bool hasHrtf) const;

  // The room's reverb made on an engine thread with its memory for a rate, silent.
  struct PreparedRoom {
    std::unique_ptr<CrossfadedReverb> reverb;
    uint32_t rateHz = 0;
  };

  std::mutex deviceLock_;
  std::vector<std::shared_ptr<Voice>> voices_;  // device lock
  ListenerState listener_;                      // device lock
  EaxRoomControl eaxRoom_;                      // device lock
  OutputSettings settings_;                     // device lock
  std::shared_ptr<const HrtfDataSet> hrtf_;     // device lock
  std::mutex hrtfLoadMutex_;                    // one loader at a time, outside the device lock
  // Engine threads making things for the render thread, one at a time; taken
  // before the device lock, never by the render thread.
  std::mutex stockMutex_;
  std::shared_ptr<SpatialRenderScratch> stockScratch_;  // stockMutex_: the renderers' of the last kind
  // What was handed to the render thread and what it handed back. Device lock.
  std::unique_ptr<SpatialRendererStock> pendingStock_, returnedStock_;
  std::unique_ptr<PreparedRoom> pendingRoom_, returnedRoom_;
  std::vector<Job> pendingJobs_, returnedJobs_;
  // The kind of renderer stock last published and how many of its renderers
  // are alive; whether the room was ever prepared. Device lock.
  uint64_t stockKind_ = 0;
  uint32_t stockRateHz_ = 0;
  std::shared_ptr<const HrtfDataSet> stockHrtf_;
  uint32_t stockLive_ = 0;
  bool roomWanted_ = false;
  uint32_t roomPreparedRateHz_ = 0;
  // From a pass's snapshot to its write-back the render thread may read the
  // data of every voice it took.
  bool passInFlight_ = false;                   // device lock
  uint32_t passesWrittenBack_ = 0;              // device lock
  uint32_t passWaiters_ = 0;                    // device lock
  std::condition_variable passWrittenBack_;     // with the device lock

  // Render thread only.
  std::mutex renderMutex_;
  std::vector<Job> jobs_;
  DS3DLISTENER renderListener_ = DefaultListener();
  uint32_t renderListenerVersion_ = 0;
  std::unique_ptr<SpatialRendererStock> stock_;  // its renderers and ringing tails
  const HrtfDataSet* renderHrtf_ = nullptr;      // the stock's
  uint32_t renderRateHz_ = 0;  // the output rate the voices' steps and filters were worked out for
  uint32_t rampFrames_ = 1;
  std::vector<float> mix_;
  OutputLimiter limiter_{kPassFrames};
  std::vector<float> gathered_;
  std::vector<float> signal_;
  std::function<void()> passHook_;
  // The room, render side.
  EaxListener3 renderRoom_{};
  uint32_t renderRoomVersion_ = 0;
  bool renderRoomEngaged_ = false;
  uint32_t roomRateHz_ = 0;
  bool reverbOutOfDate_ = false;  // the room changed since the reverb was configured
  Biquad voiceSplit_;  // every voice's shelves at the room's HFReference
  BiquadState splitLeft_, splitRight_, splitSend_;
  std::unique_ptr<PreparedRoom> room_;  // the reverb in use, made for room_->rateHz
  std::vector<float> lowMix_;    // the voices' direct paths below their shelves (stereo)
  std::vector<float> sendBus_;   // the voices' room sends: full side, low side
  std::vector<float> roomSend_;  // what reaches the room
  std::vector<float> eaxMono_;
};

}  // namespace tavrik::platform
