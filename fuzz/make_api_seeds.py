#!/usr/bin/env python3
"""Writes the seed inputs of the API-sequence harness (corpus/api_sequence/).

Each seed is a small game session spelled in the harness's encoding: the run
flags (bit 0: the log formats its lines), a driver choice, the callbacks
byte, then operations with their arguments. The
operation numbers and value tables follow api_sequence_harness.cpp and
fuzz_input.h; change them together.
"""
import os
import struct

OPS = ["UpdatePass", "Render", "Pause", "Stop", "SetDevice",
       "EngineGetters", "EngineSetters", "SetCallbacks", "Load", "Unload", "UnloadAll", "SampleInfo",
       "SampleSetDefault", "SampleGetDefault", "Play", "PlayEx", "Play3D", "Play3DEx", "GroupPlay", "GroupPlayEx",
       "GroupPlay3D", "GroupPlay3DEx", "SamplePauseStop", "ChannelStartPauseStop", "ChannelSetters",
       "ChannelGetters", "ChannelFragment", "ChannelWorker", "ChannelGroup", "ListenerSetters", "ListenerGetters",
       "ListenerWorker", "Channel3DSetters", "Channel3DGetters", "Eax", "ZoomFx", "CheckHandles"]
# Named only by the top byte values.
COSTLY_OPS = ["Init", "InitDefaults", "Free", "SwitchDriver"]
INTS = [0, 1, 2, -1, 3, 50, 100, 101, 255, 256, 1000, 5000, 5001, 44100, 48000, 100000, 100001, -4, -2**31,
        2**31 - 1, 99, 10, 360, 361]
FLOATS = [0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 10.0, 10.5, 1e9, 1e-30, 100.0, -100.0]
SOUNDS = ["short16.wav", "stereo8.wav", "long16.wav", "ima.wav", "tone.mp3", "noise.bin", "empty.wav"]


def op(name):
    if name in COSTLY_OPS:
        return bytes([256 - len(COSTLY_OPS) + COSTLY_OPS.index(name)])
    return bytes([OPS.index(name)])


def i(value):
    if value in INTS:
        return bytes([INTS.index(value)])
    return bytes([200]) + struct.pack("<i", value)


def f(value):
    if value in FLOATS and not (value == 0.0 and str(value) == "-0.0"):
        return bytes([FLOATS.index(value)])
    return bytes([200]) + struct.pack("<f", value)


def vec(x, y, z):
    return bytes([1]) + f(x) + f(y) + f(z)


NULL_VEC = bytes([0])
RENDER = bytes([0])
CALLBACKS = bytes([0])


def group_target(group):
    """The byte that names sample group `group` (-1 to 3) in a group play."""
    return group + 1


def known(index=0, stale=False):
    return bytes([2 if stale else 0, index])


def load(sound, memory=0, defaults=None):
    out = op("Load") + bytes([SOUNDS.index(sound), 0, memory])
    if defaults is None:
        return out + bytes([0])
    group, priority, frequency, volume, pan, min_dist, max_dist = defaults
    return out + bytes([1, group]) + i(priority) + i(frequency) + i(volume) + i(pan) + f(min_dist) + f(max_dist)


def init(device=0, rate=44100, bits=16, channels=16, alg=0, buffer_ms=200, listener_mode=0):
    return (op("Init") + bytes([1]) + i(device) + i(rate) + i(bits) + i(channels) + i(0) + i(0) + i(alg) +
            i(buffer_ms) + i(listener_mode) + f(1.0) + f(1.0) + f(1.0) + bytes([0]))


def tick(ms=5, frames=220):
    return op("Render") + struct.pack("<H", frames - 1) + op("UpdatePass") + bytes([ms])


def play_ex(sample=0, loop=0, group=0, start=1, volume=100, frequency=0, pan=50):
    head = loop | (group << 1) | (0 if start else 8)
    return op("PlayEx") + known(sample) + bytes([head]) + i(0) + i(volume) + i(frequency) + i(pan)


def play_3d_ex(sample, position, loop=0, min_dist=1.0, max_dist=100.0):
    return (op("Play3DEx") + known(sample) + bytes([loop]) + vec(*position) + NULL_VEC + i(0) + i(100) + i(0) +
            f(min_dist) + f(max_dist))


def status(channel=0):
    return op("ChannelGetters") + bytes([9]) + known(channel)


seeds = {
    "seed-play-2d": RENDER + CALLBACKS + op("InitDefaults") + load("short16.wav") + play_ex() +
    status() + tick() * 4 + op("ChannelGetters") + bytes([2]) + known(0) + op("CheckHandles"),

    "seed-stream-3d": RENDER + CALLBACKS + init(rate=22050, buffer_ms=100) + load("long16.wav") +
    load("tone.mp3", memory=1) + play_3d_ex(0, (1.0, 0.0, 2.0), loop=1) + play_3d_ex(1, (-1.0, 0.5, 10.0)) +
    op("ListenerSetters") + bytes([0]) + vec(0.0, 0.0, 0.5) + vec(0.0, 0.0, 1.0) + vec(0.0, 1.0, 0.0) +
    vec(0.5, 0.0, 0.0) + tick(10, 2048) * 6 + op("Channel3DSetters") + bytes([3]) + known(0) +
    vec(0.0, 0.0, -1.0) + i(100) + i(360) + i(50) + op("Channel3DSetters") + bytes([2]) + known(1) + f(2.0) +
    f(1e9) + tick(10, 2048) * 4 + op("Channel3DGetters") + bytes([3]) + known(0) + bytes([1] * 4) + status(0),

    "seed-scripted-devices": bytes([0x05]) + bytes([0x07, 0, 0, 0, 2, 2, 0x7F, 0]) + bytes([0, 0, 0, 0, 0, 0, 0x0F, 0]) +
    bytes([0, 0, 0, 0, 2, 2, 0x10, 0]) + CALLBACKS + init(device=1, alg=0) + op("SetDevice") + bytes([0, 2]) +
    op("EngineGetters") + bytes([2]) + i(100) + i(1) + bytes([1]) + op("EngineGetters") + bytes([4]) +
    load("tone.mp3") + op("Play3D") + known(0) + bytes([0]) + vec(0.0, 0.0, 1.0) + NULL_VEC +
    op("Eax") + bytes([2]) + i(3) + op("ZoomFx") + bytes([0]) + known(0) + bytes(52) + bytes([1]) +
    op("UpdatePass") + bytes([5]) + op("SwitchDriver") + RENDER + CALLBACKS + op("InitDefaults") +
    load("stereo8.wav") + play_ex(0) + tick() * 2,

    "seed-workers": RENDER + CALLBACKS + op("InitDefaults") + load("ima.wav") + load("short16.wav") +
    play_ex(0, loop=1) + op("ChannelWorker") + bytes([1]) + known(0) + i(4 | 2 << 8) + i(10) +
    op("ListenerWorker") + bytes([1]) + i(1) + i(10) + tick(20) * 3 + op("ChannelWorker") + bytes([1]) +
    known(0) + i(0) + i(1) + tick(20) * 2 + op("CheckHandles") + op("Free") + CALLBACKS + status(0),

    "seed-groups-and-stale-handles": RENDER + CALLBACKS + op("InitDefaults") +
    load("short16.wav", defaults=(1, 0, 0, 100, 50, 1.0, 1e9)) +
    load("stereo8.wav", defaults=(1, 0, 0, 100, 50, 1.0, 1e9)) + load("noise.bin") + load("empty.wav") +
    op("GroupPlay") + bytes([group_target(1), 2]) + op("GroupPlayEx") + bytes([group_target(1), 2]) + i(5) + i(50) + i(44100) + i(0) +
    op("ChannelGroup") + bytes([1 << 2 | 2]) + i(50) + tick() + op("ChannelGroup") + bytes([1 << 2 | 0]) + i(1) +
    op("SampleInfo") + bytes([1]) + known(0) + op("Unload") + known(0) + op("SampleInfo") + bytes([0]) +
    known(0, stale=True) + op("ChannelSetters") + bytes([0]) + known(0, stale=True) + i(50) +
    op("ChannelGetters") + bytes([9]) + bytes([3]) + i(0x7705) + op("UnloadAll") + tick() + op("CheckHandles"),
}

corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "api_sequence")
os.makedirs(corpus, exist_ok=True)
for name, data in seeds.items():
    data = bytes([1]) + data
    with open(os.path.join(corpus, name), "wb") as out:
        out.write(data)
    print(name, len(data))
