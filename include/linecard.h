// SPDX-License-Identifier: Apache-2.0
// linecard.h: the public interface of the linecard telephony engine.
//
// The engine drives analog telephony cards of 8 or 16 ports (FXO lines and
// FXS telephone sets). It moves 8 kHz G.711 mu-law audio between the cards and
// one CTDMAudio object per channel every 3 ms, runs the hook, ring, flash,
// dialling, DTMF, call-progress and caller-ID logic, reports everything through
// one event callback and takes every command through LC_DeviceIoControl.
//
// Threads: LC_DeviceIoOpen raises events 0-2 on the calling thread. After it
// returns, the callback is called from three engine threads (the 3 ms tick, the
// 50 ms timer thread and the signal thread), possibly at the same time. The
// engine holds none of its locks while calling back, so the callback may call
// LC_DeviceIoControl and CTDMAudio methods. The tick waits for the callback:
// keep it short, and do no I/O and take no lock that another thread holds
// across I/O in it.
//
// Commands from the tick thread (inside the callback of events 4, 5 and
// 10-13) never wait: the tick must not stop for the command lock, which the
// engine's other threads hold across driver calls, nor for a driver reply.
// - CMD_GET_TONE, CMD_GET_DETECT and CMD_PUT_PCM run at once, as from any
//   other thread; so do the global commands 5-7 and the any-state commands
//   17, 161, 162, 165, 215 and 216.
// - CMD_GET_GAIN_A/B and CMD_REG_READ ... CMD_AUX_WRITE need the driver's
//   reply: they return LC_ERR_WOULD_WAIT and do nothing but write 0 to the
//   bytes of `out` they would have filled (as when the driver gave no reply).
// - Every other command (CMD_FXO_OFFHOOK in answer to EVT_CALLER_ID, for
//   example) is checked at once (result codes 5, 8 and 10 as usual), then
//   queued in order behind the engine's own pending driver requests and run
//   by the engine's signal thread a moment later, with the same effect as if
//   issued directly. The result is returned before the command has run: a get
//   command issued right after it in the same callback still sees the state
//   before it. A dial string longer than 160 bytes, or a queue that is full
//   (512 entries), gives LC_ERR_WOULD_WAIT without effect.
//
// Ownership: buffers passed to LC_DeviceIoControl belong to the caller. Pointers
// passed as event values belong to the engine and are valid only during the
// callback. CTDMAudio objects are created and deleted by the engine; they are
// valid from their event 2 until LC_DeviceIoClose returns.
//
// Channels: the `channel` of LC_DeviceIoControl and of the event word counts
// from 0, in the engine's discovery order (the cards in the byte order of
// their socket names, then their ports). The console's log lines, ivrdesk-ctl
// and linecard-phone count the same channels from 1.
//
// Devices: each card is a socket in a class folder of the device directory,
// $LINECARD_DEVICE_DIR, /run/linecard when it is unset; the engine's
// single-instance lock (linecard.lock) lies there too.
#ifndef LINECARD_H
#define LINECARD_H

#include <cstddef>
#include <cstdint>
#include <memory>

// The library's version; the soname changes with the major number.
#define LINECARD_VERSION_MAJOR 0
#define LINECARD_VERSION_MINOR 1
#define LINECARD_VERSION_PATCH 0
#define LINECARD_VERSION "0.1.0"

#define LC_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Result codes of LC_DeviceIoOpen, LC_DeviceIoClose and LC_DeviceIoControl.
// Open also returns the errno value when neither device class can be listed.
// No exception leaves these functions: every failure is one of these codes.
// An open that fails leaves the engine closed, ready for another open.
enum : uint32_t {
    LC_OK = 0,
    LC_ERR_INSTANCE = 1,    // open: the single-instance lock could not be created
    LC_ERR_NO_CARD = 2,     // open: no card found
    LC_ERR_BUSY = 4,        // open: already opening/open/closing, or another process holds the engine
    LC_ERR_NOT_OPEN = 5,    // close: not open; control: the engine state is not Open
    LC_ERR_CHANNEL = 8,     // control: the channel has no slot, or the port type does not match
    LC_ERR_OPENING = 9,     // an application driver call was attempted while the engine is opening
    LC_ERR_BAD_BUFFER = 10, // control: `in` or `out` is null or shorter than the command needs
    LC_ERR_BAD_VALUE = 11,  // control: an input value is out of range (a negative or non-finite line gain)
    LC_ERR_WOULD_WAIT = 12, // control on the tick thread: the command would have to wait (see above)
    // Failures of the system under the engine. Above every errno value, so
    // open's errno results never read as one of them. A debug line names the
    // failure of the last two.
    LC_ERR_NO_MEMORY = 256, // memory ran out
    LC_ERR_SYSTEM = 257,    // the system refused a resource: a thread could not start
    LC_ERR_INTERNAL = 258   // an unexpected failure inside the engine
};

// ---------------------------------------------------------------------------
// Command codes of LC_DeviceIoControl. Codes 1-15 need an FXO channel, 16-127
// an FXS channel, 128 and above work on either. In/out layouts are little-endian.
enum : uint8_t {
    CMD_FXO_ONHOOK = 1,        // hang up (deferred inside the off-hook guard time)
    CMD_FXO_OFFHOOK = 2,       // seize or answer the line (deferred inside the on-hook guard time)
    CMD_FXO_FLASH = 3,         // hook flash for the flash time
    CMD_FXO_TONE_DETECT = 4,   // in: 1 byte LC_TONE_DETECT_OFF / LC_TONE_DETECT_ON
    CMD_SET_FLASH_TIMING = 5,  // global; in: uint16 minimum, maximum, flash time (ms)
    CMD_SET_CALLERID_MODE = 6, // global; in: 1 byte LC_CALLERID_FSK, _DTMF or _OFFHOOK_FSK
    CMD_SET_LINE_GAIN = 7,     // global; in: 32-bit float factor >= 0 on received FXO audio
    CMD_FXS_SET_CADENCE = 17,  // any state/type; in: six uint16 on1 off1 on2 off2 on3 off3 (ms)
    CMD_FXS_STOP_RING = 18,    // stop ringing the set
    CMD_FXS_RING = 19,         // in: CallerIdRecord (137 bytes) or null for no caller ID
    // in: 1 byte, nonzero = messages are waiting. Sends the set the on-hook
    // message-waiting indication (GR-30 MDMF 0x82, visual indicator on/off) as
    // Bell 202 FSK without ringing, and blinks the port's lamp (500 ms on,
    // 1500 ms off) while the set is idle and messages wait. While the set is
    // off-hook or ringing only the lamp changes: send it again after the set
    // hangs up.
    CMD_FXS_MESSAGE_WAITING = 20,
    CMD_DIAL = 129,          // in: digit string "0-9 * # A-D a-d ," (inLen bytes)
    CMD_GET_TONE = 130,      // out: 1 byte current tone number
    CMD_PLAY_TONE = 131,     // in: 1 byte tone number, 0 stops (needs status bit 0)
    CMD_SET_LED = 136,       // in: uint16 on, uint16 off (ms)
    CMD_GET_GAIN_A = 145,    // out: 1 byte level form
    CMD_SET_GAIN_A = 146,    // in: 1 byte level form
    CMD_GET_GAIN_B = 147,    // out: 1 byte level form
    CMD_SET_GAIN_B = 148,    // in: 1 byte level form
    CMD_GET_ECHO = 161,      // out: 1 byte echo-cancel flag (0 at open)
    CMD_SET_ECHO = 162,      // in: 1 byte; bit 0 runs the echo canceller
    CMD_GET_DETECT = 163,    // out: 1 byte detection flags
    CMD_SET_DETECT = 164,    // in: 1 byte; bit 0 DTMF on sent audio, bit 4 on received audio
    CMD_GET_CARD_CAPS = 165, // out: 1 byte: the LC_CAP_ bits of the channel's card (below)
    CMD_PUT_PCM = 177,       // in: one block of mu-law bytes pushed to the channel's CTDMAudio
    CMD_REG_READ = 209,      // in: register; out: 1 byte
    CMD_REG_WRITE = 210,     // in: register, value; out: 1 byte
    CMD_IND_READ = 211,      // in: register; out: uint16
    CMD_IND_WRITE = 212,     // in: register, uint16 value; out: uint16
    CMD_AUX_READ = 213,      // in: 1 byte; out: 1 byte
    CMD_AUX_WRITE = 214,     // in: 2 bytes; out: 1 byte
    CMD_GET_TEST_TONE = 215, // out: 1 byte test-tone flag
    CMD_SET_TEST_TONE = 216  // in: 1 byte; nonzero sends a 400 Hz test tone
};

// ---------------------------------------------------------------------------
// Event codes: bits 0-15 of the event word; bits 16-31 hold the channel.
enum : uint16_t {
    EVT_CARD_STATUS = 0,   // value: const uint8_t* one status byte per card
    EVT_PORT_LIST = 1,     // value: const uint8_t* two bytes per port: 'S'/'O'/'X', info byte; then 0, 0
    EVT_CHANNEL_AUDIO = 2, // value: CTDMAudio* of the channel
    EVT_LINE_STATE = 3,    // value: 1 idle, 2 off-hook, 3 ringing
    EVT_TONE = 4,          // value: call-progress class LC_TONE_DIAL ... LC_TONE_UNKNOWN
    EVT_CALLER_ID = 5,     // value: const CallerIdRecord*
    EVT_FXS_ONHOOK = 6,    // value: 0
    EVT_FXS_OFFHOOK = 7,   // value: 0
    EVT_DIAL_DONE = 8,     // value: const char* 128-byte copy of the last dial string
    EVT_FLASH = 9,         // value: 0
    EVT_DTMF = 10,         // value: key character received from the port
    EVT_DTMF_TX = 11,      // value: key character sent to the port
    EVT_RECORD_BLOCK = 12, // value: const uint8_t* one block of received audio
    EVT_PLAY_REQUEST = 13, // value: 0; the play buffer ran out
    EVT_CARD_LOST = 14,    // value: card index (0-based, discovery order); see below
    EVT_CARD_BACK = 15     // value: card index; see below
};

// A lost card: when a card's driver closes its connection (the driver process
// ended), the signal thread raises EVT_CARD_LOST once on every present channel
// of that card. Their calls are gone: the engine forgets their hook, ring,
// dial and caller-ID states, driver calls to the card fail without a debug
// line, and no audio moves; channel numbers and CTDMAudio objects stay. The
// engine tries to connect to the card again every 500 ms; when the driver is
// back and answers the card information with the same ports, it raises
// EVT_CARD_BACK on every channel of the card, and the timer thread then
// reports each channel's first state as after open (EVT_LINE_STATE idle for
// FXO, EVT_FXS_ONHOOK for FXS).

// Card capabilities: a card may announce in its card information that it
// knows more than an analog line can tell (a SIP card does). CMD_GET_CARD_CAPS
// reads them per channel; they are read again when a lost card comes back.
// A card that announces none behaves exactly as described everywhere else.
enum : uint8_t {
    // The card hands over the caller-ID record before the first ring. On an
    // FXO channel the signal thread raises EVT_CALLER_ID right after
    // EVT_LINE_STATE ringing (a record that comes before the ring waits for
    // it; one that comes during the ring is raised at once), so the callback
    // may answer with CMD_FXO_OFFHOOK on the first ring. Withheld and
    // unavailable callers give an empty number and name, as the absence codes
    // of an FSK message do. The engine's own caller-ID reception does not run
    // for a ring whose record the card handed over.
    LC_CAP_EARLY_CALLER_ID = 0x01,
    // The card says when the far end has cleared: the engine hangs the line up
    // and raises EVT_TONE class 2 at once, as after a busy tone. The hang-up
    // tone detector does not release calls on its channels (a steady tone or
    // music from the far end is no hang-up there).
    LC_CAP_FAR_END_CLEARED = 0x02,
    // The card's ports are digital (no hybrid, so no line echo to cancel):
    // the echo canceller is off by default on its channels (CMD_SET_ECHO
    // still turns it on); an application that turns it on for its analog
    // lines can leave these alone.
    LC_CAP_DIGITAL = 0x04
};

constexpr uint16_t LC_EventCode(uint32_t eventWord) {
    return static_cast<uint16_t>(eventWord & 0xFFFF);
}
constexpr uint16_t LC_EventChannel(uint32_t eventWord) {
    return static_cast<uint16_t>(eventWord >> 16);
}

// Line states of EVT_LINE_STATE. LC_LINE_UNREADY is never its value: it
// names the state of a line before its first report and while its card is
// lost (EVT_CARD_LOST), when no call is possible.
enum : uint8_t { LC_LINE_UNREADY = 0, LC_LINE_IDLE = 1, LC_LINE_OFFHOOK = 2, LC_LINE_RINGING = 3 };

// Call-progress classes of EVT_TONE, reported when the class changes.
enum : uint8_t {
    LC_TONE_DIAL = 1,       // dial tone, or no call-progress tone for 6 s (speech, silence)
    LC_TONE_BUSY = 2,       // busy tone: the far end hung up or is busy
    LC_TONE_RINGBACK = 3,   // ringback tone
    LC_TONE_CONGESTION = 4, // congestion tone
    LC_TONE_UNKNOWN = 5     // a tone of the zone's frequencies with no known cadence
};

// Modes of CMD_FXO_TONE_DETECT (any other byte turns detection off).
enum : uint8_t { LC_TONE_DETECT_OFF = 0, LC_TONE_DETECT_ON = 1 };

// Caller-ID modes of CMD_SET_CALLERID_MODE: how FXO lines receive the number.
enum : uint8_t {
    LC_CALLERID_FSK = 0,        // on-hook FSK (Bell 202 or V.23) or DTMF between the rings
    LC_CALLERID_DTMF = 1,       // DTMF before the first ring
    LC_CALLERID_OFFHOOK_FSK = 2 // the engine goes off-hook after the first ring to receive it
};

#pragma pack(push, 1)
// Caller-ID record: value of EVT_CALLER_ID and input of CMD_FXS_RING.
struct CallerIdRecord {
    char number[64]; // NUL-terminated
    char name[64];   // NUL-terminated
    char time[9];    // "MMDDhhmm" local time, NUL-terminated
};

// Third argument of LC_DeviceIoOpen.
struct OpenSettings {
    uint8_t country;     // index into the country table, 0 ARGENTINA ... 70 YEMEN
    uint8_t blockFormat; // 0: blocks of 16-bit linear samples; nonzero: mu-law bytes
    int16_t blockSize;   // bytes per play/record block, 160 by default
};
#pragma pack(pop)
static_assert(sizeof(CallerIdRecord) == 137, "CallerIdRecord is 137 bytes");
static_assert(offsetof(CallerIdRecord, name) == 64 && offsetof(CallerIdRecord, time) == 128,
              "CallerIdRecord field offsets");
static_assert(sizeof(OpenSettings) == 4, "OpenSettings is 4 bytes");

// The event callback. Its result is ignored by the engine.
using LC_EventCallback = uint32_t (*)(uint32_t eventWord, uintptr_t value, uintptr_t userData);

extern "C" {
LC_API uint32_t LC_DeviceIoOpen(LC_EventCallback callback, uintptr_t userData, const OpenSettings* settings);
LC_API uint32_t LC_DeviceIoClose();
LC_API uint32_t LC_DeviceIoControl(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen, void* out,
                                   uint32_t outLen);
// Ticks run since the library was loaded (one per 3 ms while open); any
// thread, never blocks. A host that watches the engine's health sees it
// advance while the tick runs and stand still when the tick stalls.
LC_API uint64_t LC_TickCount();
}

// ---------------------------------------------------------------------------
// Module resources: a table that a program or library builds into itself.
// Type names match without regard to case.
struct ResourceEntry {
    uint32_t id;         // numeric id; the low 16 bits are compared
    const char* type;    // resource type name, for example "WAVE"
    const uint8_t* data; // the resource's bytes
    size_t size;         // bytes
};
struct ResourceModule {
    const ResourceEntry* entries;
    size_t count;
};

// PCM forms of LoadPcmFile, LoadPcmResource and SaveToPcmFile.
enum : uint8_t { LC_PCM_LINEAR16 = 0, LC_PCM_MULAW = 1, LC_PCM_ALAW = 2 };

class CTDMAudioImpl;
struct CTDMAudioAccess;

// Per-channel audio object: plays prompts, records messages, echoes the line
// and takes pushed blocks. All audio crossing it is 8 kHz mu-law.
// Methods return 1 for success and 0 for failure unless stated; they may be
// called from any application thread. Playback and recording run on the
// object's own worker threads; the engine's tick only copies blocks.
class LC_API CTDMAudio {
  public:
    CTDMAudio();
    virtual ~CTDMAudio();
    CTDMAudio(const CTDMAudio&) = delete;
    CTDMAudio& operator=(const CTDMAudio&) = delete;

    // File loads refuse anything but a regular file (a FIFO, a device, a
    // folder) without blocking.
    int LoadPcmFile(const char* path, unsigned char format);
    int LoadPcmResource(const ResourceModule* module, unsigned int id, unsigned char format,
                        const char* type);
    int LoadWaveFile(const char* path);
    int LoadWaveResource(const ResourceModule* module, unsigned int id, const char* type);
    unsigned long GetLength(); // 8 kHz samples
    // 8 kHz samples handed to the engine to be heard (audio read ahead is not
    // counted): Pause, GetCurPos, then SeekTo to it later resumes without a gap.
    unsigned long GetCurPos();
    int SeekTo(unsigned long pos);
    int Play();
    int Pause();
    int Stop();
    int Close();
    int IsPlayFinished();
    // Recording. SaveToPcmFile and SaveToWaveFile create or truncate a
    // regular file (anything else is refused without blocking); a wave file
    // holds a valid header from then on, whose sizes are brought up to date
    // at least once a second while recording, so a file cut off by a crash
    // reads as the audio written up to the last second. A failed SaveTo*
    // leaves no record file. RecStop returns 0 when the recording's writes
    // failed (a full disk): the file then still holds every complete block
    // written before, described by its header.
    // A recording ended by a key keeps none of the key's tone: when only
    // that key and quiet (under -45 dBm0) were recorded after the last key
    // received from the line since RecStart, RecStop ends the recording
    // where the key began (a wave file at the last whole coded block of 505
    // samples before it).
    // On a 0 result these four leave the cause in errno (EBADF: no record file).
    int SaveToPcmFile(const char* path, unsigned char format);
    int SaveToWaveFile(const char* path);
    int RecStart();
    int RecStop();
    unsigned long GetRecLength(); // samples recorded since RecStart
    int EchoStart();
    int EchoStop();
    // Copies exactly one block (the engine's block size) from data; a len
    // shorter than the block size is refused (0). flag is not used.
    int PutPcmData(const unsigned char* data, unsigned int len, unsigned char flag);

  private:
    friend struct CTDMAudioAccess;
    std::unique_ptr<CTDMAudioImpl> impl_;
};

#endif // LINECARD_H
