/*
 * Checks the MorvexCore basics: reference counts, type tests, the object array, log formatting and
 * whole-file reading. Object lifetimes are observed through a probe whose destructor adds one to
 * an int owned by the test, so each test declares that int before any reference that may still be
 * alive at its end. Format cases call the formatter directly, while the handler test goes through
 * the log function and a capture object.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"

namespace {

// Counts destructions, to observe the reference contract.
class Probe : public morvex::Object {
public:
    explicit Probe(int* destroyed) : destroyed_(destroyed) {}

protected:
    // Protected, so a test can neither delete a probe nor put one on the stack; the last release()
    // has to end it.
    ~Probe() override { ++*destroyed_; }

private:
    // Not owned. It is written during destruction, so the int must outlive the probe.
    int* destroyed_;
};

// Adds no behaviour. It exists to have a dynamic type one step below Probe for the type tests.
class SubProbe : public Probe {
public:
    using Probe::Probe;
};

TEST(ObjectTest, LastReleaseDestroys) {
    int destroyed = 0;
    auto* probe = new Probe(&destroyed);
    EXPECT_EQ(probe->retainCount(), 1u);
    probe->retain();
    probe->release();
    EXPECT_EQ(destroyed, 0);
    probe->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectTest, RefRetainsSharesAndAdopts) {
    int destroyed = 0;
    {
        // The count goes 1 for owner, 2 with shared, 3 with base. detach() empties owner without
        // releasing, and adopt() takes over that same reference without retaining, so it is still
        // 3. Three references then end with the block, which must give exactly one destruction.
        auto owner = morvex::make<Probe>(&destroyed);
        EXPECT_EQ(owner->retainCount(), 1u);
        morvex::Ref<Probe> shared = owner.get();
        EXPECT_EQ(owner->retainCount(), 2u);
        morvex::Ref<morvex::Object> base = owner;
        EXPECT_EQ(owner->retainCount(), 3u);
        Probe* raw = owner.detach();
        EXPECT_FALSE(owner);
        auto again = morvex::adopt(raw);
        EXPECT_EQ(again->retainCount(), 3u);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectTest, DescriptionNamesClassAndAddress) {
    int destroyed = 0;
    auto probe = morvex::make<Probe>(&destroyed);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(probe.get()));
    // The expected text spells out the namespace, so moving or renaming Probe changes this result.
    EXPECT_EQ(probe->description(), std::string("<(anonymous namespace)::Probe: ") + address + ">");
}

TEST(ObjectTest, TypeTests) {
    int destroyed = 0;
    auto sub = morvex::make<SubProbe>(&destroyed);
    EXPECT_TRUE(sub->isKindOfClass<Probe>());
    EXPECT_TRUE(sub->isKindOfClass<morvex::Object>());
    EXPECT_TRUE(sub->isMemberOfClass<SubProbe>());
    EXPECT_FALSE(sub->isMemberOfClass<Probe>());
    auto plain = morvex::make<Probe>(&destroyed);
    EXPECT_FALSE(plain->isKindOfClass<SubProbe>());
}

TEST(ObjectArrayTest, RetainsInOrderAndReleasesOnDestruction) {
    int destroyed = 0;
    auto array = morvex::make<morvex::ObjectArray<Probe>>(4);
    auto* first = new Probe(&destroyed);
    auto* second = new Probe(&destroyed);
    array->addObject(first);
    array->addObject(second);
    // A null is skipped rather than stored, which is why count() is 2 below and not 3.
    array->addObject(nullptr);
    first->release();  // the array now holds the only references
    second->release();
    EXPECT_EQ(destroyed, 0);
    ASSERT_EQ(array->count(), 2u);
    EXPECT_EQ(array->objectAtIndex(0), first);
    EXPECT_EQ((*array)[1], second);
    // One past the last element answers null instead of failing.
    EXPECT_EQ(array->objectAtIndex(2), nullptr);
    // Drops the only reference to the array, and with it the last one to both probes.
    array.reset();
    EXPECT_EQ(destroyed, 2);
}

template <class... Args>
std::string format(const char* f, Args... args) {
    // C++ has no arrays of length zero, so a call without arguments needs its own branch that
    // passes a null pointer and a count of 0.
    if constexpr (sizeof...(Args) == 0) {
        return morvex::formatLogMessage(f, nullptr, 0);
    } else {
        const morvex::LogArg captured[] = {morvex::LogArg(args)...};
        return morvex::formatLogMessage(f, captured, sizeof...(Args));
    }
}

TEST(LogTest, Conversions) {
    int destroyed = 0;
    auto probe = morvex::make<Probe>(&destroyed);
    const std::string path = "/tmp/model.md2";
    // Both texts are built while the table is initialised, so the loop only compares. In the third
    // row 2147483648 is 2^31, one above the largest signed 32-bit value, and so prints as
    // -2147483648.
    const struct {
        std::string got, want;
    } table[] = {
        {format("File opened, %i bytes read", 68u), "File opened, 68 bytes read"},
        {format("%i", 0xFFFFFFFFu), "-1"},  // %i is signed 32-bit, also for unsigned values
        {format("%i vs. %i", -3, 2147483648u), "-3 vs. -2147483648"},
        {format("0x%08x", 0x32504449u), "0x32504449"},
        {format("0x%08x", 255), "0x000000ff"},
        {format("Error loading %@", path), "Error loading /tmp/model.md2"},
        {format("[%s]", "name"), "[name]"},
        {format("[%s]", static_cast<const char*>(nullptr)), "[(null)]"},
        {format("%@", static_cast<const morvex::Object*>(probe.get())), probe->description()},
        {format("100%% %i", 5), "100% 5"},
        {format("%i and %i", 1), "1 and (missing)"},
        {format("%s", "%i %@ %s"), "%i %@ %s"},  // text from a file is never a format
    };
    for (const auto& c : table) EXPECT_EQ(c.got, c.want);
}

TEST(LogTest, HandlerReceivesOneEntryPerCall) {
    // Must exist before the log calls, since it collects what is logged from here on.
    LogCapture capture;
    morvex::log("Loading MD2 File...");
    morvex::log("   * skin width:    %i", 256);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], "Loading MD2 File...");
    EXPECT_EQ(capture.lines()[1], "   * skin width:    256");
}

TEST(FileDataTest, ReadsWholeFileOrNothing) {
    const std::string path = ::testing::TempDir() + "morvex_file_data.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // The length is given because the text holds a zero byte that would end a C string. The
        // escape stops before c, which is no octal digit, so the bytes are a, b, 0, c, d. The
        // enclosing block closes the stream, so all five are on disk before the read.
        out.write("ab\0cd", 5);
    }
    auto bytes = morvex::readWholeFile(path.c_str());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 5u);
    EXPECT_EQ((*bytes)[2], 0);
    EXPECT_FALSE(morvex::readWholeFile((path + ".missing").c_str()));
    EXPECT_FALSE(morvex::readWholeFile(::testing::TempDir().c_str()));  // a directory
    EXPECT_FALSE(morvex::readWholeFile("/dev/zero"));                   // never ends
    EXPECT_FALSE(morvex::readWholeFile(nullptr));
    std::remove(path.c_str());
}

}  // namespace
