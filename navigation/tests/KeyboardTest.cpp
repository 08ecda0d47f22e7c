// Key polling by character and by virtual-key code, and the wheel pseudo
// codes.
#include <gtest/gtest.h>

#include "navigation/Keyboard.h"
#include "platform/Input.h"

using namespace navigation;

namespace {

// Reports one key as "pressed since the last query" only (low bit), never
// as held.
class TappedKeyBackend : public platform::FakeInputBackend {
public:
    int tapped = 0;
    std::int16_t GetAsyncKeyState(int vk) override
    {
        if (vk == tapped)
            return 1;
        return FakeInputBackend::GetAsyncKeyState(vk);
    }
};

class KeyboardTest : public ::testing::Test {
protected:
    KeyboardTest() { platform::SetInputBackend(&input); }
    ~KeyboardTest() override
    {
        platform::SetInputBackend(nullptr);
        WheelDelta = 0;
    }
    TappedKeyBackend input;
};

} // namespace

TEST_F(KeyboardTest, CharacterKeyIgnoresShiftState)
{
    input.keysDown = {'Q'};
    EXPECT_TRUE(IsCharKeyDown('Q'));
    EXPECT_TRUE(IsCharKeyDown('q'));
    EXPECT_FALSE(IsCharKeyDown('Z'));
    input.keysDown.clear();
    EXPECT_FALSE(IsCharKeyDown('Q'));
}

TEST_F(KeyboardTest, CharacterWithoutAKeyIsNotDownAndCode0xFFIsNotPolled)
{
    input.letterKeysOnLayout = false;
    input.keysDown = {'Q', 0xFF};
    EXPECT_FALSE(IsCharKeyDown('Q'));
}

TEST_F(KeyboardTest, OnlyTheHeldBitCounts)
{
    input.keysDown = {platform::VK_SPACE};
    input.tapped = platform::VK_UP;
    EXPECT_TRUE(IsVirtualKeyDown(platform::VK_SPACE));
    EXPECT_FALSE(IsVirtualKeyDown(platform::VK_UP));
    input.tapped = 'Z';
    EXPECT_FALSE(IsCharKeyDown('Z'));
}

TEST_F(KeyboardTest, WheelPseudoCodesReadAndClearThePendingAmount)
{
    EXPECT_EQ(VK_PSEUDO_WHEEL_UP, 134);
    EXPECT_EQ(VK_PSEUDO_WHEEL_DOWN, 135);
    // F23 and F24 share the codes and are never polled.
    input.keysDown = {platform::VK_F23, platform::VK_F24};
    EXPECT_FALSE(IsVirtualKeyDown(134));
    EXPECT_FALSE(IsVirtualKeyDown(135));

    struct Case {
        int stored;
        int asked;
        bool down;
        int left;
    } cases[] = {
        {120, 135, false, 120},
        {120, 134, true, 0},
        {0, 134, false, 0},
        {-120, 134, false, -120},
        {-120, 135, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " asked " << c.asked);
        WheelDelta = c.stored;
        EXPECT_EQ(IsVirtualKeyDown(c.asked), c.down);
        EXPECT_EQ(WheelDelta, c.left);
    }
    // A second query after the amount was taken finds nothing.
    WheelDelta = 120;
    EXPECT_TRUE(IsVirtualKeyDown(134));
    EXPECT_FALSE(IsVirtualKeyDown(134));
}
