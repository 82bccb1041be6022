// The bounds of health and ammunition: values that would make the maximum
// bound nothing, and counts that would wrap round.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "Armed.h"
#include "Damagable.h"

namespace {

TEST(Damagable, AMaximumOfNoNumberIsRefused)
{
    Damagable d;
    d.setHealth(40);
    d.setMaxHealth(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(d.getMaxHealth(), 100);
    EXPECT_EQ(d.getHealth(), 40);
    d.addHealth(1000);
    EXPECT_EQ(d.getHealth(), 100) << "the old maximum still bounds the health";
}

TEST(Armed, AddedAmmunitionSaturates)
{
    constexpr std::uint32_t unlimited = WeaponSlot::unlimitedAmmo;
    struct Case
    {
        std::uint32_t before, added, after;
    };
    const Case cases[] = {
        {3, 5, 8},
        {unlimited, 5, unlimited},         // unlimited stays unlimited
        {unlimited - 3, 5, unlimited - 1}, // a finite supply stays finite
        {unlimited - 1, 1, unlimited - 1},
        {0, unlimited, unlimited - 1},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " + " << c.added);
        Armed armed(nullptr);
        armed.setAmmo(WeaponType::Missile, c.before);
        armed.addAmmo(WeaponType::Missile, c.added);
        EXPECT_EQ(armed.getAmmo(WeaponType::Missile), c.after);
    }
    // Outside the slots nothing changes.
    Armed armed(nullptr);
    armed.addAmmo(-1, 5);
    armed.addAmmo(Armed::numSlots, 5);
    EXPECT_EQ(armed.getAmmo(-1), 0u);
}

} // namespace
