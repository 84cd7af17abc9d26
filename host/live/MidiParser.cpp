#include "host/live/MidiParser.h"

namespace qor {

namespace {

// Data bytes that follow a status byte: 2 for note off/on, poly pressure, control change and
// pitch bend, 1 for program change and channel pressure; for the system common ones, 1 for time
// code and song select, 2 for song position, 0 for tune request and the undefined 0xF4, 0xF5.
int dataBytes(uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
        }
    default:
        return 2;
    }
}

} // namespace

void MidiParser::reset() {
    status_ = 0;
    have_ = 0;
    sysex_ = false;
}

bool MidiParser::push(uint8_t byte, MidiMessage& out) {
    if (byte >= 0xF8) {
        // Real time: a message of its own wherever it falls, which leaves the one around it whole.
        using T = MidiMessage::Type;
        T type;
        switch (byte) {
        case 0xF8:
            type = T::Clock;
            break;
        case 0xFA:
            type = T::Start;
            break;
        case 0xFB:
            type = T::Continue;
            break;
        case 0xFC:
            type = T::Stop;
            break;
        default:
            return false; // 0xF9, 0xFD undefined; 0xFE active sensing; 0xFF reset
        }
        out = MidiMessage{};
        out.type = type;
        return true;
    }
    if (byte >= 0x80) {
        // Any other status byte ends what came before it: a message still short of its data is
        // dropped, and system exclusive ends even without its 0xF7.
        dropped_ += have_;
        have_ = 0;
        sysex_ = byte == 0xF0;
        // System exclusive and system common messages cancel running status; 0xF7 is only an end.
        status_ = (byte == 0xF0 || byte == 0xF7) ? 0 : byte;
        if (status_ >= 0xF0 && dataBytes(status_) == 0) status_ = 0; // tune request, undefined
        return false;
    }
    if (sysex_) return false;
    if (status_ == 0) {
        ++dropped_;
        return false;
    }
    data_[have_++] = byte;
    if (have_ < dataBytes(status_)) return false;
    have_ = 0;

    out = MidiMessage{};
    const uint8_t status = status_;
    if (status >= 0xF0) {
        // No running status after a system common message.
        status_ = 0;
        if (status != 0xF2) return false; // time code, song select
        out.type = MidiMessage::Type::SongPosition;
        out.wide = uint16_t(data_[0] | data_[1] << 7);
        return true;
    }
    out.channel = uint8_t((status & 0x0F) + 1);
    switch (status & 0xF0) {
    case 0x80:
        out.type = MidiMessage::Type::NoteOff;
        out.number = data_[0];
        out.value = data_[1];
        return true;
    case 0x90:
        out.type = data_[1] == 0 ? MidiMessage::Type::NoteOff : MidiMessage::Type::NoteOn;
        out.number = data_[0];
        out.value = data_[1];
        return true;
    case 0xB0:
        out.type = MidiMessage::Type::ControlChange;
        out.number = data_[0];
        out.value = data_[1];
        return true;
    case 0xC0:
        out.type = MidiMessage::Type::ProgramChange;
        out.number = data_[0];
        return true;
    case 0xE0:
        out.type = MidiMessage::Type::PitchBend;
        out.wide = uint16_t(data_[0] | data_[1] << 7);
        return true;
    default:
        return false; // polyphonic and channel pressure: read past, not used
    }
}

void MidiParser::feed(const uint8_t* bytes, size_t count, std::vector<MidiMessage>& out) {
    MidiMessage message;
    for (size_t i = 0; i < count; ++i) {
        if (push(bytes[i], message)) out.push_back(message);
    }
}

} // namespace qor
