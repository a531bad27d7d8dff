/*
 * Tavrik: a sound library for games.
 *
 * Load sound files into the sample store, start 2D and 3D voices from them,
 * steer the voices, the listener and the room effects through handles. Every
 * call is logged to Tavrik.log in the current directory (the environment
 * variable TAVRIK_LOG names another file, or turns the log off with "off").
 *
 * All functions return a signed 32-bit result: 1 for actions and setters, the
 * value for getters, a handle for loads and plays, and a negative
 * TAVRIK_ERROR_* code on failure. Handles are 32-bit. The library may be
 * called from any thread.
 *
 * Every record is declared with a TAVRIK_ prefix (TAVRIK_Vector3, ...) and,
 * unless TAVRIK_NO_SHORT_NAMES is defined before this header is included,
 * under its short name as well (Vector3, ...). Define it when the short names
 * collide with your own.
 */
#ifndef TAVRIK_TAVRIK_H
#define TAVRIK_TAVRIK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TAVRIK_BUILDING_LIBRARY)
#define TAVRIK_API __attribute__((visibility("default")))
#else
#define TAVRIK_API
#endif

/* Record sizes are checked at compile time, in C99 as in C++. */
#if defined(__cplusplus)
#define TAVRIK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TAVRIK_CONCAT_(a, b) a##b
#define TAVRIK_CONCAT(a, b) TAVRIK_CONCAT_(a, b)
#define TAVRIK_STATIC_ASSERT(cond, msg) typedef char TAVRIK_CONCAT(tavrik_size_check_, __LINE__)[(cond) ? 1 : -1]
#endif

/* ---- Error codes ------------------------------------------------------ */

#define TAVRIK_ERROR_NO_SOUND -1
#define TAVRIK_ERROR_MEMORY -2
#define TAVRIK_ERROR_UNINITIALIZED -3
#define TAVRIK_ERROR_INVALID_PARAM -4
#define TAVRIK_ERROR_CREATE_WINDOW -5
#define TAVRIK_ERROR_CREATE_DIRECT_SOUND -6
#define TAVRIK_ERROR_CREATE_THREAD -7
#define TAVRIK_ERROR_SET_LISTENER_PARAM -8
#define TAVRIK_ERROR_GET_LISTENER_PARAM -9
#define TAVRIK_ERROR_NO_FREE_CHANNEL -10
#define TAVRIK_ERROR_CREATE_CHANNEL -11
#define TAVRIK_ERROR_CHANNEL_NOT_FOUND -12
#define TAVRIK_ERROR_SET_CHANNEL_PARAM -13
#define TAVRIK_ERROR_GET_CHANNEL_PARAM -14
#define TAVRIK_ERROR_METHOD -15
#define TAVRIK_ERROR_ALGORITHM -16
#define TAVRIK_ERROR_NO_EAX -17
#define TAVRIK_ERROR_EAX_VERSION -18
#define TAVRIK_ERROR_SET_EAX_PARAM -19
#define TAVRIK_ERROR_GET_EAX_PARAM -20
#define TAVRIK_ERROR_NO_ZOOMFX -21
#define TAVRIK_ERROR_SET_ZOOMFX_PARAM -22
#define TAVRIK_ERROR_GET_ZOOMFX_PARAM -23
#define TAVRIK_ERROR_UNKNOWN -24
#define TAVRIK_ERROR_SAMPLE_INIT -25
#define TAVRIK_ERROR_SAMPLE_BAD -26
#define TAVRIK_ERROR_SET_MIXER_PARAM -27
#define TAVRIK_ERROR_GET_MIXER_PARAM -28

/* The name of an error code ("TAVRIK_ERROR_NO_SOUND" for -1), for messages.
 * Any other value gives "TAVRIK_ERROR_?": never null. Defined here, not
 * exported by the library. */
static inline const char* TAVRIK_ErrorName(int Code) {
  static const char* const names[28] = {
      "TAVRIK_ERROR_NO_SOUND",          "TAVRIK_ERROR_MEMORY",
      "TAVRIK_ERROR_UNINITIALIZED",     "TAVRIK_ERROR_INVALID_PARAM",
      "TAVRIK_ERROR_CREATE_WINDOW",     "TAVRIK_ERROR_CREATE_DIRECT_SOUND",
      "TAVRIK_ERROR_CREATE_THREAD",     "TAVRIK_ERROR_SET_LISTENER_PARAM",
      "TAVRIK_ERROR_GET_LISTENER_PARAM", "TAVRIK_ERROR_NO_FREE_CHANNEL",
      "TAVRIK_ERROR_CREATE_CHANNEL",    "TAVRIK_ERROR_CHANNEL_NOT_FOUND",
      "TAVRIK_ERROR_SET_CHANNEL_PARAM", "TAVRIK_ERROR_GET_CHANNEL_PARAM",
      "TAVRIK_ERROR_METHOD",            "TAVRIK_ERROR_ALGORITHM",
      "TAVRIK_ERROR_NO_EAX",            "TAVRIK_ERROR_EAX_VERSION",
      "TAVRIK_ERROR_SET_EAX_PARAM",     "TAVRIK_ERROR_GET_EAX_PARAM",
      "TAVRIK_ERROR_NO_ZOOMFX",         "TAVRIK_ERROR_SET_ZOOMFX_PARAM",
      "TAVRIK_ERROR_GET_ZOOMFX_PARAM",  "TAVRIK_ERROR_UNKNOWN",
      "TAVRIK_ERROR_SAMPLE_INIT",       "TAVRIK_ERROR_SAMPLE_BAD",
      "TAVRIK_ERROR_SET_MIXER_PARAM",   "TAVRIK_ERROR_GET_MIXER_PARAM",
  };
  if (Code > -1 || Code < -28) return "TAVRIK_ERROR_?";
  return names[-Code - 1];
}

/* ---- Speaker modes (TAVRIK_SetSpeakerMode) -------------------------------- */

/* The speakers the device is told it drives. This library's devices mix in
 * stereo in every mode, and fold the mix to mono in TAVRIK_SPEAKER_MONO; the
 * other modes are stored for the device and read back. Mode 6 is another name
 * for direct out (0). TAVRIK_GetSpeakerMode reads direct out back as 1. */
#define TAVRIK_SPEAKER_DIRECT_OUT 0 /* no speaker layout: the channels go to the outputs as they are */
#define TAVRIK_SPEAKER_HEADPHONES 1 /* headphones */
#define TAVRIK_SPEAKER_MONO 2       /* one speaker: the stereo mix is folded to mono */
#define TAVRIK_SPEAKER_STEREO 3     /* two speakers (a device's mode when it opens) */
#define TAVRIK_SPEAKER_QUAD 4       /* four speakers, two in front, two behind */
#define TAVRIK_SPEAKER_SURROUND 5   /* surround: left, centre, right in front, one behind */

/* ---- 3D algorithms (TAVRIK_InitParams.UseAlg, TAVRIK_Set3DAlgorithm) ------- */

/* How a 3D voice is placed around the listener. Algorithms 2 and 3 need the
 * measured head responses of Debian's libmysofa1 package
 * (/usr/share/libmysofa/default.sofa, or the file TAVRIK_HRTF_DATA names);
 * without them TAVRIK_Set3DAlgorithm refuses them with TAVRIK_ERROR_ALGORITHM. */
#define TAVRIK_3D_DEFAULT 0    /* the device's choice; on this library's devices the same as 1 */
#define TAVRIK_3D_NO_VIRTUAL 1 /* pan by direction, volume by distance: for speakers */
#define TAVRIK_3D_FULL_HRTF 2  /* each ear's measured head response, whole: for headphones */
#define TAVRIK_3D_LIGHT_HRTF 3 /* the first 32 taps of each response: cheaper, less exact */

/* ---- Room presets (TAVRIK_Listener_EAX_SetPreset, EAX Environment fields) - */

#define TAVRIK_ENVIRONMENT_NONE (-1) /* the room effect off (a preset only) */
#define TAVRIK_ENVIRONMENT_GENERIC 0
#define TAVRIK_ENVIRONMENT_PADDED_CELL 1
#define TAVRIK_ENVIRONMENT_ROOM 2
#define TAVRIK_ENVIRONMENT_BATHROOM 3
#define TAVRIK_ENVIRONMENT_LIVING_ROOM 4
#define TAVRIK_ENVIRONMENT_STONE_ROOM 5
#define TAVRIK_ENVIRONMENT_AUDITORIUM 6
#define TAVRIK_ENVIRONMENT_CONCERT_HALL 7
#define TAVRIK_ENVIRONMENT_CAVE 8
#define TAVRIK_ENVIRONMENT_ARENA 9
#define TAVRIK_ENVIRONMENT_HANGAR 10
#define TAVRIK_ENVIRONMENT_CARPETED_HALLWAY 11
#define TAVRIK_ENVIRONMENT_HALLWAY 12
#define TAVRIK_ENVIRONMENT_STONE_CORRIDOR 13
#define TAVRIK_ENVIRONMENT_ALLEY 14
#define TAVRIK_ENVIRONMENT_FOREST 15
#define TAVRIK_ENVIRONMENT_CITY 16
#define TAVRIK_ENVIRONMENT_MOUNTAINS 17
#define TAVRIK_ENVIRONMENT_QUARRY 18
#define TAVRIK_ENVIRONMENT_PLAIN 19
#define TAVRIK_ENVIRONMENT_PARKING_LOT 20
#define TAVRIK_ENVIRONMENT_SEWER_PIPE 21
#define TAVRIK_ENVIRONMENT_UNDERWATER 22
#define TAVRIK_ENVIRONMENT_DRUGGED 23
#define TAVRIK_ENVIRONMENT_DIZZY 24
#define TAVRIK_ENVIRONMENT_PSYCHOTIC 25

/* ---- Records ------------------------------------------------------------ */

/* Settings of TAVRIK_Init. Out-of-range fields are replaced by defaults; a
 * null pointer means all defaults. */
typedef struct TAVRIK_InitParams {
  uint32_t Window;       /* opaque window token, 0 for none */
  int32_t Device;        /* index into the device list */
  int32_t SampleRate;    /* output rate in Hz, 100..48000 (default 44100) */
  int32_t BitPerSample;  /* 8 or 16 */
  int32_t Channels;      /* number of voice slots, 1..256 (default 16) */
  int32_t UseHW2D;       /* 0 or 1 */
  int32_t UseHW3D;       /* 0 or 1 */
  int32_t UseAlg;        /* 3D algorithm 0..3, TAVRIK_3D_* */
  int32_t BufferSize;    /* streaming buffer length in ms, 1..5000 (default 200) */
  int32_t ListenerMode;  /* 0: 3D settings apply at once, 1: on TAVRIK_Listener_Update */
  float DistanceFactor;  /* metres per unit, (0, 10] */
  float RolloffFactor;   /* (0, 10] */
  float DopplerFactor;   /* (0, 10] */
} TAVRIK_InitParams;
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_InitParams) == 52, "TAVRIK_InitParams is 52 bytes");

/* Default play parameters of a loaded sample: what the short plays
 * (TAVRIK_Sample_Play, _Play3D and their group forms) use. A load or
 * TAVRIK_Sample_SetDefault with a null record stores the defaults given in
 * brackets below; a record's fields are stored as given except where noted. */
typedef struct TAVRIK_SampleDefault {
  int32_t SampleGroupID; /* [0] the sample group it belongs to: the
                          * TAVRIK_SampleGroup_* plays choose among the samples
                          * with the same value. 0 is a group like any other:
                          * every sample loaded without a record is in it. */
  int32_t Priority;      /* [0] see TAVRIK_Channel_SetPriority */
  int32_t Frequency;     /* [the file's own rate] Hz; 0 means the file's rate,
                          * others are held to 100..100000 */
  int32_t Volume;        /* [100] percent, 100 = full; above 100 stores 100 */
  int32_t Pan;           /* [50] 0 left, 50 centre, 100 right; above 100 stores 50 */
  float MinDist;         /* [1.0] 3D distance, in the listener's units (see
                          * TAVRIK_Listener_SetDistanceFactor), within which the
                          * voice plays at full volume; 0 or less stores 1.0 */
  float MaxDist;         /* [1e9] 3D distance, same units, beyond which the voice
                          * is muted (and a 3D play there is refused with
                          * TAVRIK_ERROR_CREATE_CHANNEL); 0 or less stores 1e9 */
} TAVRIK_SampleDefault;
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_SampleDefault) == 28, "TAVRIK_SampleDefault is 28 bytes");

/* Flags: 1 hardware mixing buffers free, 2 hardware 3D buffers free,
 * 4 EAX 1.0, 8 EAX 2.0, 0x10 EAX 3.0, 0x100 ZoomFX. */
typedef struct TAVRIK_DeviceCaps {
  int32_t Flags;
  int32_t HardwareChannels;
  int32_t Hardware3DChannels;
} TAVRIK_DeviceCaps;
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_DeviceCaps) == 12, "TAVRIK_DeviceCaps is 12 bytes");

typedef struct TAVRIK_ChannelsInfo {
  int32_t Play;
  int32_t Pause;
  int32_t Prepare;
  int32_t Play3D;
  int32_t Pause3D;
  int32_t Prepare3D;
} TAVRIK_ChannelsInfo;
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_ChannelsInfo) == 24, "TAVRIK_ChannelsInfo is 24 bytes");

/* Positions, velocities and directions. The listener space is left-handed:
 * x to the right, y up, z forward. */
typedef struct TAVRIK_Vector3 {
  float x;
  float y;
  float z;
} TAVRIK_Vector3;
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_Vector3) == 12, "TAVRIK_Vector3 is 12 bytes");

/* EAX listener properties: the room around the listener. The record is always
 * 112 bytes; the structure of the version in use fills its start.
 * Units: mB is millibels, hundredths of a decibel (0 full level, -10000
 * silence); s seconds; m metres; a ratio is a plain factor. The ranges are
 * inclusive, the value in brackets is the default. A record with a value
 * outside its range is refused (TAVRIK_ERROR_SET_EAX_PARAM) and changes
 * nothing. */
typedef struct TAVRIK_EaxListenerProperties1 {
  uint32_t Environment; /* TAVRIK_ENVIRONMENT_* 0..25 [0] */
  float Volume;         /* of the reverb, 0.0..1.0 */
  float DecayTime_sec;  /* s, 0.1..100.0 */
  float Damping;        /* 0.0..2.0: how much faster the high frequencies decay */
} TAVRIK_EaxListenerProperties1;

/* Version 2: the ranges of the same fields of version 3. */
typedef struct TAVRIK_EaxListenerProperties2 {
  int32_t Room;            /* mB -10000..0 [-1000]: the room effect's level */
  int32_t RoomHF;          /* mB -10000..0 [-100]: its level at high frequencies */
  float RoomRolloffFactor; /* 0.0..10.0 [0.0] */
  float DecayTime;         /* s 0.1..20.0 [1.49] */
  float DecayHFRatio;      /* 0.1..2.0 [0.83] */
  int32_t Reflections;     /* mB -10000..1000 [-2602] */
  float ReflectionsDelay;  /* s 0.0..0.3 [0.007] */
  int32_t Reverb;          /* mB -10000..2000 [200] */
  float ReverbDelay;       /* s 0.0..0.1 [0.011] */
  uint32_t Environment;    /* TAVRIK_ENVIRONMENT_* 0..25 [0] */
  float EnvSize;           /* m 1.0..100.0 [7.5] */
  float EnvDiffusion;      /* 0.0..1.0 [1.0] */
  float AirAbsorptionHF;   /* mB per metre -100.0..0.0 [-5.0] */
  uint32_t Flags;          /* as version 3's [0x3F] */
} TAVRIK_EaxListenerProperties2;

typedef struct TAVRIK_EaxListenerProperties3 {
  uint32_t Environment;       /* TAVRIK_ENVIRONMENT_* 0..25 [0] */
  float EnvironmentSize;      /* m 1.0..100.0 [7.5] */
  float EnvironmentDiffusion; /* 0.0..1.0 [1.0] */
  int32_t Room;               /* mB -10000..0 [-1000]: the room effect's level */
  int32_t RoomHF;             /* mB -10000..0 [-100]: at high frequencies */
  int32_t RoomLF;             /* mB -10000..0 [0]: at low frequencies */
  float DecayTime;            /* s 0.1..20.0 [1.49] */
  float DecayHFRatio;         /* 0.1..2.0 [0.83] */
  float DecayLFRatio;         /* 0.1..2.0 [1.0] */
  int32_t Reflections;        /* mB -10000..1000 [-2602] */
  float ReflectionsDelay;     /* s 0.0..0.3 [0.007] */
  TAVRIK_Vector3 ReflectionsPan; /* direction, finite [0, 0, 0] */
  int32_t Reverb;             /* mB -10000..2000 [200] */
  float ReverbDelay;          /* s 0.0..0.1 [0.011] */
  TAVRIK_Vector3 ReverbPan;   /* direction, finite [0, 0, 0] */
  float EchoTime;             /* s 0.075..0.25 [0.25] */
  float EchoDepth;            /* 0.0..1.0 [0.0] */
  float ModulationTime;       /* s 0.04..4.0 [0.25] */
  float ModulationDepth;      /* 0.0..1.0 [0.0] */
  float AirAbsorptionHF;      /* mB per metre -100.0..0.0 [-5.0] */
  float HFReference;          /* Hz 1000..20000 [5000] */
  float LFReference;          /* Hz 20..1000 [250] */
  float RoomRolloffFactor;    /* 0.0..10.0 [0.0] */
  uint32_t Flags;             /* [0x3F] what follows EnvironmentSize: 0x01 decay time,
                               * 0x02 reflections level, 0x04 reflections delay,
                               * 0x08 reverb level, 0x10 reverb delay, 0x40 echo time,
                               * 0x80 modulation time; 0x20 the high-frequency decay is
                               * limited by air absorption. Bits above 0xFF: refused. */
} TAVRIK_EaxListenerProperties3;

typedef union TAVRIK_EaxListenerProperties {
  TAVRIK_EaxListenerProperties1 V1;
  TAVRIK_EaxListenerProperties2 V2;
  TAVRIK_EaxListenerProperties3 V3;
  uint8_t Bytes[112];
} TAVRIK_EaxListenerProperties;
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_EaxListenerProperties1) == 16, "EAX 1 listener is 16 bytes");
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_EaxListenerProperties2) == 56, "EAX 2 listener is 56 bytes");
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_EaxListenerProperties3) == 112, "EAX 3 listener is 112 bytes");
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_EaxListenerProperties) == 112, "TAVRIK_EaxListenerProperties is 112 bytes");

/* EAX properties of one 3D voice: how it reaches the listener. Always 72
 * bytes, the version's structure at its start. Units and refusals as for the
 * listener's. Obstruction lowers the direct path only, occlusion both paths,
 * exclusion the room path only. */
typedef struct TAVRIK_EaxChannelProperties1 {
  float Mix; /* the reverb's share 0.0..1.0, or -1.0: from the distance */
} TAVRIK_EaxChannelProperties1;

/* Version 2: the ranges of the same fields of version 3. */
typedef struct TAVRIK_EaxChannelProperties2 {
  int32_t Direct;             /* mB -10000..1000 [0] */
  int32_t DirectHF;           /* mB -10000..0 [0] */
  int32_t Room;               /* mB -10000..1000 [0] */
  int32_t RoomHF;             /* mB -10000..0 [0] */
  float RoomRolloffFactor;    /* 0.0..10.0 [0.0] */
  int32_t Obstruction;        /* mB -10000..0 [0] */
  float ObstructionLFRatio;   /* 0.0..1.0 [0.0] */
  int32_t Occlusion;          /* mB -10000..0 [0] */
  float OcclusionLFRatio;     /* 0.0..1.0 [0.25] */
  float OcclusionRoomRatio;   /* 0.0..10.0 [1.5] */
  int32_t OutsideVolumeHF;    /* mB -10000..0 [0] */
  float AirAbsorptionFactor;  /* 0.0..10.0 [1.0] */
  uint32_t Flags;             /* as version 3's [0x7] */
} TAVRIK_EaxChannelProperties2;

typedef struct TAVRIK_EaxChannelProperties3 {
  int32_t Direct;             /* mB -10000..1000 [0] */
  int32_t DirectHF;           /* mB -10000..0 [0] */
  int32_t Room;               /* mB -10000..1000 [0] */
  int32_t RoomHF;             /* mB -10000..0 [0] */
  int32_t Obstruction;        /* mB -10000..0 [0] */
  float ObstructionLFRatio;   /* 0.0..1.0 [0.0] */
  int32_t Occlusion;          /* mB -10000..0 [0] */
  float OcclusionLFRatio;     /* 0.0..1.0 [0.25] */
  float OcclusionRoomRatio;   /* 0.0..10.0 [1.5] */
  float OcclusionDirectRatio; /* 0.0..10.0 [1.0] */
  int32_t Exclusion;          /* mB -10000..0 [0] */
  float ExclusionLFRatio;     /* 0.0..1.0 [1.0] */
  int32_t OutsideVolumeHF;    /* mB -10000..0 [0] */
  float DopplerFactor;        /* 0.0..10.0 [0.0]; 0 takes the listener's */
  float RolloffFactor;        /* 0.0..10.0 [0.0]; 0 takes the listener's */
  float RoomRolloffFactor;    /* 0.0..10.0 [0.0] */
  float AirAbsorptionFactor;  /* 0.0..10.0 [1.0] */
  uint32_t Flags;             /* [0x7] computed from the distance, the value then an
                               * offset: 0x1 DirectHF, 0x2 Room, 0x4 RoomHF. Bits above
                               * 0x7: refused. */
} TAVRIK_EaxChannelProperties3;

typedef union TAVRIK_EaxChannelProperties {
  TAVRIK_EaxChannelProperties1 V1;
  TAVRIK_EaxChannelProperties2 V2;
  TAVRIK_EaxChannelProperties3 V3;
  uint8_t Bytes[72];
} TAVRIK_EaxChannelProperties;
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_EaxChannelProperties2) == 52, "EAX 2 voice is 52 bytes");
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_EaxChannelProperties3) == 72, "EAX 3 voice is 72 bytes");
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_EaxChannelProperties) == 72, "TAVRIK_EaxChannelProperties is 72 bytes");

/* ZoomFX extent of a 3D voice, passed to the device unchanged. */
typedef struct TAVRIK_ZoomFxProperties {
  TAVRIK_Vector3 Min;
  TAVRIK_Vector3 Max;
  TAVRIK_Vector3 Front;
  TAVRIK_Vector3 Top;
  int32_t MacroFX;
} TAVRIK_ZoomFxProperties;
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_ZoomFxProperties) == 52, "TAVRIK_ZoomFxProperties is 52 bytes");

/* ---- Callbacks ---------------------------------------------------------- */

/* File callbacks: a handle of -1 means the file cannot be opened. Read
 * returns the bytes read; anything but the count asked for is a failure. Seek
 * takes origin 0 (from the start) or 2 (from the end) and returns the new
 * position, or -1. */
typedef intptr_t (*TAVRIK_FileOpenProc)(const char* FileName);
typedef int32_t (*TAVRIK_FileSeekProc)(intptr_t Handle, int32_t Offset, int32_t Origin);
typedef uint32_t (*TAVRIK_FileReadProc)(intptr_t Handle, void* Buffer, uint32_t ByteCount);
typedef void (*TAVRIK_FileCloseProc)(intptr_t Handle);
/* Memory callbacks: the block need not be zero-filled; null means failure. */
typedef void* (*TAVRIK_MemAllocProc)(uint32_t ByteCount);
typedef void (*TAVRIK_MemFreeProc)(void* Block);

/* Called periodically from the library's update thread with the voice's
 * handle (0 once the voice has stopped) and the user value; returning 0 ends
 * the voice. Any export may be called from inside. */
typedef int32_t (*TAVRIK_ChannelWorker)(int32_t ChannelID, int32_t Param);
/* Called periodically from the update thread with the user value; the result
 * is ignored. */
typedef int32_t (*TAVRIK_ListenerWorker)(int32_t Param);

/* ---- Engine control ------------------------------------------------------ */

/* Starts the engine on a device; Params may be null for all defaults. */
TAVRIK_API int32_t TAVRIK_Init(const TAVRIK_InitParams* Params);
/* Stops every voice, closes the device, unloads every sample and closes the log.
 * It takes at least half a second: it waits 500 ms after stopping the voices,
 * so that they fade out rather than click, before it closes the device. */
TAVRIK_API void TAVRIK_Free(void);
/* Nonzero pauses every playing voice, 0 resumes every paused one. */
TAVRIK_API int32_t TAVRIK_Pause(int32_t Pause);
/* Stops every voice. */
TAVRIK_API int32_t TAVRIK_Stop(void);
/* Moves the engine, with its voices, to another device of the list. */
TAVRIK_API int32_t TAVRIK_SetDevice(int32_t Device);
/* The index of the device in use. */
TAVRIK_API int32_t TAVRIK_GetDevice(void);
/* Allows (1) or forbids (0) hardware buffers; reopens the device. */
TAVRIK_API int32_t TAVRIK_SetHardwareAcceleration(int32_t UseHW2D, int32_t UseHW3D);
/* Either pointer may be null. */
TAVRIK_API int32_t TAVRIK_GetHardwareAcceleration(int32_t* UseHW2D, int32_t* UseHW3D);
/* A TAVRIK_SPEAKER_* mode (0..6; 6 is direct out, like 0). */
TAVRIK_API int32_t TAVRIK_SetSpeakerMode(int32_t Mode);
TAVRIK_API int32_t TAVRIK_GetSpeakerMode(void);
/* The TAVRIK_3D_* algorithm for 3D voices created later: 0 default, 1 none,
 * 2 full HRTF, 3 light HRTF (2 and 3 need the head responses, see above). */
TAVRIK_API int32_t TAVRIK_Set3DAlgorithm(int32_t Algorithm);
TAVRIK_API int32_t TAVRIK_Get3DAlgorithm(void);
/* Streaming buffer length in ms (1..5000) for voices created later. */
TAVRIK_API int32_t TAVRIK_SetBufferSize(int32_t Ms);
TAVRIK_API int32_t TAVRIK_GetBufferSize(void);
/* Replaces the memory callbacks for sounds loaded later. */
TAVRIK_API int32_t TAVRIK_SetMemoryCallbacks(TAVRIK_MemAllocProc MemAlloc, TAVRIK_MemFreeProc MemFree);
/* Replaces the file callbacks for sounds loaded later (note: seek before read). */
TAVRIK_API int32_t TAVRIK_SetFileCallbacks(TAVRIK_FileOpenProc FileOpen, TAVRIK_FileSeekProc FileSeek,
                                           TAVRIK_FileReadProc FileRead, TAVRIK_FileCloseProc FileClose);
/* The number of sound devices found. */
TAVRIK_API int32_t TAVRIK_GetNumDevice(void);
/* Copies the device's description into Name (Length bytes, zero-terminated). */
TAVRIK_API int32_t TAVRIK_GetDeviceName(int32_t Device, char* Name, int32_t Length);
TAVRIK_API int32_t TAVRIK_GetDeviceCaps(int32_t Device, TAVRIK_DeviceCaps* Caps);
/* The highest EAX version the device offers, 0 for none. */
TAVRIK_API int32_t TAVRIK_GetEAXVersion(void);
/* Counts the voices playing, paused and prepared, 2D and 3D. */
TAVRIK_API int32_t TAVRIK_GetChannelsInfo(TAVRIK_ChannelsInfo* Info);

/* ---- Samples and sample groups ------------------------------------------ */

/* Loads a sound file (MemFlag nonzero: read it whole into memory now) and
 * returns a new sample handle. A load reads the file's format and length; the
 * sound is decoded when a voice plays it. A sound shorter than two streaming
 * buffers (2 x TAVRIK_SetBufferSize, 400 ms by default) is decoded whole as
 * its voice starts; a longer one streams: the update thread decodes it a
 * buffer at a time as it plays (from memory, or from the file). Loading a name that is already loaded (the
 * same bytes: "a.wav" and "./a.wav" differ) gives a new handle with its own
 * defaults that shares the decoded sound; the sound goes when the last of its
 * handles is unloaded. Default may be null for the defaults listed with
 * TAVRIK_SampleDefault. */
TAVRIK_API int32_t TAVRIK_Sample_LoadFile(const char* FileName, int32_t MemFlag, const TAVRIK_SampleDefault* Default);
TAVRIK_API int32_t TAVRIK_Sample_UnloadAll(void);
TAVRIK_API int32_t TAVRIK_Sample_Unload(int32_t SampleID);
/* Length in sample frames. */
TAVRIK_API int32_t TAVRIK_Sample_GetFileLength(int32_t SampleID);
TAVRIK_API int32_t TAVRIK_Sample_GetFileLengthMs(int32_t SampleID);
/* The file's own sample rate in Hz. */
TAVRIK_API int32_t TAVRIK_Sample_GetFileFrequency(int32_t SampleID);
TAVRIK_API int32_t TAVRIK_Sample_SetDefault(int32_t SampleID, const TAVRIK_SampleDefault* Default);
TAVRIK_API int32_t TAVRIK_Sample_GetDefault(int32_t SampleID, TAVRIK_SampleDefault* Default);
/* The plays start a voice and return its channel handle. Their parameters:
 *   Loop            1: the sound repeats until stopped; 0: it plays once.
 *                   Only bit 0 counts (TAVRIK_Channel_SetLoop changes it).
 *   ChannelGroupID  any value, kept with the voice for the TAVRIK_ChannelGroup_*
 *                   calls, which act on every voice started with the same
 *                   value. 0 is not "no group": it is the group of every voice
 *                   started with 0.
 *   Start           nonzero: plays at once; 0: the voice is prepared and waits
 *                   for TAVRIK_Channel_Start.
 *   Priority        see TAVRIK_Channel_SetPriority.
 *   Volume, Frequency, Pan, MinDist, MaxDist  as in TAVRIK_SampleDefault and
 *                   the TAVRIK_Channel_* setters.
 * The short forms (Play, Play3D) take the others from the sample's defaults;
 * the Ex forms take them all from the caller. */
TAVRIK_API int32_t TAVRIK_Sample_Play(int32_t SampleID, int32_t Loop, int32_t ChannelGroupID, int32_t Start);
TAVRIK_API int32_t TAVRIK_Sample_PlayEx(int32_t SampleID, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                                        int32_t Priority, int32_t Volume, int32_t Frequency, int32_t Pan);
/* Starts a 3D voice at Position (required), with Velocity (may be null). A 3D
 * voice is one point in space, so it plays in mono: a stereo sound is folded
 * to mono (its two channels averaged; a WMA file's left channel is taken). */
TAVRIK_API int32_t TAVRIK_Sample_Play3D(int32_t SampleID, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                                        const TAVRIK_Vector3* Position, const TAVRIK_Vector3* Velocity);
TAVRIK_API int32_t TAVRIK_Sample_Play3DEx(int32_t SampleID, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                                          const TAVRIK_Vector3* Position, const TAVRIK_Vector3* Velocity, int32_t Priority,
                                          int32_t Volume, int32_t Frequency, float MinDist, float MaxDist);
/* Pauses (nonzero) or resumes (0) every voice of the sample. */
TAVRIK_API int32_t TAVRIK_Sample_Pause(int32_t SampleID, int32_t Pause);
TAVRIK_API int32_t TAVRIK_Sample_Stop(int32_t SampleID);
/* The same four plays, of a random sample among those whose SampleGroupID
 * is SampleGroupID (group 0: the samples loaded without a record, or with
 * SampleGroupID 0). An empty group gives TAVRIK_ERROR_SAMPLE_BAD. */
TAVRIK_API int32_t TAVRIK_SampleGroup_Play(int32_t SampleGroupID, int32_t Loop, int32_t ChannelGroupID,
                                           int32_t Start);
TAVRIK_API int32_t TAVRIK_SampleGroup_PlayEx(int32_t SampleGroupID, int32_t Loop, int32_t ChannelGroupID,
                                             int32_t Start, int32_t Priority, int32_t Volume, int32_t Frequency,
                                             int32_t Pan);
TAVRIK_API int32_t TAVRIK_SampleGroup_Play3D(int32_t SampleGroupID, int32_t Loop, int32_t ChannelGroupID,
                                             int32_t Start, const TAVRIK_Vector3* Position, const TAVRIK_Vector3* Velocity);
TAVRIK_API int32_t TAVRIK_SampleGroup_Play3DEx(int32_t SampleGroupID, int32_t Loop, int32_t ChannelGroupID,
                                               int32_t Start, const TAVRIK_Vector3* Position, const TAVRIK_Vector3* Velocity,
                                               int32_t Priority, int32_t Volume, int32_t Frequency, float MinDist,
                                               float MaxDist);

/* ---- Channels and channel groups ----------------------------------------- */

/* Starts a prepared voice. */
TAVRIK_API int32_t TAVRIK_Channel_Start(int32_t ChannelID);
TAVRIK_API int32_t TAVRIK_Channel_Pause(int32_t ChannelID, int32_t Pause);
TAVRIK_API int32_t TAVRIK_Channel_Stop(int32_t ChannelID);
/* 0 gone, 1 playing, 2 paused, 3 prepared. A voice just stopped by a call
 * answers TAVRIK_ERROR_UNKNOWN until the library clears it, within 5 ms. */
TAVRIK_API int32_t TAVRIK_Channel_Status(int32_t ChannelID);
/* Volume in percent, 0..100. */
TAVRIK_API int32_t TAVRIK_Channel_SetVolume(int32_t ChannelID, int32_t Volume);
TAVRIK_API int32_t TAVRIK_Channel_GetVolume(int32_t ChannelID);
/* Playback rate in Hz, 100..100000. */
TAVRIK_API int32_t TAVRIK_Channel_SetFrequency(int32_t ChannelID, int32_t Frequency);
TAVRIK_API int32_t TAVRIK_Channel_GetFrequency(int32_t ChannelID);
/* Play position in sample frames of the sound (milliseconds in the Ms forms,
 * counted at the file's own rate whatever the frequency it plays at). */
TAVRIK_API int32_t TAVRIK_Channel_SetPlayPosition(int32_t ChannelID, int32_t Position);
TAVRIK_API int32_t TAVRIK_Channel_GetPlayPosition(int32_t ChannelID);
TAVRIK_API int32_t TAVRIK_Channel_SetPlayPositionMs(int32_t ChannelID, int32_t Ms);
TAVRIK_API int32_t TAVRIK_Channel_GetPlayPositionMs(int32_t ChannelID);
/* Installs (or, with null, removes) the voice's worker, called every
 * Interval ms (1 or more) with Param. */
TAVRIK_API int32_t TAVRIK_Channel_SetWorker(int32_t ChannelID, TAVRIK_ChannelWorker Worker, int32_t Param,
                                            int32_t Interval);
/* The range of the sound that plays and loops, in sample frames. */
TAVRIK_API int32_t TAVRIK_Channel_SetFragment(int32_t ChannelID, int32_t Start, int32_t End);
TAVRIK_API int32_t TAVRIK_Channel_GetFragment(int32_t ChannelID, int32_t* Start, int32_t* End);
TAVRIK_API int32_t TAVRIK_Channel_SetFragmentMs(int32_t ChannelID, int32_t Start, int32_t End);
TAVRIK_API int32_t TAVRIK_Channel_GetFragmentMs(int32_t ChannelID, int32_t* Start, int32_t* End);
/* Length of the voice's sound in sample frames, or ms. */
TAVRIK_API int32_t TAVRIK_Channel_GetLength(int32_t ChannelID);
TAVRIK_API int32_t TAVRIK_Channel_GetLengthMs(int32_t ChannelID);
/* Priority 0 or more (negative is refused here; the plays take any value).
 * When every voice slot is busy, a new voice takes the slot of the voice with
 * the lowest priority, provided that is not above its own; otherwise the play
 * fails with TAVRIK_ERROR_NO_FREE_CHANNEL. Higher therefore keeps its voice. */
TAVRIK_API int32_t TAVRIK_Channel_SetPriority(int32_t ChannelID, int32_t Priority);
TAVRIK_API int32_t TAVRIK_Channel_GetPriority(int32_t ChannelID);
/* Loop 1 repeats, 0 plays to the end (bit 0 counts). A paused voice resumes. */
TAVRIK_API int32_t TAVRIK_Channel_SetLoop(int32_t ChannelID, int32_t Loop);
TAVRIK_API int32_t TAVRIK_Channel_GetLoop(int32_t ChannelID);
/* Pan of a 2D voice: 0 left, 50 centre, 100 right. */
TAVRIK_API int32_t TAVRIK_Channel_SetPan(int32_t ChannelID, int32_t Pan);
TAVRIK_API int32_t TAVRIK_Channel_GetPan(int32_t ChannelID);
/* The same for every voice started with ChannelGroupID (0 included: the
 * voices started with group 0). A group with no voice is not an error. */
TAVRIK_API int32_t TAVRIK_ChannelGroup_Pause(int32_t ChannelGroupID, int32_t Pause);
TAVRIK_API int32_t TAVRIK_ChannelGroup_Stop(int32_t ChannelGroupID);
TAVRIK_API int32_t TAVRIK_ChannelGroup_SetVolume(int32_t ChannelGroupID, int32_t Volume);
TAVRIK_API int32_t TAVRIK_ChannelGroup_SetFrequency(int32_t ChannelGroupID, int32_t Frequency);

/* ---- Listener ------------------------------------------------------------ */

/* Any of the four pointers may be null to leave that value as it is. */
TAVRIK_API int32_t TAVRIK_Listener_SetParameters(const TAVRIK_Vector3* Position, const TAVRIK_Vector3* Front, const TAVRIK_Vector3* Top,
                                                 const TAVRIK_Vector3* Velocity);
TAVRIK_API int32_t TAVRIK_Listener_GetParameters(TAVRIK_Vector3* Position, TAVRIK_Vector3* Front, TAVRIK_Vector3* Top,
                                                 TAVRIK_Vector3* Velocity);
TAVRIK_API int32_t TAVRIK_Listener_SetVelocity(const TAVRIK_Vector3* Velocity);
TAVRIK_API int32_t TAVRIK_Listener_GetVelocity(TAVRIK_Vector3* Velocity);
TAVRIK_API int32_t TAVRIK_Listener_SetPosition(const TAVRIK_Vector3* Position);
TAVRIK_API int32_t TAVRIK_Listener_GetPosition(TAVRIK_Vector3* Position);
/* Metres per unit, (0, 10]. */
TAVRIK_API int32_t TAVRIK_Listener_SetDistanceFactor(float DistanceFactor);
TAVRIK_API int32_t TAVRIK_Listener_GetDistanceFactor(float* DistanceFactor);
TAVRIK_API int32_t TAVRIK_Listener_SetRolloffFactor(float RolloffFactor);
TAVRIK_API int32_t TAVRIK_Listener_GetRolloffFactor(float* RolloffFactor);
TAVRIK_API int32_t TAVRIK_Listener_SetDopplerFactor(float DopplerFactor);
TAVRIK_API int32_t TAVRIK_Listener_GetDopplerFactor(float* DopplerFactor);
/* Commits 3D settings deferred in listener mode 1. */
TAVRIK_API int32_t TAVRIK_Listener_Update(void);
/* Installs (or, with null, removes) the listener worker, called every
 * Interval ms (1 or more) with Param. */
TAVRIK_API int32_t TAVRIK_Listener_SetWorker(TAVRIK_ListenerWorker Worker, int32_t Param, int32_t Interval);

/* ---- Channel 3D ------------------------------------------------------------ */

TAVRIK_API int32_t TAVRIK_Channel_Set3DPosition(int32_t ChannelID, const TAVRIK_Vector3* Position);
TAVRIK_API int32_t TAVRIK_Channel_Get3DPosition(int32_t ChannelID, TAVRIK_Vector3* Position);
TAVRIK_API int32_t TAVRIK_Channel_SetVelocity(int32_t ChannelID, const TAVRIK_Vector3* Velocity);
TAVRIK_API int32_t TAVRIK_Channel_GetVelocity(int32_t ChannelID, TAVRIK_Vector3* Velocity);
/* Distances in the listener's units; 0.0 leaves that distance as it is. */
TAVRIK_API int32_t TAVRIK_Channel_SetMinMaxDistance(int32_t ChannelID, float MinDist, float MaxDist);
/* Either pointer may be null. */
TAVRIK_API int32_t TAVRIK_Channel_GetMinMaxDistance(int32_t ChannelID, float* MinDist, float* MaxDist);
/* Cone angles in degrees (0..360), outside volume in percent (0..100). */
TAVRIK_API int32_t TAVRIK_Channel_SetConeParameters(int32_t ChannelID, const TAVRIK_Vector3* Orientation,
                                                    int32_t InsideConeAngle, int32_t OutsideConeAngle,
                                                    int32_t OutsideVolume);
TAVRIK_API int32_t TAVRIK_Channel_GetConeParameters(int32_t ChannelID, TAVRIK_Vector3* Orientation,
                                                    int32_t* InsideConeAngle, int32_t* OutsideConeAngle,
                                                    int32_t* OutsideVolume);

/* ---- EAX ------------------------------------------------------------------- */

/* Version 1..3; the record is always the full 112 bytes. */
TAVRIK_API int32_t TAVRIK_Listener_EAX_SetProperties(int32_t Version, const TAVRIK_EaxListenerProperties* Properties);
TAVRIK_API int32_t TAVRIK_Listener_EAX_GetProperties(int32_t Version, TAVRIK_EaxListenerProperties* Properties);
/* One of the 26 standard environments, TAVRIK_ENVIRONMENT_GENERIC (0) to
 * TAVRIK_ENVIRONMENT_PSYCHOTIC (25), or TAVRIK_ENVIRONMENT_NONE (-1) for no room
 * effect. It is applied in the highest EAX version the device offers. */
TAVRIK_API int32_t TAVRIK_Listener_EAX_SetPreset(int32_t Preset);
/* Version 1..3; the record is always the full 72 bytes. */
TAVRIK_API int32_t TAVRIK_Channel_EAX_SetProperties(int32_t ChannelID, int32_t Version,
                                                    const TAVRIK_EaxChannelProperties* Properties);
TAVRIK_API int32_t TAVRIK_Channel_EAX_GetProperties(int32_t ChannelID, int32_t Version,
                                                    TAVRIK_EaxChannelProperties* Properties);

/* ---- ZoomFX ---------------------------------------------------------------- */

TAVRIK_API int32_t TAVRIK_Channel_ZOOMFX_SetProperties(int32_t ChannelID, const TAVRIK_ZoomFxProperties* Properties);
TAVRIK_API int32_t TAVRIK_Channel_ZOOMFX_GetProperties(int32_t ChannelID, TAVRIK_ZoomFxProperties* Properties);

/* ---- Short names ----------------------------------------------------------- */

#ifndef TAVRIK_NO_SHORT_NAMES
typedef TAVRIK_InitParams InitParams;
typedef TAVRIK_SampleDefault SampleDefault;
typedef TAVRIK_DeviceCaps DeviceCaps;
typedef TAVRIK_ChannelsInfo ChannelsInfo;
typedef TAVRIK_Vector3 Vector3;
typedef TAVRIK_EaxListenerProperties1 EaxListenerProperties1;
typedef TAVRIK_EaxListenerProperties2 EaxListenerProperties2;
typedef TAVRIK_EaxListenerProperties3 EaxListenerProperties3;
typedef TAVRIK_EaxListenerProperties EaxListenerProperties;
typedef TAVRIK_EaxChannelProperties1 EaxChannelProperties1;
typedef TAVRIK_EaxChannelProperties2 EaxChannelProperties2;
typedef TAVRIK_EaxChannelProperties3 EaxChannelProperties3;
typedef TAVRIK_EaxChannelProperties EaxChannelProperties;
typedef TAVRIK_ZoomFxProperties ZoomFxProperties;
#endif

#ifdef __cplusplus
}
#endif

#endif /* TAVRIK_TAVRIK_H */
