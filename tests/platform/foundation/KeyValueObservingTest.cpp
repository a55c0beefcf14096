#include "foundation/KeyValueObserving.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Properties.h"

using ns::KVO;
using ns::Value;

namespace {

class Frame : public ns::Object {
public:
    static void registerKeys() {
        ns::Properties::add<Frame>("width", [](const Frame& f) { return Value(f.width_); });
    }
    void setWidth(int w) {
        KVO::willChange(this, "width");
        width_ = w;
        KVO::didChange(this, "width");
    }
    // Two changes in one outer bracket.
    void grow() {
        KVO::willChange(this, "width");
        setWidth(width_ + 1);
        setWidth(width_ + 1);
        KVO::didChange(this, "width");
    }

private:
    int width_ = 0;
};

struct Watcher : ns::Object {};

class KVOTest : public ::testing::Test {
protected:
    void SetUp() override { Frame::registerKeys(); }
    std::vector<std::string> log;
    KVO::Callback record(const std::string& who) {
        return [this, who](const Value& o, const Value& n) {
            log.push_back(who + " " + o.asString() + "->" + n.asString());
        };
    }
};

} // namespace

TEST_F(KVOTest, ObserversGetOldAndNewValues) {
    auto f = ns::make<Frame>();
    auto token = KVO::addObserver(f.get(), "width", record("a"));
    EXPECT_TRUE(KVO::hasObservers(f.get(), "width"));
    f->setWidth(10);
    f->grow();
    KVO::notify(f.get(), "width", Value(1), Value(2));
    KVO::removeObserver(token);
    f->setWidth(99);
    EXPECT_EQ(log, (std::vector<std::string>{"a 0->10", "a 10->11", "a 11->12", "a 10->12", "a 1->2"}));
    EXPECT_FALSE(KVO::hasObservers(f.get(), "width"));
}

TEST_F(KVOTest, WeakObserverEndsWithItsOwnerAndRemovalByObserver) {
    auto f = ns::make<Frame>();
    auto w1 = ns::make<Watcher>();
    auto w2 = ns::make<Watcher>();
    KVO::addObserver(f.get(), "width", w1, record("w1"));
    KVO::addObserver(f.get(), "width", w2, record("w2"));
    KVO::addObserver(f.get(), "height", w2, record("w2h"));
    f->setWidth(1);
    w1.reset();
    f->setWidth(2);
    KVO::removeObserver(f.get(), w2.get(), "width");
    f->setWidth(3);
    KVO::notify(f.get(), "height", Value(), Value(5));
    KVO::removeAllObservers(f.get());
    KVO::notify(f.get(), "height", Value(), Value(6));
    EXPECT_EQ(log, (std::vector<std::string>{"w1 0->1", "w2 0->1", "w2 1->2", "w2h ->5"}));
}

TEST_F(KVOTest, ObserverRemovingAnotherDuringACallbackAndADeadObject) {
    auto f = ns::make<Frame>();
    KVO::Token second = 0;
    KVO::addObserver(f.get(), "width", [&](const Value&, const Value&) {
        log.push_back("first");
        KVO::removeObserver(second);
    });
    second = KVO::addObserver(f.get(), "width", record("second"));
    f->setWidth(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    // The observation of an object that died does not match one made at its address.
    const Frame* old = f.get();
    f.reset();
    KVO::notify(old, "width", Value(), Value());
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(KVO::hasObservers(old, "width"));
}
