// The OSC addresses of qor-live, read and written: what each names, and every malformed kind a
// sender or a fuzzer may send refused.
#include <gtest/gtest.h>

#include <string>

#include "host/OscAddress.h"

namespace {

using qor::OscAddress;

// Runs parseOscAddress over a table of addresses it has to accept and a list it has to refuse,
// then checks the texts oscParameterAddress builds. The parser reports success by its return value
// and fills an OscAddress owned by the caller. The last test joins the two functions: a written
// address is parsed again and has to give back the position and the lower-cased name.
TEST(OscAddress, ReadsWhatEachAddressNames) {
    struct Case {
        const char* address;
        OscAddress::Kind kind;
        int position;
        const char* name;
    };
    const Case cases[] = {
        {"/qor/1/motion_sens", OscAddress::Kind::Parameter, 1, "motion_sens"},
        {"/qor/16/mix", OscAddress::Kind::Parameter, 16, "mix"},
        {"/qor/2/bypass", OscAddress::Kind::Bypass, 2, ""},
        {"/qor/bpm", OscAddress::Kind::Bpm, 0, ""},
        {"/qor/tap", OscAddress::Kind::Tap, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A fresh result for each case, so no field left by an earlier address can satisfy a later
        // check.
        OscAddress a;
        ASSERT_TRUE(qor::parseOscAddress(c.address, a));
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.position, c.position);
        EXPECT_EQ(a.name, c.name);
    }
}

// Positions run from 1 to 16 in plain digits: 0 and 17 lie just outside, and "01", "+1" and "1x"
// are refused although a lenient number parser would read 1 from them. The prefix is
// case-sensitive.
TEST(OscAddress, RefusesEveryOtherAddress) {
    for (const std::string& address : {std::string(""),
                                       std::string("/"),
                                       std::string("/qor"),
                                       std::string("/qor/"),
                                       std::string("qor/1/mix"),
                                       std::string("/QOR/1/mix"),
                                       std::string("/qor/0/mix"),
                                       std::string("/qor/17/mix"),
                                       std::string("/qor/01/mix"),
                                       std::string("/qor/+1/mix"),
                                       std::string("/qor/-1/mix"),
                                       std::string("/qor/1x/mix"),
                                       std::string("/qor/99999999999/mix"),
                                       std::string("/qor/1/"),
                                       std::string("/qor/1"),
                                       std::string("/qor/1/mix/x"),
                                       std::string("/qor//mix"),
                                       std::string("/qor/bpm/1"),
                                       std::string("/qor/taps"),
                                       std::string("/qor/1//")}) {
        SCOPED_TRACE(address);
        OscAddress a;
        EXPECT_FALSE(qor::parseOscAddress(address, a));
    }
}

TEST(OscAddress, WritesAParameterAddressInLowerCase) {
    EXPECT_EQ(qor::oscParameterAddress(1, "Motion_Sens"), "/qor/1/motion_sens");
    // What a sender could not type, or what parseOscAddress would divide, becomes '_'.
    EXPECT_EQ(qor::oscParameterAddress(2, "Motion Sens"), "/qor/2/motion_sens");
    // Each refused character becomes its own underscore, with no merging: the space and "{" after
    // "Out" give two, the "*" between L and R gives one.
    EXPECT_EQ(qor::oscParameterAddress(2, "In/Out {L*R}"), "/qor/2/in_out__l_r_");
    OscAddress a;
    ASSERT_TRUE(qor::parseOscAddress(qor::oscParameterAddress(3, "Key_Colour"), a));
    EXPECT_EQ(a.position, 3);
    EXPECT_EQ(a.name, "key_colour");
}

} // namespace
