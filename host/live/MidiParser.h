// MIDI bytes read as messages: what qor-live takes from a controller (notes, control changes,
// program changes, pitch bend) and from a clock (pulses, start, continue, stop, song position).
// The parser reads a byte stream of any shape, one port's worth: running status; real-time bytes
// (0xF8..0xFF) anywhere, even inside another message, without disturbing it; system exclusive
// skipped whole however long; stray data bytes and messages cut short by the next status byte
// dropped. RtMidi hands over whole messages, but a stream cut anywhere reads the same.
// Pure, no threads, no allocation per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qor {

struct MidiMessage {
    enum class Type : uint8_t {
        NoteOn,        // velocity 1..127; a note on at velocity 0 is read as a NoteOff
        NoteOff,       // with its release velocity
        ControlChange, // number = controller 0..127, value 0..127
        ProgramChange, // number = program 0..127
        PitchBend,     // wide = 0..16383, 8192 at rest
        Clock,         // 0xF8, 24 a quarter note
        Start,         // 0xFA
        Continue,      // 0xFB
        Stop,          // 0xFC
        SongPosition,  // 0xF2, wide = sixteenth notes since the song's start
    };
    Type type = Type::Clock;
    uint8_t channel = 0; // 1..16 for channel messages; 0 for the system ones
    uint8_t number = 0;  // note, controller or program
    uint8_t value = 0;   // velocity or controller value
    uint16_t wide = 0;   // pitch bend, song position

    bool isRealTime() const { return type >= Type::Clock && type <= Type::Stop; }
    bool operator==(const MidiMessage& o) const {
        return type == o.type && channel == o.channel && number == o.number && value == o.value && wide == o.wide;
    }
    bool operator!=(const MidiMessage& o) const { return !(*this == o); }
};

class MidiParser {
public:
    // Reads one byte; true with `out` set when it completes a message (a real-time byte completes
    // one by itself). Bytes that make no message (active sensing, system reset, undefined bytes,
    // time code, song select, tune request, system exclusive) return false and are forgotten.
    bool push(uint8_t byte, MidiMessage& out);
    // push() for each of `count` bytes, the messages appended to `out` in the order they end.
    void feed(const uint8_t* bytes, size_t count, std::vector<MidiMessage>& out);

    // Forgets running status and any message begun, as after a reconnect.
    void reset();

    // Data bytes dropped since construction: strays with no status to belong to, and those of
    // messages a new status byte cut short. System exclusive bytes are not counted.
    uint64_t dropped() const { return dropped_; }

private:
    uint8_t status_ = 0; // the channel or system common message being read; 0 for none
    uint8_t data_[2] = {0, 0};
    uint8_t have_ = 0;   // data bytes of status_ read so far
    bool sysex_ = false; // inside system exclusive: data bytes skipped
    uint64_t dropped_ = 0;
};

} // namespace qor
