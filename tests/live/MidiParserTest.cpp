// The MIDI byte parser on streams a cable or a driver can deliver: whole messages, running
// status, real-time bytes inside other messages, system exclusive in the middle, messages cut
// short and stray data bytes, each read the same wherever the stream is cut between deliveries.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/live/MidiParser.h"

namespace {

using qor::MidiMessage;
using qor::MidiParser;
using Type = MidiMessage::Type;

MidiMessage channel(Type type, int channel, int number, int value = 0) {
    MidiMessage m;
    m.type = type;
    m.channel = uint8_t(channel);
    m.number = uint8_t(number);
    m.value = uint8_t(value);
    return m;
}
MidiMessage cc(int ch, int number, int value) {
    return channel(Type::ControlChange, ch, number, value);
}
MidiMessage on(int ch, int note, int velocity) {
    return channel(Type::NoteOn, ch, note, velocity);
}
MidiMessage off(int ch, int note, int velocity) {
    return channel(Type::NoteOff, ch, note, velocity);
}
MidiMessage system(Type type, int wide = 0) {
    MidiMessage m;
    m.type = type;
    m.wide = uint16_t(wide);
    return m;
}
MidiMessage bend(int ch, int wide) {
    MidiMessage m = channel(Type::PitchBend, ch, 0);
    m.wide = uint16_t(wide);
    return m;
}

std::string describe(const MidiMessage& m) {
    return "{type " + std::to_string(int(m.type)) + " ch " + std::to_string(m.channel) + " n " +
           std::to_string(m.number) + " v " + std::to_string(m.value) + " w " + std::to_string(m.wide) + "}";
}
std::string describe(const std::vector<MidiMessage>& list) {
    std::string text;
    for (const MidiMessage& m : list) text += describe(m) + " ";
    return text;
}

struct StreamCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<MidiMessage> expected;
    uint64_t dropped; // data bytes the parser should report dropped
};

const std::vector<uint8_t> kLongSysex = [] {
    // Far longer than any buffer a parser might keep, with every data value in it.
    std::vector<uint8_t> bytes{0xF0};
    for (int i = 0; i < 5000; ++i) bytes.push_back(uint8_t(i % 128));
    bytes.push_back(0xF7);
    return bytes;
}();

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b, const std::vector<uint8_t>& c = {}) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

const StreamCase kStreams[] = {
    {"whole messages",
     {0x90, 60, 100, 0x80, 60, 64, 0xB3, 7, 127, 0xC9, 5, 0xE0, 0x00, 0x40},
     {on(1, 60, 100), off(1, 60, 64), cc(4, 7, 127), channel(Type::ProgramChange, 10, 5), bend(1, 8192)},
     0},
    {"note on at velocity 0 is a note off", {0x9F, 36, 0}, {off(16, 36, 0)}, 0},
    {"running status",
     {0xB0, 1, 10, 2, 20, 3, 30, 0x90, 60, 1, 60, 0},
     {cc(1, 1, 10), cc(1, 2, 20), cc(1, 3, 30), on(1, 60, 1), off(1, 60, 0)},
     0},
    {"running status for one-byte messages",
     {0xC2, 1, 2, 3},
     {channel(Type::ProgramChange, 3, 1), channel(Type::ProgramChange, 3, 2), channel(Type::ProgramChange, 3, 3)},
     0},
    {"clock inside a control change",
     {0xB0, 0xF8, 7, 0xF8, 100},
     {system(Type::Clock), system(Type::Clock), cc(1, 7, 100)},
     0},
    {"transport inside running status",
     {0xB0, 7, 1, 7, 0xFA, 2, 0xFC, 0xFB, 7, 3},
     {cc(1, 7, 1), system(Type::Start), cc(1, 7, 2), system(Type::Stop), system(Type::Continue), cc(1, 7, 3)},
     0},
    {"active sensing, reset and undefined real-time bytes are nothing",
     {0xFE, 0x90, 0xFF, 60, 0xF9, 0xFD, 100},
     {on(1, 60, 100)},
     0},
    {"system exclusive between messages",
     concat({0xB0, 1, 1}, {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}, {0xB0, 1, 2}),
     {cc(1, 1, 1), cc(1, 1, 2)},
     0},
    {"a long system exclusive, a clock inside it",
     concat({0x90, 60, 100}, concat(kLongSysex, {0xF8}), {0x80, 60, 0}),
     {on(1, 60, 100), system(Type::Clock), off(1, 60, 0)},
     0},
    {"real time inside system exclusive",
     {0xF0, 1, 2, 0xF8, 3, 0xF7, 0xC0, 9},
     {system(Type::Clock), channel(Type::ProgramChange, 1, 9)},
     0},
    // After system exclusive, running status is gone: the data bytes that follow are strays.
    {"no running status after system exclusive", {0xB0, 1, 1, 0xF0, 5, 0xF7, 1, 2}, {cc(1, 1, 1)}, 2},
    {"system exclusive ended by a status byte, no 0xF7", {0xF0, 1, 2, 3, 0x90, 60, 100}, {on(1, 60, 100)}, 0},
    {"a stray 0xF7 is nothing", {0xF7, 0xB0, 1, 2}, {cc(1, 1, 2)}, 0},
    {"stray data before any status", {1, 2, 3, 0xB0, 4, 5}, {cc(1, 4, 5)}, 3},
    {"a message cut short by the next status", {0x90, 60, 0xB0, 7, 99}, {cc(1, 7, 99)}, 1},
    {"a two-byte message cut after its status", {0xE0, 0xC0, 3}, {channel(Type::ProgramChange, 1, 3)}, 0},
    {"truncated at the end of the stream", {0xB0, 7, 1, 0xB0, 7}, {cc(1, 7, 1)}, 0},
    {"song position", {0xF2, 0x10, 0x01}, {system(Type::SongPosition, 0x10 | 1 << 7)}, 0},
    // System common messages cancel running status and take their own data bytes.
    {"time code and song select cancel running status", {0xB0, 1, 1, 0xF1, 0x23, 1, 2, 0xF3, 4, 5}, {cc(1, 1, 1)}, 3},
    {"tune request takes no data", {0x90, 60, 1, 0xF6, 60, 2}, {on(1, 60, 1)}, 2},
    {"pressure messages are read past", {0xA0, 60, 10, 0xD0, 20, 0xB0, 1, 2}, {cc(1, 1, 2)}, 0},
};

// Each stream fed whole, then cut at every place into two deliveries: the same messages
// either way, as a parser keeps its place between RtMidi's packets.
TEST(MidiParser, ReadsStreams) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        MidiParser whole;
        std::vector<MidiMessage> got;
        whole.feed(c.bytes.data(), c.bytes.size(), got);
        EXPECT_EQ(got, c.expected) << describe(got);
        EXPECT_EQ(whole.dropped(), c.dropped);

        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            MidiParser parser;
            std::vector<MidiMessage> two;
            parser.feed(c.bytes.data(), cut, two);
            parser.feed(c.bytes.data() + cut, c.bytes.size() - cut, two);
            ASSERT_EQ(two, c.expected) << "cut at " << cut << ": " << describe(two);
        }
    }
}

// reset() forgets running status and a message begun, as after a reconnect.
TEST(MidiParser, ResetForgetsTheStream) {
    MidiParser parser;
    std::vector<MidiMessage> got;
    const uint8_t first[] = {0xB0, 7, 64, 8};
    parser.feed(first, sizeof first, got);
    parser.reset();
    const uint8_t strays[] = {66, 9, 67};
    parser.feed(strays, sizeof strays, got);
    EXPECT_EQ(got, std::vector<MidiMessage>{cc(1, 7, 64)}) << describe(got);
}

// Noise: random bytes never make the parser read past what it was given, and every message it
// makes is well formed (channels 1..16 on channel messages only, data within 7 bits).
TEST(MidiParser, RandomBytesMakeOnlyWellFormedMessages) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    MidiParser parser;
    std::vector<MidiMessage> got;
    std::vector<uint8_t> bytes(200000);
    for (uint8_t& b : bytes) b = uint8_t(byte(random));
    parser.feed(bytes.data(), bytes.size(), got);
    EXPECT_FALSE(got.empty());
    for (const MidiMessage& m : got) {
        const bool onChannel = m.type <= Type::PitchBend;
        EXPECT_EQ(m.channel >= 1 && m.channel <= 16, onChannel) << describe(m);
        EXPECT_LT(m.number, 128) << describe(m);
        EXPECT_LT(m.value, 128) << describe(m);
        EXPECT_LT(m.wide, 16384) << describe(m);
        if (m.type == Type::NoteOn) {
            EXPECT_GT(m.value, 0) << describe(m);
        }
    }
}

} // namespace
