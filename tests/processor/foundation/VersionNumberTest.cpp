#include "processor/foundation/VersionNumber.h"

#include <gtest/gtest.h>

TEST (VersionNumber, PartsAndPackedValues)
{
    struct Case
    {
        const char* text;
        int major, minor, patch, build;
        uint32_t packed;
    };
    const Case cases[] {
        { "1.0.1", 1, 0, 1, 0, 16777472u },
        { "1.0.1.7", 1, 0, 1, 7, 16777479u },
        { "255.255.255.255", 255, 255, 255, 255, 0xffffffffu },
        { "1.256.0", 1, 0, 0, 0, 16777216u }, // parts keep their low 8 bits
        { "2.x.3beta", 2, 0, 3, 0, 0x02000300u }, // leading digits, 0 when there are none
        { " 3.-1.0", 3, 255, 0, 0, 0x03ff0000u },
        { "1.99999999999.0", 1, 255, 0, 0, 0x01ff0000u }, // saturates, then keeps the low bits
        { "2", 0, 0, 0, 0, 0u },
        { "1.2", 0, 0, 0, 0, 0u },
        { "1.2.3.4.5", 0, 0, 0, 0, 0u },
        { "", 0, 0, 0, 0, 0u },
        { "\"1.2\".3.4", 0, 3, 4, 0, 0x00030400u }, // a quoted part is one part
    };
    for (const auto& c : cases)
    {
        const VersionNumber v (c.text);
        EXPECT_EQ ((int) v.major, c.major) << c.text;
        EXPECT_EQ ((int) v.minor, c.minor) << c.text;
        EXPECT_EQ ((int) v.patch, c.patch) << c.text;
        EXPECT_EQ ((int) v.build, c.build) << c.text;
        EXPECT_EQ (v.packed, c.packed) << c.text;
    }
}

TEST (VersionNumber, ComparesByThePackedValueAndKeepsPartsOnABadText)
{
    EXPECT_LT (VersionNumber ("1.9.9"), VersionNumber ("1.10.0"));
    // 1.10.0 packs to 16777216 + 10·65536 = 17432576 and 1.9.9 to 16777216 + 9·65536 + 9·256 =
    // 17369344, so the minor part decides numerically, not as text.
    EXPECT_EQ (VersionNumber ("1.10.0").packed, 17432576u);
    EXPECT_EQ (VersionNumber ("1.9.9").packed, 17369344u);
    // 200 in the top byte sets bit 31; a signed comparison would make that value negative and
    // order it below 127.
    EXPECT_LT (VersionNumber ("127.0.0"), VersionNumber ("200.0.0")); // unsigned comparison
    // A missing build part counts as 0, so a three-part and a four-part text can be equal.
    EXPECT_EQ (VersionNumber ("1.0.1"), VersionNumber ("1.0.1.0"));

    // A failed parse leaves the earlier parts and packed value untouched.
    VersionNumber v ("1.2.3");
    v.parse ("nonsense");
    EXPECT_EQ (v.packed, VersionNumber ("1.2.3").packed);
}
