#include <gtest/gtest.h>

#include <atomic>

#include "system/SystemInfo.h"
#include "system/Telephony.h"

namespace {

TEST(Telephony, EveryCallCentreHearsCallEvents) {
    auto center = ns::make<sys::CallCenter>();
    auto other = ns::make<sys::CallCenter>();
    std::vector<std::string> heard;
    std::atomic<int> otherHeard{0};
    center->setCallEventHandler([&](const ns::Ref<sys::Call>& c) { heard.push_back(c->callID() + " " + c->callState()); });
    other->setCallEventHandler([&](const ns::Ref<sys::Call>&) { ++otherHeard; });

    sys::CallCenter::simulateCallEvent("1", sys::CallStateIncoming);
    EXPECT_EQ(center->currentCalls().size(), 1u);
    sys::CallCenter::simulateCallEvent("1", sys::CallStateConnected);
    EXPECT_EQ(center->currentCalls().at(0)->callState(), sys::CallStateConnected);
    sys::CallCenter::simulateCallEvent("1", sys::CallStateDisconnected);
    EXPECT_TRUE(center->currentCalls().empty());
    EXPECT_EQ(heard, (std::vector<std::string>{"1 CTCallStateIncoming", "1 CTCallStateConnected",
                                               "1 CTCallStateDisconnected"}));
    EXPECT_EQ(otherHeard, 3);

    // A centre that is gone hears nothing (and does not crash the event).
    other.reset();
    sys::CallCenter::simulateCallEvent("2", sys::CallStateDialing);
    EXPECT_EQ(heard.size(), 4u);
}

TEST(Telephony, TheCarrierIsAbsentUntilSet) {
    sys::TelephonyNetworkInfo info;
    EXPECT_FALSE(info.subscriberCellularProvider());
    sys::TelephonyNetworkInfo::setCarrier(ns::make<sys::Carrier>("Carrier", "310", "410", "us"));
    ASSERT_TRUE(info.subscriberCellularProvider());
    EXPECT_EQ(info.subscriberCellularProvider()->isoCountryCode(), "us");
}

TEST(SystemInfo, NamedPropertiesComeFromTheSystemUnlessSet) {
    EXPECT_FALSE(sys::SystemInfo::stringForName("hw.machine").empty());
    EXPECT_FALSE(sys::SystemInfo::stringForName("hw.model").empty());
    EXPECT_EQ(sys::SystemInfo::stringForName("no.such.name"), "");
    sys::SystemInfo::setStringForName("hw.machine", "iPhone2,1");
    EXPECT_EQ(sys::SystemInfo::stringForName("hw.machine"), "iPhone2,1");
    sys::SystemInfo::setStringForName("hw.machine", "");
    EXPECT_NE(sys::SystemInfo::stringForName("hw.machine"), "iPhone2,1");
}

} // namespace
