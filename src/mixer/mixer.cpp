#include "mixer/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>  // the denormal mode
#endif

#include "dsp/vector_kernels.h"
#include "mixer/eax_environments.h"
#include "mixer/spatial_voice.h"
#include "mixer/spatializer.h"
#include "mixer/voice_eax_path.h"
#include "mixer/voice_renderer.h"

namespace tavrik::platform {
namespace {

// Renderers kept beyond two per spatial voice (one heard, one ringing out).
constexpr uint32_t kSpareRenderers = 2;

}  // namespace

DS3DBUFFER Default3DBuffer() {
  DS3DBUFFER b{};
  b.dwSize = sizeof(DS3DBUFFER);
  b.dwInsideConeAngle = 360;
  b.dwOutsideConeAngle = 360;
  b.vConeOrientation = {0.0f, 0.0f, 1.0f};
  b.lConeOutsideVolume = 0;
  b.flMinDistance = 1.0f;
  b.flMaxDistance = 1e9f;
  b.dwMode = DS3DMODE_NORMAL;
  return b;
}

DS3DLISTENER DefaultListener() {
  DS3DLISTENER l{};
  l.dwSize = sizeof(DS3DLISTENER);
  l.vOrientFront = {0.0f, 0.0f, 1.0f};
  l.vOrientTop = {0.0f, 1.0f, 0.0f};
  l.flDistanceFactor = 1.0f;
  l.flRolloffFactor = 1.0f;
  l.flDopplerFactor = 1.0f;
  return l;
}

Mixer::Mixer() {
  settings_.format = MakePcmFormat(44100, 16, 2);
  settings_.masterVolume = 0;
  settings_.speakerConfig = DSSPEAKER_STEREO;
  mix_.resize(2 * kPassFrames);
  signal_.resize(2 * kPassFrames);
  gathered_.resize(2 * kGatherFrames);
  roomSend_.resize(kPassFrames);
  lowMix_.resize(2 * kPassFrames);
  sendBus_.resize(2 * kPassFrames);
  eaxMono_.resize(kPassFrames);
  stock_ = SpatialRendererStock::Make(0, 0, nullptr, kPassFrames, nullptr, 0, 0);
}

void Mixer::AddVoice(const std::shared_ptr<Voice>& voice) {
  {
    std::lock_guard stocking(stockMutex_);
    size_t capacity = 0;
    {
      std::lock_guard lock(deviceLock_);
      if (voices_.size() == voices_.capacity()) capacity = std::max<size_t>(16, 2 * voices_.capacity());
    }
    // More room, made here: the render thread takes the jobs' room with its
    // next pass. The old storage is freed here too, after the device lock.
    std::vector<std::shared_ptr<Voice>> grownVoices;
    std::vector<Job> grownJobs;
    std::vector<Job> returnedJobs;
    grownVoices.reserve(capacity);
    grownJobs.reserve(capacity);
    std::lock_guard lock(deviceLock_);
    if (capacity > 0) {
      for (std::shared_ptr<Voice>& v : voices_) grownVoices.push_back(std::move(v));
      voices_.swap(grownVoices);
      pendingJobs_.swap(grownJobs);
      returnedJobs_.swap(returnedJobs);
    }
    voices_.push_back(voice);
  }
  StockSpatialRenderers();
}

void Mixer::RemoveVoice(const Voice* voice) {
  std::shared_ptr<Voice> removed;
  std::unique_lock lock(deviceLock_);
  // A pass in flight may be mixing the voice; the passes after this one do
  // not see it.
  while (passInFlight_) WaitForPassInFlightLocked(lock);
  const auto it = std::find_if(voices_.begin(), voices_.end(),
                               [voice](const std::shared_ptr<Voice>& v) { return v.get() == voice; });
  if (it == voices_.end()) return;
  removed = std::move(*it);
  voices_.erase(it);
  // Its renderer goes with it.
  if (removed->mix.spatial && removed->mix.spatialKind == stockKind_ && stockLive_ > 0) --stockLive_;
  lock.unlock();
}

uint32_t Mixer::CountSpatialVoicesLocked(bool hasHrtf) const {
  uint32_t count = 0;
  for (const std::shared_ptr<Voice>& voice : voices_) {
    if (voice->is3D && ((voice->hrtf && hasHrtf) || !IsPointBox(voice->control.zoomFx))) ++count;
  }
  return count;
}

void Mixer::StockSpatialRenderers() {
  std::lock_guard stocking(stockMutex_);
  WAVEFORMATEX format;
  std::shared_ptr<const HrtfDataSet> hrtf;
  {
    std::lock_guard lock(deviceLock_);
    format = settings_.format;
    hrtf = hrtf_;
  }
  PublishLocked(format, std::move(hrtf));
}

void Mixer::PrepareRoom() {
  std::lock_guard stocking(stockMutex_);
  WAVEFORMATEX format;
  std::shared_ptr<const HrtfDataSet> hrtf;
  {
    std::lock_guard lock(deviceLock_);
    roomWanted_ = true;
    if (roomPreparedRateHz_ == settings_.format.nSamplesPerSec) return;
    format = settings_.format;
    hrtf = hrtf_;
  }
  PublishLocked(format, std::move(hrtf));
}

void Mixer::PublishLocked(const WAVEFORMATEX& format, std::shared_ptr<const HrtfDataSet> hrtf) {
  const uint32_t rateHz = format.nSamplesPerSec;
  uint32_t target;
  uint32_t live;
  bool newKind;
  bool wantRoom;
  {
    std::lock_guard lock(deviceLock_);
    const uint32_t spatialVoices = CountSpatialVoicesLocked(hrtf != nullptr);
    target = spatialVoices > 0 ? 2 * spatialVoices + kSpareRenderers : 0;
    newKind = rateHz != stockRateHz_ || hrtf != stockHrtf_;
    live = newKind ? 0 : stockLive_;
    wantRoom = roomWanted_ && roomPreparedRateHz_ != rateHz;
  }
  // Made outside the device lock.
  std::unique_ptr<SpatialRendererStock> stock;
  const uint32_t freshCount = target - std::min(live, target);
  if (newKind || freshCount > 0) {
    if (newKind || !stockScratch_) {
      // Older renderers keep theirs until they are freed.
      stockScratch_ = std::make_shared<SpatialRenderScratch>();
      stockScratch_->Reserve(kPassFrames, hrtf.get());
    }
    stock = SpatialRendererStock::Make(newKind ? stockKind_ + 1 : stockKind_, rateHz, hrtf, kPassFrames,
                                       stockScratch_, freshCount, std::max(target, live));
  }
  std::unique_ptr<PreparedRoom> room;
  if (wantRoom) {
    // Its memory at the rate, silent: the render thread configures the room.
    room = std::make_unique<PreparedRoom>();
    room->reverb = std::make_unique<CrossfadedReverb>(kPassFrames);
    EaxListener3 silent = EaxEnvironment(0);
    silent.room = -10000;
    room->reverb->Configure(silent, rateHz, 0);
    room->rateHz = rateHz;
  }
  // What the render thread handed back and what it never took: freed after
  // the device lock.
  std::unique_ptr<SpatialRendererStock> returnedStock;
  std::unique_ptr<SpatialRendererStock> untakenStock;
  std::unique_ptr<PreparedRoom> returnedRoom;
  std::unique_ptr<PreparedRoom> untakenRoom;
  std::shared_ptr<const HrtfDataSet> previousHrtf = hrtf;
  std::shared_ptr<const HrtfDataSet> previousStockHrtf = hrtf;
  std::lock_guard lock(deviceLock_);
  returnedStock = std::move(returnedStock_);
  returnedRoom = std::move(returnedRoom_);
  if (stock) {
    untakenStock = std::move(pendingStock_);
    // Renderers handed over before and not taken yet join the new ones.
    if (untakenStock && !newKind) stock->TakeOver(*untakenStock);
    pendingStock_ = std::move(stock);
    stockKind_ = pendingStock_->kind;
    stockRateHz_ = rateHz;
    stockHrtf_.swap(previousStockHrtf);
    stockLive_ = (newKind ? 0 : stockLive_) + freshCount;
  }
  if (room) {
    untakenRoom = std::move(pendingRoom_);
    pendingRoom_ = std::move(room);
    roomPreparedRateHz_ = rateHz;
  }
  settings_.format = format;
  hrtf_.swap(previousHrtf);
}

void Mixer::WaitForPassInFlightLocked(std::unique_lock<std::mutex>& lock) {
  if (!passInFlight_) return;
  const uint32_t pass = passesWrittenBack_;
  ++passWaiters_;
  passWrittenBack_.wait(lock, [this, pass] { return passesWrittenBack_ != pass; });
  --passWaiters_;
}

void Mixer::CommitDeferredSettingsLocked() {
  if (listener_.hasDeferred) {
    listener_.applied = listener_.pending;
    listener_.hasDeferred = false;
    ++listener_.version;
  }
  for (auto& voice : voices_) {
    VoiceControl& c = voice->control;
    if (!c.hasDeferred3D) continue;
    c.applied3D = c.pending3D;
    c.hasDeferred3D = false;
    ++c.paramVersion;
  }
}

void Mixer::SetOutputFormat(const WAVEFORMATEX& format) {
  std::lock_guard loading(hrtfLoadMutex_);
  std::shared_ptr<const HrtfDataSet> hrtf;
  {
    std::lock_guard lock(deviceLock_);
    hrtf = hrtf_;
  }
  // The responses, renderers and room at the new rate come in with it.
  if (hrtf && hrtf->RateHz() != format.nSamplesPerSec) hrtf = HrtfDataSet::ForRate(format.nSamplesPerSec);
  std::lock_guard stocking(stockMutex_);
  PublishLocked(format, std::move(hrtf));
}

std::shared_ptr<const HrtfDataSet> Mixer::LoadHrtf() {
  std::lock_guard loading(hrtfLoadMutex_);
  WAVEFORMATEX format;
  {
    std::lock_guard lock(deviceLock_);
    format = settings_.format;
    if (hrtf_ && hrtf_->RateHz() == format.nSamplesPerSec) return hrtf_;
  }
  std::shared_ptr<const HrtfDataSet> set = HrtfDataSet::ForRate(format.nSamplesPerSec);
  std::lock_guard stocking(stockMutex_);
  PublishLocked(format, set);
  return set;
}

WAVEFORMATEX Mixer::OutputFormat() {
  std::lock_guard lock(deviceLock_);
  return settings_.format;
}

void Mixer::SetMasterVolume(int32_t hundredthsDb) {
  std::lock_guard lock(deviceLock_);
  settings_.masterVolume = hundredthsDb;
}

int32_t Mixer::MasterVolume() {
  std::lock_guard lock(deviceLock_);
  return settings_.masterVolume;
}

void Mixer::SetSpeakerConfig(uint32_t config) {
  std::lock_guard lock(deviceLock_);
  settings_.speakerConfig = config;
}

uint32_t Mixer::SpeakerConfig() {
  std::lock_guard lock(deviceLock_);
  return settings_.speakerConfig;
}

void Mixer::Render(void* out, uint32_t frameCount) {
  std::lock_guard renderGuard(renderMutex_);
#if defined(__SSE__)
  // Denormals flush to zero while mixing: decaying filters and reverb
  // tails would otherwise crawl through them. The caller's mode comes back.
  const unsigned int callerCsr = _mm_getcsr();
  _mm_setcsr(callerCsr | 0x8040u);  // FTZ | DAZ
#endif
  uint8_t* dest = static_cast<uint8_t*>(out);
  while (frameCount > 0) {
    uint32_t passFrames = std::min(frameCount, kPassFrames);
    OutputSettings settings;
    {
      std::lock_guard lock(deviceLock_);
      settings = settings_;
    }
    RenderPass(passFrames, settings);
    Convert(settings, passFrames, dest);
    dest += static_cast<size_t>(passFrames) * settings.format.nBlockAlign;
    frameCount -= passFrames;
  }
#if defined(__SSE__)
  _mm_setcsr(callerCsr);
#endif
}

void Mixer::SetPassHookForTesting(std::function<void()> hook) {
  std::lock_guard renderGuard(renderMutex_);
  passHook_ = std::move(hook);
}

void Mixer::RenderPass(uint32_t frameCount, const OutputSettings& settings) {
  jobs_.clear();
  bool listenerChanged = false;
  bool roomChanged = false;
  bool roomAdopted = false;
  {
    // Short copy under the device lock: only what this pass needs.
    std::lock_guard lock(deviceLock_);
    passInFlight_ = true;
    if (listener_.version != renderListenerVersion_) {
      renderListener_ = listener_.applied;
      renderListenerVersion_ = listener_.version;
      listenerChanged = true;
    }
    if (eaxRoom_.version != renderRoomVersion_) {
      renderRoom_ = eaxRoom_.listener.values;
      renderRoomEngaged_ = eaxRoom_.engaged;
      renderRoomVersion_ = eaxRoom_.version;
      roomChanged = true;
    }
    bool kindChanged = false;
    AdoptHandoversLocked(settings.format.nSamplesPerSec, &kindChanged, &roomAdopted);
    if (kindChanged) listenerChanged = true;  // every 3D voice takes its new filters
    // A new output rate changes every voice's step, and a 3D voice's filters.
    const bool rateChanged = settings.format.nSamplesPerSec != renderRateHz_;
    // Tails at the old rate went back with their renderers, and what they
    // left in the ear bus with it.
    renderRateHz_ = settings.format.nSamplesPerSec;
    for (const auto& voice : voices_) {
      VoiceControl& c = voice->control;
      if (!c.playing) continue;
      Job job;
      job.voice = voice.get();
      job.positionFixed = c.positionFixed;
      job.commandGeneration = c.commandGeneration;
      job.cursorGeneration = c.cursorGeneration;
      job.looping = c.looping;
      job.restarted = c.restarted || !voice->mix.started;
      c.restarted = false;
      job.paramsChanged = job.restarted || rateChanged || c.paramVersion != voice->mix.paramVersion ||
                          ((listenerChanged || roomChanged) && voice->is3D);
      if (job.paramsChanged) {
        job.volume = c.volumeHundredthsDb;
        job.pan = c.pan;
        job.frequencyHz = c.frequencyHz;
        job.paramVersion = c.paramVersion;
        job.buffer3D = c.applied3D;
        job.eax = c.eax.values;
        job.zoomFx = c.zoomFx;
      }
      jobs_.push_back(std::move(job));
    }
  }

  // From here to the write-back the voices' sound data is read without the
  // device lock, and no read of it races an engine write: a playing buffer's
  // region is written into a copy that Unlock puts in place under the voice's
  // data mutex, which is held while the voice is mixed; a stopped buffer is
  // written in place, and Lock on it waits until this pass no longer reads it.
  std::fill(mix_.begin(), mix_.begin() + 2 * frameCount, 0.0f);
  rampFrames_ = std::max<uint32_t>(1, settings.format.nSamplesPerSec / 400);  // 2.5 ms
  // The reverb made for this rate; until it comes (never expected: it comes
  // with the rate) the room is not heard.
  const bool roomReady = renderRoomEngaged_ && room_ && room_->rateHz == settings.format.nSamplesPerSec;
  if (renderRoomEngaged_) {
    const uint32_t rateHz = settings.format.nSamplesPerSec;
    if (roomChanged || rateHz != roomRateHz_) {
      // Shared by the voices, whose shelf gains do not depend on the rate.
      voiceSplit_ = HighShelfSplit(renderRoom_.hfReference, static_cast<float>(rateHz));
      roomRateHz_ = rateHz;
      reverbOutOfDate_ = true;
    }
    if (roomReady && (reverbOutOfDate_ || roomAdopted)) {
      // A reverb new at this rate takes the room at once, as a new rate would.
      room_->reverb->Configure(renderRoom_, rateHz, roomAdopted ? 0 : rampFrames_);
      reverbOutOfDate_ = false;
    }
    std::fill(lowMix_.begin(), lowMix_.begin() + 2 * frameCount, 0.0f);
    std::fill(sendBus_.begin(), sendBus_.begin() + 2 * frameCount, 0.0f);
  }
  // Before the voices, so that a tail that starts in this pass is not heard twice.
  RingOutTails(frameCount);
  // The voices' sounds are rarely in cache: fetch each two voices ahead of
  // mixing it.
  constexpr size_t kPrefetchVoices = 2;
  for (size_t i = 0; i < std::min(kPrefetchVoices, jobs_.size()); ++i) PrefetchSource(jobs_[i], frameCount);
  for (size_t i = 0; i < jobs_.size(); ++i) {
    Job& job = jobs_[i];
    if (job.paramsChanged) UpdateVoiceTargets(job, settings.format.nSamplesPerSec);
    if (i + kPrefetchVoices < jobs_.size()) PrefetchSource(jobs_[i + kPrefetchVoices], frameCount);
    std::lock_guard dataGuard(job.voice->dataMutex);
    MixVoice(job, frameCount);
  }
  stock_->earBus->MixInto(mix_.data(), frameCount);
  if (renderRoomEngaged_) {
    // The low sides of every voice's shelves, through the one lowpass.
    for (uint32_t i = 0; i < frameCount; ++i) {
      mix_[2 * i] += RunBiquad(voiceSplit_, splitLeft_, lowMix_[2 * i]);
      mix_[2 * i + 1] += RunBiquad(voiceSplit_, splitRight_, lowMix_[2 * i + 1]);
      roomSend_[i] = sendBus_[2 * i] + RunBiquad(voiceSplit_, splitSend_, sendBus_[2 * i + 1]);
    }
    if (roomReady) room_->reverb->Process(roomSend_.data(), frameCount, mix_.data());
  }
  if (passHook_) passHook_();

  bool wakeWaiters;
  {
    std::lock_guard lock(deviceLock_);
    for (Job& job : jobs_) {
      VoiceControl& c = job.voice->control;
      // The engine moved the cursor or restarted the voice meanwhile: its
      // position wins over the one computed here.
      if (c.cursorGeneration == job.cursorGeneration) {
        c.positionFixed = job.positionFixed;
        c.cursorLagFrames = job.voice->mix.stepFixed != kPositionOne ? 1 : 0;
      }
      // A Play (say with looping), Stop or new position that came during the
      // pass decides whether the voice plays on, not the end seen here.
      if (job.ended && c.commandGeneration == job.commandGeneration) c.playing = false;
    }
    passInFlight_ = false;
    ++passesWrittenBack_;
    wakeWaiters = passWaiters_ > 0;
  }
  if (wakeWaiters) passWrittenBack_.notify_all();
  jobs_.clear();
}

void Mixer::AdoptHandoversLocked(uint32_t rateHz, bool* kindChanged, bool* roomAdopted) {
  // Room for every voice's job; the old room goes back.
  if (pendingJobs_.capacity() > jobs_.capacity()) {
    jobs_.swap(pendingJobs_);
    pendingJobs_.swap(returnedJobs_);
  }
  // Each handover waits until what the last one replaced has been taken back.
  if (pendingStock_ && pendingStock_->rateHz == rateHz && !returnedStock_) {
    std::unique_ptr<SpatialRendererStock> next = std::move(pendingStock_);
    if (next->kind == stock_->kind) {
      next->TakeOver(*stock_);
    } else {
      // Renderers for another rate or data set: every one of them goes back,
      // the voices' too, and the tails stop.
      for (const std::shared_ptr<Voice>& voice : voices_) {
        if (!voice->mix.spatial) continue;
        stock_->TakeBack(voice->mix.spatial);
        voice->mix.spatialActive = false;
      }
      *kindChanged = true;
    }
    returnedStock_ = std::move(stock_);
    stock_ = std::move(next);
    renderHrtf_ = stock_->hrtf.get();
  }
  if (pendingRoom_ && pendingRoom_->rateHz == rateHz && !returnedRoom_) {
    returnedRoom_ = std::move(room_);
    room_ = std::move(pendingRoom_);
    *roomAdopted = true;
  }
}

void Mixer::UpdateVoiceTargets(Job& job, uint32_t outputRateHz) {
  Voice& voice = *job.voice;
  float volume = GainFromHundredthsDb(job.volume);
  float left = volume;
  float right = volume;
  double pitch = 1.0;
  voice.mix.eaxActive = voice.is3D && renderRoomEngaged_;
  EaxVoiceTargets eax;
  if (voice.mix.eaxActive) {
    eax = ComputeEaxVoiceTargets(job.eax, renderRoom_, job.buffer3D, renderListener_, volume);
    left *= eax.directGain;
    right *= eax.directGain;
  }
  const bool placed3D = voice.is3D && job.buffer3D.dwMode != DS3DMODE_DISABLE;
  // A voice's own EAX 3 rolloff and Doppler factors stand in for the
  // listener's (0: the listener's).
  DS3DLISTENER listener = renderListener_;
  if (voice.mix.eaxActive && job.eax.rolloffFactor > 0.0f) listener.flRolloffFactor = job.eax.rolloffFactor;
  if (voice.mix.eaxActive && job.eax.dopplerFactor > 0.0f) listener.flDopplerFactor = job.eax.dopplerFactor;
  float spatialGain = 1.0f;
  if (!placed3D) voice.mix.spatialActive = false;
  if (placed3D && RetargetSpatial(job, listener, outputRateHz, &spatialGain, &pitch)) {
    left *= spatialGain;
    right *= spatialGain;
  } else if (placed3D) {
    SpatialGains spatial = Spatialize(job.buffer3D, listener, (voice.flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0);
    left *= spatial.left;
    right *= spatial.right;
    pitch = spatial.pitchRatio;
  } else if (job.pan > 0) {
    left *= GainFromHundredthsDb(-job.pan);  // the channel opposite the pan is attenuated
  } else if (job.pan < 0) {
    right *= GainFromHundredthsDb(job.pan);
  }
  double ratio = static_cast<double>(job.frequencyHz) * pitch / outputRateHz;
  ratio = std::clamp(ratio, 1.0 / 65536.0, static_cast<double>(kMaxStep));
  voice.mix.stepFixed = static_cast<uint64_t>(std::llround(ratio * static_cast<double>(kPositionOne)));
  if (voice.mix.eaxActive) {
    // The voice's own ramp carries the full side of its direct path's shelf.
    const float shelf = RetargetEaxVoice(&voice.mix.eax, eax, left, right, job.restarted ? 0 : rampFrames_);
    left *= shelf;
    right *= shelf;
  }
  RetargetRamp(&voice.mix.ramp, left, right, job.restarted ? 0 : rampFrames_);
  voice.mix.paramVersion = job.paramVersion;
  voice.mix.started = true;
}

bool Mixer::RetargetSpatial(Job& job, const DS3DLISTENER& listener, uint32_t outputRateHz, float* gain,
                            double* pitch) {
  Voice& voice = *job.voice;
  const HrtfDataSet* hrtf =
      voice.hrtf && renderHrtf_ && renderHrtf_->RateHz() == outputRateHz ? renderHrtf_ : nullptr;
  if (!NeedsSpatialVoice(hrtf, job.zoomFx)) {
    voice.mix.spatialActive = false;
    return false;
  }
  // A voice without a renderer (new, or its last one rings out or went back
  // with a change of rate) takes one from the stock and starts it afresh.
  // Without one (never expected: the stock holds two per voice) it is panned
  // meanwhile.
  if (voice.mix.spatial && voice.mix.spatialKind != stock_->kind) {
    voice.mix.spatialActive = false;  // one the last change of stock could not take back
    return false;
  }
  const bool freshRenderer = !voice.mix.spatial;
  if (freshRenderer) {
    if (!stock_->HasIdle() || stock_->rateHz != outputRateHz) {
      voice.mix.spatialActive = false;
      return false;
    }
    voice.mix.spatial = stock_->Lend();
    voice.mix.spatialKind = stock_->kind;
  }
  SpatialVoiceRenderer& renderer = *voice.mix.spatial;
  SpatialVoicePlan& plan = renderer.NextPlan();
  const bool restart = job.restarted || freshRenderer || !voice.mix.spatialActive;
  PlanSpatialVoice(job.buffer3D, job.zoomFx, listener, (voice.flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0, hrtf,
                   voice.hrtf.value_or(HrtfLength::Full), outputRateHz, restart ? nullptr : renderer.PlanInForce(),
                   &plan, renderer.FilterScratch());
  *gain = plan.gain;
  *pitch = plan.pitchRatio;
  renderer.Commit(restart);
  voice.mix.spatialActive = true;
  return true;
}

void Mixer::RingOutTails(uint32_t frameCount) {
  std::vector<SpatialRendererStock::RingingTail>& ringing = stock_->ringing;
  if (ringing.empty()) return;
  for (SpatialRendererStock::RingingTail& tail : ringing) {
    const uint32_t frames = std::min(tail.framesLeft, frameCount);
    tail.renderer->StartInput(frames);  // silence
    tail.renderer->Render(frames, *stock_->earBus);
    tail.framesLeft -= frames;
    // Rung out: ready for the next voice.
    if (tail.framesLeft == 0) stock_->TakeBack(tail.renderer);
  }
  std::erase_if(ringing, [](const SpatialRendererStock::RingingTail& tail) { return !tail.renderer; });
}

void Mixer::PrefetchSource(const Job& job, uint32_t frameCount) {
  constexpr uint32_t kCacheLineBytes = 64;
  constexpr uint64_t kMostBytes = 16384;
  const Voice& voice = *job.voice;
  const uint32_t blockAlign = voice.format.nBlockAlign;
  const uint64_t firstFrame = (job.positionFixed >> kPositionFractionBits) % voice.frameCount;
  // The step may change with this pass's parameters; the last one is close.
  const uint64_t frames = ((voice.mix.stepFixed * frameCount) >> kPositionFractionBits) + 4;
  const uint64_t begin = firstFrame * blockAlign;
  const uint64_t end = std::min<uint64_t>({voice.sizeInBytes, begin + frames * blockAlign, begin + kMostBytes});
  for (uint64_t offset = begin; offset < end; offset += kCacheLineBytes) __builtin_prefetch(voice.data.get() + offset);
}

void Mixer::MixVoice(Job& job, uint32_t frameCount) {
  Voice& voice = *job.voice;
  const uint64_t step = voice.mix.stepFixed;
  const uint64_t endFixed = static_cast<uint64_t>(voice.frameCount) << kPositionFractionBits;
  uint64_t position = job.positionFixed;
  if (position >= endFixed) position = job.looping ? position % endFixed : endFixed;

  uint32_t n = frameCount;
  if (!job.looping) {
    uint64_t framesLeft = (endFixed - position + step - 1) / step;
    if (framesLeft <= n) {
      n = static_cast<uint32_t>(framesLeft);
      job.ended = true;
    }
  }

  // A spatial voice is mixed into its renderer's mono input and then placed
  // by the renderer.
  const bool spatial = voice.mix.spatialActive;
  const uint32_t targetChannels = spatial ? 1 : 2;
  float* target = spatial ? voice.mix.spatial->StartInput(frameCount) : mix_.data();
  // Split so that no run needs more source frames than the gather buffer holds.
  const uint64_t runLimit = std::max<uint64_t>(1, ((kGatherFrames - 8) * kPositionOne) / step);
  uint32_t done = 0;
  while (done < n) {
    uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(n - done, runLimit));
    MixRun(voice, job.looping, position + step * done, run, done, targetChannels, target + targetChannels * done);
    done += run;
  }
  // The whole pass, so the filters' tails ring on after a last frame.
  if (spatial) {
    voice.mix.spatial->Render(frameCount, *stock_->earBus);
    const uint32_t tailLeft = job.ended ? voice.mix.spatial->TailFrames() : 0;
    std::vector<SpatialRendererStock::RingingTail>& ringing = stock_->ringing;
    if (tailLeft > frameCount - n && ringing.size() < ringing.capacity()) {
      // The rest of the tail rings on from the mixer; the voice, if played
      // again, starts with another renderer.
      ringing.push_back({std::move(voice.mix.spatial), tailLeft - (frameCount - n)});
      voice.mix.spatialActive = false;
      voice.mix.started = false;  // a new play in this pass finds no plan: it restarts
    }
  }
  position += step * n;
  if (job.looping) {
    position %= endFixed;
  } else if (job.ended) {
    // A one-shot buffer that played its last frame stops with its cursor
    // back at the start, ready to be played again.
    position = 0;
  }
  job.positionFixed = position;
}

void Mixer::MixRun(Voice& voice, bool looping, uint64_t position, uint32_t frameCount, uint32_t passFrame,
                   uint32_t mixChannels, float* mix) {
  if (voice.mix.eaxActive) {
    MixEaxRun(voice, looping, position, frameCount, passFrame, mixChannels, mix);
    return;
  }
  // A mono mix (a spatial voice's input) takes only mono voices: 3D voices are.
  const uint64_t step = voice.mix.stepFixed;
  const uint32_t channels = voice.is3D ? 1 : voice.format.nChannels;
  const int64_t frame = static_cast<int64_t>(position >> kPositionFractionBits);
  const uint32_t fraction = static_cast<uint32_t>(position);
  if (step == kPositionOne && fraction == 0 && voice.format.wBitsPerSample == 16 &&
      channels == voice.format.nChannels) {
    // Same rate as the output and on a frame: no interpolation, and 16-bit
    // samples are read straight from the buffer, run by run around its end.
    const int16_t* samples = reinterpret_cast<const int16_t*>(voice.data.get());
    uint32_t done = 0;
    while (done < frameCount) {
      const uint32_t inside = static_cast<uint32_t>((frame + done) % voice.frameCount);
      const uint32_t run = std::min(frameCount - done, voice.frameCount - inside);
      MixDirectPcm16(samples + static_cast<size_t>(inside) * channels, channels, run, &voice.mix.ramp,
                     mix + mixChannels * done, mixChannels);
      done += run;
    }
  } else if (step == kPositionOne && fraction == 0) {
    GatherFrames(voice, frame, frameCount, looping, channels, signal_.data());
    MixDirect(signal_.data(), channels, frameCount, &voice.mix.ramp, mix, mixChannels);
  } else {
    const uint64_t lastRelative = fraction + step * (frameCount - 1);
    const uint32_t sourceFrames = static_cast<uint32_t>(lastRelative >> kPositionFractionBits) + 4;
    GatherFrames(voice, frame - 1, sourceFrames, looping, channels, gathered_.data());
    MixResampled(gathered_.data(), channels, fraction, step, frameCount, &voice.mix.ramp, mix, mixChannels);
  }
}

void Mixer::MixEaxRun(Voice& voice, bool looping, uint64_t position, uint32_t frameCount, uint32_t passFrame,
                      uint32_t mixChannels, float* mix) {
  const uint64_t step = voice.mix.stepFixed;
  const int64_t frame = static_cast<int64_t>(position >> kPositionFractionBits);
  const uint32_t fraction = static_cast<uint32_t>(position);
  float* mono = eaxMono_.data();
  if (step == kPositionOne && fraction == 0) {
    GatherFrames(voice, frame, frameCount, looping, 1, mono);
  } else {
    const uint64_t lastRelative = fraction + step * (frameCount - 1);
    const uint32_t sourceFrames = static_cast<uint32_t>(lastRelative >> kPositionFractionBits) + 4;
    GatherFrames(voice, frame - 1, sourceFrames, looping, 1, gathered_.data());
    ResampleMono(gathered_.data(), fraction, step, frameCount, mono);
  }
  const size_t firstFrame = passFrame;
  MixDirect(mono, 1, frameCount, &voice.mix.ramp, mix, mixChannels);
  MixDirect(mono, 1, frameCount, &voice.mix.eax.lowRamp, lowMix_.data() + 2 * firstFrame);
  MixDirect(mono, 1, frameCount, &voice.mix.eax.sendRamp, sendBus_.data() + 2 * firstFrame);
}

void Mixer::Convert(const OutputSettings& settings, uint32_t frameCount, uint8_t* out) {
  const float master = GainFromHundredthsDb(settings.masterVolume);
  const bool monoSpeakers = (settings.speakerConfig & 0xFF) == DSSPEAKER_MONO;
  const uint32_t channels = settings.format.nChannels;
  const bool eightBit = settings.format.wBitsPerSample == 8;
  float* m = mix_.data();
  // Every output here is integer: what would pass full scale is compressed.
  limiter_.Process(m, frameCount, master, settings.format.nSamplesPerSec);
  if (channels == 2 && !eightBit && !monoSpeakers) {
    Kernels().toPcm16(m, 2 * frameCount, master, out);  // the usual output, with nothing to mix down
    return;
  }
  for (uint32_t i = 0; i < frameCount; ++i) {
    float left = m[2 * i] * master;
    float right = m[2 * i + 1] * master;
    if (monoSpeakers || channels == 1) left = right = 0.5f * (left + right);
    m[2 * i] = left;
    m[2 * i + 1] = right;
  }
  const uint32_t sampleCount = frameCount * channels;
  if (channels == 1) {
    for (uint32_t i = 0; i < frameCount; ++i) m[i] = m[2 * i];  // one sample per frame, packed in place
  }
  if (!eightBit) {
    Kernels().toPcm16(m, sampleCount, 1.0f, out);  // the master gain is in already
    return;
  }
  for (uint32_t i = 0; i < sampleCount; ++i) {
    const long v = std::lrint(m[i] * 128.0f) + 128;
    out[i] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
  }
}

}  // namespace tavrik::platform
