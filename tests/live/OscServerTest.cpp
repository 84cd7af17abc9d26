// qor-live's OSC server over loopback: each kind of message lands on the one value it names and
// nothing else, a bundle lands at one frame boundary, and everything it cannot apply (including
// a flood of garbage) is counted and summarised, never applied and never fatal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/OscAddress.h"
#include "host/live/OscServer.h"
#include "tests/live/ParameterRows.h"

namespace {

using qor::ChainState;
using qor::OscServer;
using qor::ParameterInfo;
using qor::PluginState;
using qor::TapTempo;

using qor::test::row;

// Two plugins; the first's rows are not in the order of their indices, so a value written by
// index instead of by row lands on the wrong one.
ChainState makeChain() {
    // Row and index differ here on purpose: Motion Sens is row 0 with index 3, while Palette is
    // row 2 with index 0. The tests read `values` by row, so a write by index would put Palette's
    // value into Motion Sens.
    ParameterInfo motion = row(3, "Motion Sens", ffgl::FF_TYPE_STANDARD);
    motion.displayName = "Motion Sensitivity";
    ParameterInfo palette = row(0, "Palette", ffgl::FF_TYPE_OPTION, 0.0f, 3.0f);
    palette.options = {{"Solar", 0.0f}, {"Plasma", 1.0f}, {"Ice", 2.0f}, {"Toxic", 3.0f}};
    PluginState pyrella;
    pyrella.slot = 0;
    pyrella.name = "Qor Pyrella";
    pyrella.table =
        qor::ParameterTable({motion, row(4, "Mix", ffgl::FF_TYPE_STANDARD, 0.0f, 100.0f), palette,
                             row(1, "Invert", ffgl::FF_TYPE_BOOLEAN), row(2, "Flash", ffgl::FF_TYPE_EVENT)});
    // One value per row, in the order the table was given: Motion Sens 0.5, Mix 50, then Palette,
    // Invert and Flash at 0. The order here has to change with the table's, as the tests use fixed
    // row numbers such as `values[1]` for Mix.
    pyrella.values = {0.5f, 50.0f, 0.0f, 0.0f, 0.0f};
    PluginState tint;
    // Slots count from 0 but addresses count from 1, so this plugin is reached as /qor/2/... and
    // /qor/3/... lies past the end of the chain.
    tint.slot = 1;
    tint.name = "Qor Tint";
    tint.table = qor::ParameterTable({row(0, "Amount", ffgl::FF_TYPE_STANDARD)});
    tint.values = {0.25f};
    ChainState chain;
    chain.plugins = {pyrella, tint};
    return chain;
}

// Compares only what a message may change, plus the slot: names and parameter tables are not
// looked at. The bit comparison also tells 0.0 from -0.0, so expected values must be written
// exactly as the server would store them.
bool sameState(const ChainState& a, const ChainState& b) {
    if (a.plugins.size() != b.plugins.size()) return false;
    for (size_t i = 0; i < a.plugins.size(); ++i) {
        const PluginState &p = a.plugins[i], &q = b.plugins[i];
        if (p.slot != q.slot || p.bypass != q.bypass || p.values.size() != q.values.size()) return false;
        for (size_t k = 0; k < p.values.size(); ++k) {
            // Bit for bit: a NaN that slipped in must not compare as a change-free state.
            if (std::memcmp(&p.values[k], &q.values[k], sizeof(float)) != 0) return false;
        }
    }
    return true;
}

// One argument of a message to send.
struct Arg {
    // The OSC type tag, which selects the case in makeMessage. Numeric tags read `number`; 's',
    // 'S' and 'b' read `text`; the remaining tags use neither.
    char type;
    double number = 0.0;
    std::string text = {};
};

// The caller owns the result and must either free it, as sendAny does, or add it to a bundle that
// is freed recursively.
lo_message makeMessage(const std::vector<Arg>& args) {
    lo_message m = lo_message_new();
    for (const Arg& a : args) {
        switch (a.type) {
        case 'f':
            lo_message_add_float(m, float(a.number));
            break;
        case 'd':
            lo_message_add_double(m, a.number);
            break;
        case 'i':
            // The cast drops any fraction, and it is undefined for NaN or infinity, so the tests
            // send those only as 'f' or 'd'.
            lo_message_add_int32(m, int32_t(a.number));
            break;
        case 'h':
            lo_message_add_int64(m, int64_t(a.number));
            break;
        case 's':
            // The text ends at its first zero byte, so random bytes may arrive shorter than they
            // were drawn. The blob case passes a length and keeps them all.
            lo_message_add_string(m, a.text.c_str());
            break;
        case 'S':
            lo_message_add_symbol(m, a.text.c_str());
            break;
        case 'T':
            lo_message_add_true(m);
            break;
        case 'F':
            lo_message_add_false(m);
            break;
        case 'N':
            lo_message_add_nil(m);
            break;
        case 'I':
            lo_message_add_infinitum(m);
            break;
        case 'c':
            lo_message_add_char(m, 'x');
            break;
        case 't':
            lo_message_add_timetag(m, LO_TT_IMMEDIATE);
            break;
        case 'm': {
            uint8_t midi[4] = {0x90, 60, 127, 0};
            lo_message_add_midi(m, midi);
            break;
        }
        case 'b': {
            // liblo makes no empty blob.
            const std::string data = a.text.empty() ? "x" : a.text;
            // liblo copies the data into the blob and the blob into the message, which is why the
            // blob can be freed at once.
            lo_blob blob = lo_blob_new(int32_t(data.size()), data.data());
            lo_message_add_blob(m, blob);
            lo_blob_free(blob);
            break;
        }
        default:
            // A non-fatal failure, because gtest's ASSERT macros cannot be used in a function that
            // returns a value. The message is still returned, without this argument.
            ADD_FAILURE() << "no such test argument type " << a.type;
        }
    }
    return m;
}

class OscServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Port 0 lets the system choose a free port, so tests running at the same time do not
        // collide. The real number is then read back from port() to build the target address.
        server = OscServer::open(0, error);
        ASSERT_TRUE(server) << error;
        ASSERT_GT(server->port(), 0);
        target = lo_address_new("127.0.0.1", std::to_string(server->port()).c_str());
        server->setLog(true);
    }
    void TearDown() override {
        // gtest runs TearDown even when an ASSERT in SetUp has failed, and then the address may
        // not have been made yet.
        if (target) lo_address_free(target);
    }

    // Fails the test when liblo cannot send. The ASSERT leaves only this helper, so the calling
    // test carries on to its next line. The flood calls sendAny instead, because there a refused
    // send is no failure.
    void send(const std::string& path, const std::vector<Arg>& args) {
        ASSERT_GE(sendAny(path, args), 0) << lo_address_errstr(target);
    }
    int sendAny(const std::string& path, const std::vector<Arg>& args) {
        lo_message m = makeMessage(args);
        const int sent = lo_send_message(target, path.c_str(), m);
        lo_message_free(m);
        return sent;
    }
    // Polls frame after frame (loopback delivery is near immediate, but not promised) until
    // `count` more messages have been handled; fails after a second.
    void pollFor(long count, double now = 0.0) {
        // The goal is relative to what has been handled so far, applied or ignored alike: with 2
        // applied, 1 ignored and a count of 1 it is 4. Call this after sending and before any
        // other poll, or messages already handled would be waited for again.
        const long goal = server->applied() + server->ignored() + count;
        for (int i = 0; i < 1000 && server->applied() + server->ignored() < goal; ++i) {
            // `now` stays the same for every try, so a tap's time does not depend on how long
            // delivery took. The frame number does rise with each try, so tests cannot expect a
            // fixed frame in the log after this helper.
            server->poll(chain, tempo, now, frame++);
            if (server->applied() + server->ignored() < goal) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Equality also catches a surplus: if a poll handles more messages than were announced,
        // the total passes the goal and the test fails.
        ASSERT_EQ(server->applied() + server->ignored(), goal) << "messages did not arrive";
    }

    std::unique_ptr<OscServer> server;
    lo_address target = nullptr;
    ChainState chain = makeChain();
    // A tempo none of the tests sends, so finding 90 afterwards shows that nothing touched it.
    TapTempo tempo{90.0};
    int frame = 1;
};

TEST_F(OscServerTest, EachMessageSetsTheValueItNamesAndNothingElse) {
    struct Case {
        const char* path;
        std::vector<Arg> args;
        size_t plugin;
        int row; // -1: the plugin's bypass
        float value;
    };
    // The order matters, since each case starts from the state the one before left. Every case
    // asks for a value different from the one then held (Mix goes 50, 42, 99.5, 7, 100), so a
    // message without effect cannot pass. The numbers are exact as floats, which the bitwise
    // comparison needs.
    const std::vector<Case> cases = {
        {"/qor/1/motion_sens", {{'f', 0.25}}, 0, 0, 0.25f},
        {"/qor/1/motion_sensitivity", {{'f', 0.75}}, 0, 0, 0.75f}, // the display name, as an address
        {"/qor/1/Motion_Sens", {{'f', 0.125}}, 0, 0, 0.125f},
        {"/qor/1/mix", {{'i', 42}}, 0, 1, 42.0f},
        {"/qor/1/mix", {{'d', 99.5}}, 0, 1, 99.5f},
        {"/qor/1/mix", {{'h', 7}}, 0, 1, 7.0f},
        {"/qor/1/mix", {{'f', 100}}, 0, 1, 100.0f},
        {"/qor/1/palette", {{'s', 0, "ice"}}, 0, 2, 2.0f},
        {"/qor/1/palette", {{'S', 0, "PLASMA"}}, 0, 2, 1.0f},
        {"/qor/1/palette", {{'i', 3}}, 0, 2, 3.0f},
        {"/qor/1/palette", {{'f', 0}}, 0, 2, 0.0f},
        {"/qor/1/invert", {{'i', 1}}, 0, 3, 1.0f},
        {"/qor/1/invert", {{'F'}}, 0, 3, 0.0f},
        {"/qor/1/invert", {{'T'}}, 0, 3, 1.0f},
        {"/qor/1/flash", {{'f', 5.5}}, 0, 4, 5.5f}, // an event's value is passed on as sent
        {"/qor/2/amount", {{'f', 1}}, 1, 0, 1.0f},
        {"/qor/2/bypass", {{'i', 1}}, 1, -1, 1.0f},
        {"/qor/1/bypass", {{'T'}}, 0, -1, 1.0f},
        {"/qor/1/bypass", {{'f', 0}}, 0, -1, 0.0f},
        {"/qor/2/bypass", {{'F'}}, 1, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A full copy with one field changed: comparing it with the chain checks both that the
        // named value was set and that no other was.
        ChainState expected = chain;
        PluginState& plugin = expected.plugins[c.plugin];
        if (c.row < 0)
            plugin.bypass = c.value != 0.0f;
        else
            plugin.values[size_t(c.row)] = c.value;
        const long applied = server->applied();
        send(c.path, c.args);
        pollFor(1);
        EXPECT_EQ(server->applied(), applied + 1);
        // `rfind(text, 0) == 0` means "starts with". The address must be reported as it was sent,
        // capitals included, so /qor/1/Motion_Sens is not turned into lower case.
        EXPECT_EQ(server->lastMessage().rfind(std::string(c.path) + " ", 0), 0u) << server->lastMessage();
        EXPECT_TRUE(sameState(chain, expected));
        chain = expected; // the next case starts from the expected state either way
    }
    EXPECT_EQ(server->ignored(), 0);
    EXPECT_EQ(tempo.bpm(), 90.0);

    const std::vector<std::string> log = server->takeLog();
    ASSERT_EQ(log.size(), cases.size());
    EXPECT_EQ(log[7].rfind("frame ", 0), 0u) << log[7];
    // Entry 7 is the case that sent "ice": the log shows the option's own label, Ice, not the word
    // received. The frame number before the colon is left out, as it depends on how many polls
    // delivery took.
    EXPECT_EQ(log[7].substr(log[7].find(':')), ": /qor/1/palette Ice");
    EXPECT_EQ(server->lastMessage(), "/qor/2/bypass 0");
    EXPECT_TRUE(server->takeLog().empty());
}

TEST_F(OscServerTest, SetsTheTempoByValueAndByTaps) {
    send("/qor/bpm", {{'f', 140}});
    pollFor(1);
    EXPECT_DOUBLE_EQ(tempo.bpm(), 140.0);
    send("/qor/bpm", {{'i', 100}});
    pollFor(1);
    EXPECT_DOUBLE_EQ(tempo.bpm(), 100.0);

    // Taps half a second apart, each arriving at its own frame: 120 bpm. Any arguments will do.
    for (int i = 0; i < 5; ++i) {
        // The taps are stamped 10.0, 10.5, 11.0, 11.5 and 12.0 seconds, and 60 / 0.5 gives 120
        // bpm. Even taps carry no argument and odd ones carry an integer.
        send("/qor/tap", i % 2 ? std::vector<Arg>{{'i', 1}} : std::vector<Arg>{});
        pollFor(1, 10.0 + 0.5 * i);
    }
    EXPECT_NEAR(tempo.bpm(), 120.0, 1e-9);
    EXPECT_EQ(server->ignored(), 0);
    EXPECT_TRUE(sameState(chain, makeChain()));

    // While a MIDI clock has the tempo, both are ignored with the reason given; then apply again.
    server->holdTempo("the tempo follows MIDI clock");
    // The beat position is kept as well as the bpm, because a tap that got through could move the
    // beat while leaving the tempo at 120.
    const double beat = tempo.beats(20.0);
    send("/qor/bpm", {{'f', 140}});
    pollFor(1, 20.0);
    EXPECT_EQ(server->lastMessage(), "ignored: /qor/bpm: the tempo follows MIDI clock");
    send("/qor/tap", {});
    pollFor(1, 20.0);
    EXPECT_EQ(server->ignored(), 2);
    EXPECT_NEAR(tempo.bpm(), 120.0, 1e-9);
    EXPECT_NEAR(tempo.beats(20.0), beat, 1e-9);
    // The notice counts both messages but quotes only the first one and its reason; the dots stand
    // for the rest.
    EXPECT_EQ(server->takeNotice(20.0), "OSC: 2 messages ignored (/qor/bpm: the tempo follows MIDI clock, ...)");
    server->holdTempo("");
    send("/qor/bpm", {{'f', 140}});
    pollFor(1, 21.0);
    EXPECT_DOUBLE_EQ(tempo.bpm(), 140.0);
}

TEST_F(OscServerTest, EveryPacketWaitingAtAFrameBoundaryLandsAtThatFrame) {
    // A bundle, with a time tag an hour ahead: it is applied now, not held back.
    lo_timetag later;
    lo_timetag_now(&later);
    later.sec += 3600;
    lo_bundle bundle = lo_bundle_new(later);
    // The bundle takes these messages over, so they are not freed one by one;
    // lo_bundle_free_recursive below frees them with it.
    lo_bundle_add_message(bundle, "/qor/1/palette", makeMessage({{'s', 0, "Toxic"}}));
    lo_bundle_add_message(bundle, "/qor/1/mix", makeMessage({{'f', 10}}));
    lo_bundle_add_message(bundle, "/qor/2/bypass", makeMessage({{'i', 1}}));
    ASSERT_GE(lo_send_bundle(target, bundle), 0);
    lo_bundle_free_recursive(bundle);
    pollFor(3);
    std::vector<std::string> log = server->takeLog();
    ASSERT_EQ(log.size(), 3u);
    // Only the part before the colon, such as "frame 3", is compared between the lines, so the
    // test holds for whichever poll received the bundle.
    const std::string frameOf = log[0].substr(0, log[0].find(':'));
    for (const std::string& line : log) EXPECT_EQ(line.substr(0, line.find(':')), frameOf) << line;
    EXPECT_EQ(chain.plugins[0].values[2], 3.0f);
    EXPECT_EQ(chain.plugins[0].values[1], 10.0f);
    EXPECT_TRUE(chain.plugins[1].bypass);

    // Separate packets sent between two frames all land at the next one.
    for (int i = 1; i <= 50; ++i) send("/qor/1/mix", {{'i', double(i)}});
    // pollFor would spread the packets over several frames. Here all 50 must be waiting before the
    // single poll, so delivery gets a moment first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server->poll(chain, tempo, 0.0, 500);
    // 3 from the bundle and 50 from the loop. They are applied in the order sent, so Mix ends at
    // 50, and each one gets its own log line even though later ones overwrite it.
    EXPECT_EQ(server->applied(), 53);
    EXPECT_EQ(chain.plugins[0].values[1], 50.0f);
    log = server->takeLog();
    ASSERT_EQ(log.size(), 50u);
    EXPECT_EQ(log.back(), "frame 500: /qor/1/mix 50");
}

TEST_F(OscServerTest, IgnoresWhatItCannotApplyAndSaysSoOnceASecond) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, std::vector<Arg>>> refused = {
        {"/foo/bar", {{'f', 1}}},                 // not ours
        {"/qor/3/mix", {{'f', 1}}},               // past the chain
        {"/qor/3/bypass", {{'i', 1}}},            //
        {"/qor/1/sparkle", {{'f', 1}}},           // no such parameter
        {"/qor/1/mix", {{'s', 0, "high"}}},       // a word for a number
        {"/qor/1/mix", {{'f', 101}}},             // out of range
        {"/qor/1/mix", {{'f', -0.5}}},            //
        {"/qor/1/mix", {{'d', 1e300}}},           // beyond any float
        {"/qor/1/mix", {{'f', nan}}},             // not finite
        {"/qor/1/mix", {{'d', -inf}}},            //
        {"/qor/1/mix", {}},                       // no argument
        {"/qor/1/mix", {{'f', 1}, {'f', 2}}},     // two
        {"/qor/1/mix", {{'N'}}},                  // no number at all
        {"/qor/1/mix", {{'b', 0, "abcd"}}},       //
        {"/qor/1/motion_sens", {{'T'}}},          // flags only for booleans and events
        {"/qor/1/palette", {{'s', 0, "Purple"}}}, // not a label
        {"/qor/1/palette", {{'i', 7}}},           // not an option's number
        {"/qor/1/palette", {{'f', 1.5}}},         //
        {"/qor/1/invert", {{'f', 2}}},            // a boolean takes 0 to 1
        {"/qor/1/invert", {{'s', 0, "on"}}},      // words only for options
        {"/qor/1/flash", {{'s', 0, "go"}}},       //
        {"/qor/1/flash", {{'f', nan}}},           //
        {"/qor/1/bypass", {{'s', 0, "on"}}},      //
        {"/qor/1/bypass", {{'f', nan}}},          //
        {"/qor/1/bypass", {}},                    //
        {"/qor/bpm", {{'f', nan}}},               //
        {"/qor/bpm", {{'f', -5}}},                //
        {"/qor/bpm", {{'f', 19.5}}},              // a tempo is 20 to 300 BPM
        {"/qor/bpm", {{'f', 1e30f}}},             //
        {"/qor/bpm", {{'s', 0, "fast"}}},         //
        {"/qor/*/mix", {{'f', 1}}},               // patterns are not taken
    };
    for (const auto& message : refused) send(message.first, message.second);
    pollFor(long(refused.size()));
    EXPECT_EQ(server->applied(), 0);
    EXPECT_EQ(server->ignored(), long(refused.size()));
    EXPECT_TRUE(sameState(chain, makeChain()));
    EXPECT_EQ(tempo.bpm(), 90.0);
    EXPECT_TRUE(server->takeLog().empty());
    EXPECT_EQ(server->lastMessage(), "ignored: unknown address /qor/*/mix") << "the last one refused, and why";

    EXPECT_EQ(server->takeNotice(100.0),
              "OSC: " + std::to_string(refused.size()) + " messages ignored (unknown address /foo/bar, ...)");
    send("/qor/1/mix", {{'f', 500}});
    pollFor(1);
    // A notice held back is not lost: the message ignored here is reported at 101.0, a full second
    // after the last notice. The count there is 1, since each notice counts only what came after
    // the one before, while ignored() keeps the total.
    EXPECT_EQ(server->takeNotice(100.5), "") << "a second notice within the second";
    const std::string notice = server->takeNotice(101.0);
    EXPECT_EQ(notice.rfind("OSC: 1 message ignored (/qor/1/mix: Mix=500 is out of range;", 0), 0u) << notice;
    EXPECT_EQ(server->takeNotice(105.0), "") << "nothing ignored since";
}

TEST_F(OscServerTest, AFloodOfGarbageChangesNothingAndBreaksNothing) {
    // A plain UDP socket, because liblo sends only well-formed messages and part of the flood must
    // not be.
    const int raw = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(server->port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // A fixed seed, so a failing run can be repeated with the same draws.
    std::mt19937 random(1234);
    // Gives 0 to n - 1; n must not be 0.
    auto pick = [&](size_t n) { return size_t(random() % n); };
    auto bytes = [&](size_t n) {
        std::string text(n, '\0');
        for (char& c : text) c = char(random());
        return text;
    };
    // Addresses that look like ours but name nothing, and ours with arguments none of them takes.
    const std::vector<std::string> wrong = {"/qor/3/mix",  "/qor/16/bypass",
                                            "/qor/1/mixx", "/qor/1/",
                                            "/qor/0/mix",  "/qor/1/mix/x",
                                            "/qor/bpmx",   "/QOR/1/mix",
                                            "/qor/?/mix",  "/qor/1/m*",
                                            "/qor/1/Mix ", "qor/1/mix",
                                            "/",           ""};
    // /qor/tap is left out because it accepts any arguments: it would be applied and break the
    // check that nothing was.
    const std::vector<std::string> ours = {"/qor/1/motion_sens", "/qor/1/mix",    "/qor/1/palette", "/qor/1/invert",
                                           "/qor/1/flash",       "/qor/2/amount", "/qor/1/bypass",  "/qor/bpm"};
    // Each letter needs a case in makeMessage, or the flood fails on its own test argument.
    const std::string types = "ifdhsSbTFNItcm";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (int i = 0; i < 10000; ++i) {
        const int kind = int(pick(4));
        if (kind == 0) {
            // Bytes of any kind, some beginning as a message or a bundle does.
            std::string packet = bytes(pick(600));
            const int start = int(pick(3));
            // The length is given because the literal holds zero bytes, at which a plain
            // conversion would stop: 10 characters of address, 2 zeros, ",s" and 2 zeros make 16,
            // each part padded to a multiple of 4 as OSC requires. The random bytes then stand as
            // the string argument, which Mix refuses.
            if (start == 1) packet = std::string("/qor/1/mix\0\0,s\0\0", 16) + packet;
            if (start == 2) packet = std::string("#bundle\0", 8) + packet;
            sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } else if (kind == 1) {
            std::vector<Arg> args;
            for (size_t n = pick(4); n > 0; --n)
                args.push_back({types[pick(types.size())], double(int(random() % 201) - 100), bytes(pick(12))});
            sendAny(wrong[pick(wrong.size())] + (pick(4) == 0 ? bytes(pick(8)) : ""), args);
        } else {
            // Ours, but with a count or a kind of argument they refuse.
            const std::string& path = ours[pick(ours.size())];
            std::vector<Arg> args;
            switch (pick(5)) {
            case 0:
                break;
            case 1:
                // The first argument alone would be valid for several of these addresses, so it is
                // the second that must get the message refused.
                args = {{'f', 0.5}, {types[pick(types.size())], 1, "x"}};
                break;
            case 2:
                // 'T' and 'F' are missing because Invert and the bypasses accept them. pick(6)
                // stays within the six letters and never reaches the literal's closing zero.
                args = {{"bNItcm"[pick(6)], 0, bytes(pick(8))}};
                break;
            case 3:
                args = {{"fd"[pick(2)], pick(2) ? nan : (pick(2) ? inf : -inf)}};
                break;
            default:
                // The leading x keeps the word from ever matching a Palette label, whatever bytes
                // follow.
                args = {{'s', 0, "x" + bytes(pick(8))}};
                break;
            }
            sendAny(path, args);
        }
        // Polled as frames would be, so the socket's buffer is never what drops them.
        if (i % 50 == 49) server->poll(chain, tempo, 0.0, frame++);
    }
    close(raw);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server->poll(chain, tempo, 0.0, frame++);

    // gtest evaluates the streamed text only when the check fails. That matters, as front() on an
    // empty log would be undefined; when something was applied, the log has a line to show.
    EXPECT_EQ(server->applied(), 0) << server->takeLog().front();
    // Only a lower bound, since raw packets that are no OSC message need not be counted. About
    // three in four of the 10000 rounds go through sendAny, some 7500.
    EXPECT_GT(server->ignored(), 5000);
    EXPECT_TRUE(sameState(chain, makeChain()));
    EXPECT_EQ(tempo.bpm(), 90.0);
    EXPECT_NE(server->takeNotice(1000.0), "");

    // And it still listens.
    send("/qor/1/mix", {{'f', 12}});
    pollFor(1);
    EXPECT_EQ(chain.plugins[0].values[1], 12.0f);
}

TEST(OscServer, APortInUseOrOutOfRangeFailsWithOneLine) {
    std::string error;
    // Must stay alive to the end of the test, as it is what keeps the port taken.
    const std::unique_ptr<OscServer> first = OscServer::open(0, error);
    ASSERT_TRUE(first) << error;
    const std::string port = std::to_string(first->port());
    // One port already bound and one just beyond each end of the valid range. Each error has to
    // name the port asked for.
    for (int taken : {first->port(), -1, 65536}) {
        SCOPED_TRACE(taken);
        error.clear();
        EXPECT_FALSE(OscServer::open(taken, error));
        EXPECT_NE(error.find(std::to_string(taken)), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    error.clear();
    EXPECT_FALSE(OscServer::open(first->port(), error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST(OscServer, ListsEveryAddressWithWhatItTakes) {
    // Parameters come in row order, not index order, with the plugin's bypass after them and the
    // tempo addresses last.
    const std::vector<std::string> expected = {
        "/qor/1/motion_sens f  0 to 1",
        "/qor/1/mix f  0 to 100",
        "/qor/1/palette s|i  Solar, Plasma, Ice, Toxic",
        "/qor/1/invert i  0 or 1",
        "/qor/1/flash f  event: pressed by any number but 0",
        "/qor/1/bypass i",
        "/qor/2/amount f  0 to 1",
        "/qor/2/bypass i",
        "/qor/bpm f  20 to 300",
        "/qor/tap",
    };
    EXPECT_EQ(OscServer::addresses(makeChain()), expected);
    // Every listed address is one the server reads.
    for (const std::string& line : expected) {
        qor::OscAddress address;
        // The address ends at the first space. /qor/tap has none, so find gives npos and substr
        // takes the whole line.
        EXPECT_TRUE(qor::parseOscAddress(line.substr(0, line.find(' ')), address)) << line;
    }
}

} // namespace
